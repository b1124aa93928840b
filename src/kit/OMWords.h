#pragma once

#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace ombrel {

// Words the kit's account and sync screens share with the maker's other applications, each
// looked up once in the kit's translations ("family") and kept; helpers that put a count or a
// name into them, in English and in Arabic; and the kit's table of American spellings with
// their British forms.
namespace OMWords {

const QString& signIn(); // "Sign in with Ombrel"
const QString& useAnotherAccount(); // "Use another account"
const QString& notNow(); // "Not now"
const QString& browserWait(); // "Finish signing in in your browser. ..."
const QString& signOut(); // "Sign out"
const QString& signOutMenu(); // "Sign Out", with menu capitals
const QString& connectVault(); // "Connect Ombrel Vault"
const QString& vaultWhy(); // "Connect Ombrel Vault to keep this on your other computers."
const QString& upToDate(); // "Up to date"
const QString& cancel(); // "Cancel"
const QString& tryAgain(); // "Try again"
const QString& offline(); // "You're offline. ..."

// The kit's lookup of one English text in the "family" translations.
QString word(const char* english);

QString signedIn(const QString& email); // "Signed in as %@"
QString continueAs(const QString& name); // "Continue as %@"
// "Up to date" for 0, else how many documents were synced.
QString synced(qint64 count);
// The count in the user's locale and the word, or its plural (the word and "s" when none).
QString count(qint64 count, const QString& word, const std::optional<QString>& plural = {});

// American spellings (lower case) and their British forms.
const std::map<QString, QString>& british();
struct Americanism {
    QString found; // as written in the text
    QString british; // lower case
    bool operator==(const Americanism&) const = default;
};
QSet<QString> defaultAllowed();
// The American spellings in a text, in order, repeats included; words in `allow` are not.
std::vector<Americanism> americanisms(
    const QString& text, const QSet<QString>& allow = defaultAllowed());
// Whether the text ends with "…" or "...".
bool isCutShort(const QString& text);

} // namespace OMWords

} // namespace ombrel
