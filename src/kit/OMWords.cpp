/*
 * Supplies shared interface texts, sentences with a name or count put in, and a check for American
 * spellings. The fixed texts go through word() on first use and are then kept, while signedIn()
 * and continueAs() look theirs up on every call. americanisms() splits a text at word boundaries
 * and looks each word up in the table from british(), leaving out the allowed ones.
 */
#include "kit/OMWords.h"

#include "kit/OMLanguage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTextBoundaryFinder>

namespace ombrel::OMWords {

// Without a matching translation, translate() hands back the English text itself.
QString word(const char* english)
{
    return QCoreApplication::translate("family", english);
}

// The function-local static fixes the text at the first call. Translators must be installed before
// that, and a later change of language does not reach a text already kept.
#define OMBREL_WORD(name, english)                                                                 \
    const QString& name()                                                                          \
    {                                                                                              \
        static const QString kept = word(english);                                                 \
        return kept;                                                                               \
    }

OMBREL_WORD(signIn, "Sign in with Ombrel")
OMBREL_WORD(useAnotherAccount, "Use another account")
OMBREL_WORD(notNow, "Not now")
OMBREL_WORD(browserWait, "Finish signing in in your browser. This window updates by itself.")
OMBREL_WORD(signOut, "Sign out")
OMBREL_WORD(signOutMenu, "Sign Out")
OMBREL_WORD(connectVault, "Connect Ombrel Vault")
OMBREL_WORD(vaultWhy, "Connect Ombrel Vault to keep this on your other computers.")
OMBREL_WORD(upToDate, "Up to date")
OMBREL_WORD(cancel, "Cancel")
OMBREL_WORD(tryAgain, "Try again")
OMBREL_WORD(offline, "You're offline. This carries on when you're back.")

#undef OMBREL_WORD

QString signedIn(const QString& email)
{
    // A translation has to keep %@, or the address is left out. Unlike arg(), replace() does not
    // treat a "%1" inside the address as a placeholder.
    return word("Signed in as %@").replace(QStringLiteral("%@"), email);
}

QString continueAs(const QString& name)
{
    return word("Continue as %@").replace(QStringLiteral("%@"), name);
}

QString synced(qint64 count)
{
    // Zero is handled before the language check, so it uses the translated text in both languages.
    if (count == 0)
        return upToDate();
    // Arabic has separate forms for one and two, written without a digit, a plural for 3 to 10 and
    // a singular form from 11 on. So 2 gives only the dual word, 5 the digit with the plural, and
    // 12 the digits with the last form.
    if (OMLanguage::isArabic()) {
        QString what;
        if (count == 1)
            what = QStringLiteral("مستند واحد");
        else if (count == 2)
            what = QStringLiteral("مستندين");
        else if (count >= 3 && count <= 10)
            what = OMLanguage::digits(QString::number(count)) + QStringLiteral(" مستندات");
        else
            what = OMLanguage::digits(QString::number(count)) + QStringLiteral(" مستندًا");
        return QStringLiteral("تمت مزامنة ") + what;
    }
    return QStringLiteral("Synced %1 %2")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("document") : QStringLiteral("documents"));
}

// The locale also groups digits: in US English 1200 and "file" give "1,200 files". Only exactly 1
// takes the singular, so 0 gives "0 files". Irregular words need `plural`, as in "entry" and
// "entries".
QString count(qint64 count, const QString& word, const std::optional<QString>& plural)
{
    const QString number = QLocale().toString(count);
    if (count == 1)
        return number + u' ' + word;
    return number + u' ' + (plural ? *plural : word + u's');
}

// Built once, on first use. Keys must be lower case, since the lookup lowers the word first, and
// each inflection needs its own entry: "honor" is listed but "honors" is not, so the latter goes
// unnoticed.
const std::map<QString, QString>& british()
{
    static const std::map<QString, QString> table = [] {
        const char* pairs[][2] = {{"color", "colour"}, {"colors", "colours"},
            {"favorite", "favourite"}, {"favorites", "favourites"}, {"center", "centre"},
            {"centered", "centred"}, {"organize", "organise"}, {"organized", "organised"},
            {"organizing", "organising"}, {"analyze", "analyse"}, {"analyzing", "analysing"},
            {"behavior", "behaviour"}, {"canceled", "cancelled"}, {"canceling", "cancelling"},
            {"gray", "grey"}, {"license", "licence"}, {"catalog", "catalogue"},
            {"optimize", "optimise"}, {"optimized", "optimised"}, {"recognize", "recognise"},
            {"customize", "customise"}, {"customized", "customised"},
            {"synchronize", "synchronise"}, {"summarize", "summarise"},
            {"prioritize", "prioritise"}, {"authorize", "authorise"}, {"authorized", "authorised"},
            {"minimize", "minimise"}, {"maximize", "maximise"}, {"initialize", "initialise"},
            {"finalize", "finalise"}, {"categorize", "categorise"}, {"apologize", "apologise"},
            {"realize", "realise"}, {"labeled", "labelled"}, {"traveled", "travelled"},
            {"modeled", "modelled"}, {"fulfill", "fulfil"}, {"enroll", "enrol"},
            {"program", "programme"}, {"dialog", "dialogue"}, {"neighbor", "neighbour"},
            {"honor", "honour"}, {"humor", "humour"}, {"defense", "defence"},
            {"offense", "offence"}, {"judgment", "judgement"}, {"aging", "ageing"},
            {"jewelry", "jewellery"}, {"personalize", "personalise"},
            {"personalized", "personalised"}, {"utilize", "use"}, {"utilise", "use"}};
        std::map<QString, QString> built;
        for (const auto& pair : pairs)
            built.emplace(QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1]));
        return built;
    }();
    return table;
}

// These table entries also occur in correct British text: a computer program, a dialog box, the
// verb "to license".
QSet<QString> defaultAllowed()
{
    return {QStringLiteral("program"), QStringLiteral("dialog"), QStringLiteral("license")};
}

// Whole words are compared, so "Color, colorful" yields only {"Color", "colour"}. Entries in
// `allow` must be lower case, because they are checked against the lowered word.
std::vector<Americanism> americanisms(const QString& text, const QSet<QString>& allow)
{
    std::vector<Americanism> found;
    const auto& table = british();
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (words.toNextBoundary() != -1) {
        const qsizetype end = words.position();
        // Boundaries also fall around spaces and punctuation; EndOfItem marks those that close a
        // word.
        const bool isWord = words.boundaryReasons() & QTextBoundaryFinder::EndOfItem;
        if (isWord && end > start) {
            const QString written = text.mid(start, end - start);
            const QString lower = written.toLower();
            const auto entry = table.find(lower);
            if (entry != table.end() && !allow.contains(lower))
                found.push_back({written, entry->second});
        }
        // Moves on at every boundary, so the next word does not begin with the gap before it.
        start = end;
    }
    return found;
}

// Only the very end counts: a space after the dots makes this false.
bool isCutShort(const QString& text)
{
    return text.endsWith(u'…') || text.endsWith(QLatin1String("..."));
}

} // namespace ombrel::OMWords
