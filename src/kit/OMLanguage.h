#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace ombrel {

class Defaults;

// The kit's language: whether the application shows Arabic, Arabic-Indic digits in visible
// texts, the layout direction and locale, English or Arabic wordings, relative dates, and the
// user's language choice kept in the suite shared by the maker's applications (a choice made
// in one reaches all of them at their next start).
class OMLanguage {
public:
    // "auto" is a C++ keyword, so the automatic choice is spelled `automatic`; its stored raw
    // value stays "auto".
    enum class Choice { automatic, en, ar };

    static QString rawValue(Choice choice);
    static std::optional<Choice> choiceFromRawValue(const QString& raw);
    static QList<Choice> allChoices();
    // Each language names itself in its own script; only the automatic entry is translated.
    static QString title(Choice choice);
    // The language list the choice puts in place for the next start; empty for automatic.
    static QStringList appleLanguages(Choice choice);

    // The key of the choice in the shared suite.
    static inline const QString key = QStringLiteral("language");
    // Posted between processes when the choice changes, with the raw value as the object.
    static inline const QString changed = QStringLiteral("com.ombrel.languageChanged");
    // The key in the application's own defaults that holds the language list read at start.
    static inline const QString languagesKey = QStringLiteral("AppleLanguages");

    // The shared suite "com.ombrel.shared" (null when it cannot be opened) and the
    // application's own defaults; both replaceable, read at every use.
    static Defaults* shared();
    static void setShared(Defaults* defaults);
    static Defaults& own();
    static void setOwn(Defaults* defaults);

    // Decided once, on first read, from the languages the application prefers; assigning
    // replaces it for every later reader.
    static bool isArabic();
    static void setIsArabic(bool arabic);
    // Whether a preferred-language list (first match of "ar"/"en" wins; none: English) means
    // Arabic.
    static bool arabicFrom(const QStringList& preferred);

    static Qt::LayoutDirection direction();
    static QLocale locale();

    static Choice choice();
    static void setChoice(Choice choice);

    // Carries an older per-application setting over, applies the shared choice, and answers
    // whether the application must start again to show it.
    static bool applyAtLaunch(const std::optional<QString>& oldKey = QStringLiteral("appLanguage"));
    // In Arabic, lays the application out right to left for the rest of the run.
    static void mirrorIfArabic();

    static QString t(const QString& english, const QString& arabic);
    // "2 hours ago", "in 3 days", "now"; Arabic with Arabic-Indic digits when the kit is Arabic.
    static QString ago(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());
    // Starts the application again a second from now and quits this instance.
    static void reopen();

    // Western digits inside number runs become Arabic-Indic when the kit runs in Arabic;
    // identifiers, versions, times, dates, addresses and options keep theirs.
    static QString digits(const QString& text);
    // A whole number as text: plain digits through digits() in Arabic, else grouped for the
    // current locale ("1,234").
    static QString n(qint64 value);
    // A count with its word: in English the locale's number and the one or other word; in
    // Arabic the one or two word alone for 1 and 2, else the count in Arabic-Indic digits with
    // the three-to-ten word (3 to 10) or the other word.
    static QString count(qint64 count, const QString& englishOne, const QString& englishOther,
        const QString& arabicOne, const QString& arabicTwo, const QString& arabicFew,
        const QString& arabicOther);
};

} // namespace ombrel
