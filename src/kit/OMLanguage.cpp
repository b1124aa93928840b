/*
 * Decides whether the application runs in English or Arabic and words numbers, counts and relative
 * times to match. The user's choice is kept in the shared settings and copied as a language list
 * into the application's own, from which isArabic() works out the answer once and caches it. A new
 * choice therefore shows at the next start, which reopen() can bring about. applyAtLaunch() should
 * run before anything asks for the language, so that the first answer already reflects the stored
 * choice.
 */
#include "kit/OMLanguage.h"

#include "platform/Defaults.h"
#include "platform/Notifications.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <array>
#include <cmath>
#include <cstdlib>

namespace ombrel {

namespace {

struct LanguageState {
    // Tells a null set through setShared(), meaning no shared settings, from a suite not looked up
    // yet.
    bool sharedSet = false;
    Defaults* shared = nullptr;
    Defaults* own = nullptr;
    // Empty until the first isArabic() or setIsArabic(); setChoice() does not reset it.
    std::optional<bool> arabic;
};

LanguageState& state()
{
    static LanguageState s;
    return s;
}

} // namespace

QString OMLanguage::rawValue(Choice choice)
{
    switch (choice) {
    case Choice::en:
        return QStringLiteral("en");
    case Choice::ar:
        return QStringLiteral("ar");
    case Choice::automatic:
        break;
    }
    // Reached for automatic, whose stored form is "auto".
    return QStringLiteral("auto");
}

// Unknown text gives nullopt, where choice() would fall back to automatic; applyAtLaunch() relies
// on this to reject an old value it cannot use.
std::optional<OMLanguage::Choice> OMLanguage::choiceFromRawValue(const QString& raw)
{
    for (Choice c : allChoices())
        if (rawValue(c) == raw)
            return c;
    return std::nullopt;
}

QList<OMLanguage::Choice> OMLanguage::allChoices()
{
    return {Choice::automatic, Choice::en, Choice::ar};
}

QString OMLanguage::title(Choice choice)
{
    switch (choice) {
    case Choice::en:
        return QStringLiteral("English");
    case Choice::ar:
        return QStringLiteral("العربية");
    case Choice::automatic:
        break;
    }
    return QCoreApplication::translate("family", "Same as my system");
}

QStringList OMLanguage::appleLanguages(Choice choice)
{
    switch (choice) {
    case Choice::en:
        return {QStringLiteral("en")};
    case Choice::ar:
        return {QStringLiteral("ar")};
    case Choice::automatic:
        break;
    }
    return {};
}

Defaults* OMLanguage::shared()
{
    LanguageState& s = state();
    if (!s.sharedSet) {
        s.shared = &Defaults::suite(QString::fromLatin1(Defaults::sharedSuite));
        s.sharedSet = true;
    }
    return s.shared;
}

void OMLanguage::setShared(Defaults* defaults)
{
    // Only the pointer is kept, so the object must outlive its use here. The same holds for
    // setOwn(), where null brings back the standard settings.
    state().shared = defaults;
    state().sharedSet = true;
}

Defaults& OMLanguage::own()
{
    LanguageState& s = state();
    return s.own ? *s.own : Defaults::standard();
}

void OMLanguage::setOwn(Defaults* defaults)
{
    state().own = defaults;
}

bool OMLanguage::arabicFrom(const QStringList& preferred)
{
    // The application is localised in English and Arabic: the first preferred language it
    // has wins, and English is its development language.
    for (const QString& language : preferred) {
        // Prefixes are compared, so regional forms count: "fr-FR", "ar-EG", "en-GB" skips French
        // and gives Arabic. An empty list, or one with neither language, gives English.
        const QString l = language.trimmed().toLower();
        if (l.startsWith(u"ar"))
            return true;
        if (l.startsWith(u"en"))
            return false;
    }
    return false;
}

bool OMLanguage::isArabic()
{
    LanguageState& s = state();
    if (!s.arabic) {
        // The list chosen for this application wins over the desktop's languages, as the
        // choice takes effect at the next start.
        QStringList preferred = own().stringArray(languagesKey);
        if (preferred.isEmpty())
            preferred = QLocale::system().uiLanguages();
        s.arabic = arabicFrom(preferred);
    }
    return *s.arabic;
}

void OMLanguage::setIsArabic(bool arabic)
{
    state().arabic = arabic;
}

Qt::LayoutDirection OMLanguage::direction()
{
    return isArabic() ? Qt::RightToLeft : Qt::LeftToRight;
}

QLocale OMLanguage::locale()
{
    return isArabic() ? QLocale(QLocale::Arabic, QLocale::Egypt)
                      : QLocale(QLocale::English, QLocale::UnitedKingdom);
}

OMLanguage::Choice OMLanguage::choice()
{
    Defaults* suite = shared();
    if (!suite)
        return Choice::automatic;
    const QString raw = suite->string(key);
    if (raw == u"en")
        return Choice::en;
    if (raw == u"ar")
        return Choice::ar;
    return Choice::automatic;
}

namespace {

void writeLanguages(OMLanguage::Choice choice)
{
    // With the list removed, isArabic() falls back to the desktop's languages at the next start.
    if (choice == OMLanguage::Choice::automatic)
        OMLanguage::own().remove(OMLanguage::languagesKey);
    else
        OMLanguage::own().set(OMLanguage::languagesKey, OMLanguage::appleLanguages(choice));
}

} // namespace

void OMLanguage::setChoice(Choice choice)
{
    // Without shared settings the choice is still written to the application's own list and
    // announced.
    if (Defaults* suite = shared())
        suite->set(key, rawValue(choice));
    writeLanguages(choice);
    DistributedNotifications::post(changed, rawValue(choice));
}

// Returns true when this run's language differs from the stored choice, so that a restart is
// needed. If English was cached before the call and the choice is Arabic, false differs from true
// and the result is true.
bool OMLanguage::applyAtLaunch(const std::optional<QString>& oldKey)
{
    Defaults* suite = shared();
    const bool hasChoice = suite && !suite->string(key).isEmpty();
    // An older setting is carried over only if no shared choice exists and its value is one of the
    // known ones. This has to precede choice(), which reads the result.
    if (!hasChoice && oldKey) {
        const QString old = own().string(*oldKey);
        if (choiceFromRawValue(old) && suite)
            suite->set(key, old);
    }
    const Choice chosen = choice();
    // Written before mirrorIfArabic(), whose isArabic() call may be the first and would then read
    // this list.
    writeLanguages(chosen);
    mirrorIfArabic();
    // Automatic names no fixed language to compare with.
    if (chosen == Choice::automatic)
        return false;
    return isArabic() != appleLanguages(chosen).value(0).startsWith(u"ar");
}

void OMLanguage::mirrorIfArabic()
{
    if (!isArabic())
        return;
    // Layout direction belongs to GUI applications, so a console one, or a call before the
    // application object exists, is skipped.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
}

QString OMLanguage::t(const QString& english, const QString& arabic)
{
    return isArabic() ? digits(arabic) : english;
}

namespace {

struct Unit {
    qint64 seconds;
    const char* one;
    const char* many;
    // Arabic: singular, dual, plural (3 to 10).
    const char* arOne;
    const char* arTwo;
    const char* arFew;
};

const std::array<Unit, 7>& units()
{
    // Must run from the largest unit to the smallest, as ago() takes the first that fits. Years
    // count 365 days and months 30, so 364 days come out as 12 months.
    static const std::array<Unit, 7> list {{
        {365 * 86400, "year", "years", "سنة", "سنتين", "سنوات"},
        {30 * 86400, "month", "months", "شهر", "شهرين", "أشهر"},
        {7 * 86400, "week", "weeks", "أسبوع", "أسبوعين", "أسابيع"},
        {86400, "day", "days", "يوم", "يومين", "أيام"},
        {3600, "hour", "hours", "ساعة", "ساعتين", "ساعات"},
        {60, "minute", "minutes", "دقيقة", "دقيقتين", "دقائق"},
        {1, "second", "seconds", "ثانية", "ثانيتين", "ثوانٍ"},
    }};
    return list;
}

} // namespace

QString OMLanguage::ago(const QDateTime& date, const QDateTime& now)
{
    const qint64 diff = now.secsTo(date); // negative: in the past
    const qint64 magnitude = std::llabs(diff);
    // Seconds are the fallback for a difference of zero, which matches no unit and reads "in 0
    // seconds".
    const Unit* unit = &units().back();
    qint64 count = magnitude;
    for (const Unit& u : units()) {
        if (magnitude >= u.seconds) {
            unit = &u;
            // Whole units only, the rest is dropped: 5400 seconds in the past read "1 hour ago".
            count = magnitude / u.seconds;
            break;
        }
    }
    const bool past = diff < 0;
    if (isArabic()) {
        QString phrase;
        // One and two are expressed by the noun alone, without a number. Zero and 3 to 10 take the
        // plural, and from 11 on the singular returns, as for 11 hours.
        if (count == 1)
            phrase = QString::fromUtf8(unit->arOne);
        else if (count == 2)
            phrase = QString::fromUtf8(unit->arTwo);
        else if (count <= 10)
            phrase = QString::number(count) + u' ' + QString::fromUtf8(unit->arFew);
        else
            phrase = QString::number(count) + u' ' + QString::fromUtf8(unit->arOne);
        return digits((past ? QStringLiteral("قبل ") : QStringLiteral("خلال ")) + phrase);
    }
    const QString phrase
        = QString::number(count) + u' ' + QString::fromLatin1(count == 1 ? unit->one : unit->many);
    return past ? phrase + QStringLiteral(" ago") : QStringLiteral("in ") + phrase;
}

void OMLanguage::reopen()
{
    // The path goes to the shell as an argument, never into the command text.
    QProcess::startDetached(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep 1; exec \"$0\""),
            QCoreApplication::applicationFilePath()});
    // The detached shell outlives this process, and its one-second sleep gives the application
    // time to quit before the new instance starts.
    QCoreApplication::quit();
}

QString OMLanguage::n(qint64 value)
{
    if (isArabic())
        return digits(QString::number(value));
    // Formats with Qt's default locale, not with locale() above.
    return QLocale().toString(value);
}

QString OMLanguage::count(qint64 count, const QString& englishOne, const QString& englishOther,
    const QString& arabicOne, const QString& arabicTwo, const QString& arabicFew,
    const QString& arabicOther)
{
    if (isArabic()) {
        if (count == 1)
            return arabicOne;
        if (count == 2)
            return arabicTwo;
        // Zero, negative counts and those from 11 up take arabicOther; the forms for one and two
        // are returned without a number, so they must read complete by themselves.
        return digits(QString::number(count)) + u' '
            + (count >= 3 && count <= 10 ? arabicFew : arabicOther);
    }
    return QLocale().toString(count) + u' ' + (count == 1 ? englishOne : englishOther);
}

} // namespace ombrel
