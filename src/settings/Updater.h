#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>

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
// folder, with bin/ and lib/, and a "VERSION" file naming its version). It is downloaded into a
// private work folder next to the installed folder, on the same file system, as it arrives,
// unpacked there and swapped in with one atomic rename. The previous version stays in the work
// folder until the new one has started and answered; one that does not is swapped out again.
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

    // Limits of a check and an install.
    static constexpr qint64 largestFeed = 1024 * 1024;
    static constexpr qint64 largestArchive = qint64(512) * 1024 * 1024;
    static constexpr int downloadStallMs = 30 * 1000;
    static constexpr int answerWaitMs = 60 * 1000;

    // The outside world of the updater; tests replace parts of it.
    struct World {
        // The installed program's folder (the one holding bin/ and lib/).
        std::function<QString()> installFolder;
        // The running program's file, inside the installed folder.
        std::function<QString()> program;
        // Starts the program at `executable`, telling it to wait for this process to end and to
        // answer, once it runs, by creating the file `answer`; its process id, or 0 when it did
        // not start.
        std::function<qint64(const QString& executable, const QString& answer)> relaunch;
        std::function<void()> quit;
        std::function<void(const QString& url)> openUrl;
        std::function<void(const QString& title, const QString& message)> alert;
        // Where the update is staged; empty for beside the installed folder.
        QString stagingParent;
        // The update feed's address.
        QString feedAddress;
        // The archive's download ends when it grows over this size, or when it stalls: less
        // than a trickle arrives in `stallMs`.
        qint64 archiveLimit = largestArchive;
        int stallMs = downloadStallMs;
        // How long the new version has to answer before the previous one is put back.
        int answerMs = answerWaitMs;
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
    // The argument that names the file a freshly installed copy creates once it runs.
    static inline const QString answerArgument = QStringLiteral("--update-answer");

    // Texts.
    static const QString downloadFailed;
    static const QString downloadStalled;
    static const QString downloadTooLarge;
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

    // Run by a freshly installed copy as it starts, with its command line: tells the copy that
    // installed it that the new version runs, so that it may quit and let the previous go.
    static void answerInstaller(const QStringList& arguments);

private:
    static void offer(const Feed& feed);
};

} // namespace ombrel
