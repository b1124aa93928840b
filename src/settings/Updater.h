#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace ombrel {

class GlassPrompt;

// Keeps the program current. It reads a small JSON feed on the maker's website, offers a newer
// version in a prompt and, where the program may replace itself, installs it in place.
//
// A package manager owns a system install, so there the offer only opens the website. Only a
// per-user install (under the user's home, writable by the user) updates itself, and then only
// with an archive whose SHA-256 matches the feed and whose detached minisign signature verifies
// against the maker's public key. The archive holds the folder "Ombrel Capture" (the program's
// folder, with bin/ and lib/, and a "VERSION" file naming its version); it is unpacked next to
// the installed folder, on the same file system, and swapped in with one atomic rename.
// Main thread only.
class Updater {
public:
    struct Feed {
        QString version;
        QString url;
        QString sha256;
        std::optional<QString> notes;
        // The archive's detached signature: the text of its minisign signature file.
        QString minisig;
    };

    // The outside world of the updater; tests replace parts of it.
    struct World {
        // The installed program's folder (the one holding bin/ and lib/).
        std::function<QString()> installFolder;
        // Starts the program at `executable`, telling it to wait for this process to end; true
        // when it started.
        std::function<bool(const QString& executable)> relaunch;
        std::function<void()> quit;
        std::function<void(const QString& url)> openUrl;
        std::function<void(const QString& title, const QString& message)> alert;
        // Where the update is staged; empty for beside the installed folder.
        QString stagingParent;
        // The update feed's address.
        QString feedAddress;
    };
    static World& world();

    static inline const QString bundleName = QStringLiteral("Ombrel Capture");
    static inline const QString versionFile = QStringLiteral("VERSION");
    static inline const QString publicKeyKey = QStringLiteral("updatePublicKey");
    static inline const QString lastCheckKey = QStringLiteral("lastUpdateCheck");
    // The maker's update signing key, a minisign public key; the setting "updatePublicKey"
    // replaces it.
    static const QString builtInPublicKey;
    // The argument that tells a freshly installed copy to wait for the old one to quit.
    static inline const QString afterUpdateArgument = QStringLiteral("--after-update");

    // Texts.
    static const QString downloadFailed;
    static const QString digestMismatch;
    static const QString notSigned;
    static const QString notNewer;
    static const QString unsafeArchive;
    static const QString replaceFailed;
    static const QString relaunchFailed;
    static const QString busy;

    // Starts a check; `saying` means the user asked: failures and "up to date" are reported and
    // the once-a-day limit does not apply.
    static void check(bool saying = false);
    static QString currentVersion();
    // Whether this install may replace itself: a per-user install with a signing key.
    static bool canInstall();
    static bool isPerUserInstall(const QString& folder);
    static QString publicKey();
    // Numeric string order: runs of digits compare by value, 1.10 after 1.9, 1.2.0 after 1.2.
    static bool isNewer(const QString& version, const QString& than);
    static bool matches(const QByteArray& data, const QString& sha256);
    static std::optional<Feed> parseFeed(const QByteArray& body);

    // Downloads, proves and installs `feed`; `done` gets absent on success (the program is then
    // quitting) or the failure text. One install at a time: a second gets `busy`.
    static void install(const Feed& feed, std::function<void(std::optional<QString>)> done);
    static bool isInstalling();
    // The prompt of the last offer.
    static GlassPrompt* prompt();

    // Installs the already downloaded and checked archive. Exposed for tests.
    static std::optional<QString> installArchive(const Feed& feed, const QByteArray& data);

private:
    static void offer(const Feed& feed);
};

} // namespace ombrel
