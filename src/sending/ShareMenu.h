#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QWidget;

namespace ombrel {

// A place that copies can be saved into: a cloud provider's synced folder, or any folder.
// Copies go into its subfolder "Ombrel Capture" and never replace a file.
struct CloudDrive {
    QString name;
    QString folder;
    bool operator==(const CloudDrive&) const = default;

    static constexpr const char* subfolder = "Ombrel Capture";

    // The synced folders under the home folder: "Library/CloudStorage" and iCloud Drive's
    // "Library/Mobile Documents/com~apple~CloudDocs".
    static QString defaultCloudStorage();
    static QString defaultICloud();

    // The places: iCloud Drive when its folder exists, then the cloud-storage entries that
    // name a known provider, sorted by name (code points, not the locale). Touches the file
    // system: call it off the main thread where a mount may be slow.
    static std::vector<CloudDrive> all(const QString& cloudStorage = defaultCloudStorage(),
        const QString& iCloud = defaultICloud());

    struct Saved {
        int copied = 0;
        // Set at the first failure; the files copied before it stay.
        std::optional<QString> error;
    };
    // Copies the files in order, each under a free name ("name 2.ext", "name 3.ext", ...).
    // Blocking: run it off the main thread.
    Saved save(const QStringList& files) const;
};

// The menu of every way to pass saved files to something other than a chat: e-mail and
// Bluetooth where those programs exist, a steps document, and copies into a cloud folder or a
// chosen folder. Built afresh for each use; the caller pops it up and owns it.
class ShareMenu {
public:
    // What the menu needs of the desktop; tests replace it.
    struct Desktop {
        // Full paths of the helper programs, empty when they are not installed.
        std::function<QString()> mailProgram = [] { return findProgram("xdg-email"); };
        std::function<QString()> bluetoothProgram = [] { return findProgram("bluetooth-sendto"); };
        // Starts a program with an argument list (never through a shell).
        std::function<bool(const QString&, const QStringList&)> start = startProgram;
        std::function<void(const QStringList&)> makeSteps = makeStepsDocument;
        // Asks for a folder; empty when the user cancels.
        std::function<QString()> chooseFolder = askForFolder;
        // The places, listed on a worker thread; none when the listing is slower than the wait.
        std::function<std::optional<std::vector<CloudDrive>>()> drives = listDrivesBriefly;
        std::function<void(const QString& text, const QString& symbol)> toast = showToast;
        std::function<void(const QString& text)> warn = showWarning;
    };
    static Desktop& desktop();

    static QMenu* make(const QStringList& files, QWidget* anchor = nullptr,
        std::optional<std::vector<CloudDrive>> drives = std::nullopt);
    // Copies with messages: "Saving to ..." now, the outcome when the worker is done. Calls
    // `done` on the main thread afterwards.
    static void save(
        const QStringList& files, const CloudDrive& place, std::function<void()> done = {});
    static void chooseFolder(const QStringList& files);

    static QString savedText(int copied, const QString& name);
    static QString failedText(const QString& name);

    static QString findProgram(const char* name);
    static bool startProgram(const QString& program, const QStringList& arguments);
    static void makeStepsDocument(const QStringList& files);
    static QString askForFolder();
    // Where "Choose a Folder…" starts: the Pictures folder, else the home folder.
    static QString startFolder();
    static std::optional<std::vector<CloudDrive>> listDrivesBriefly();
    static void showToast(const QString& text, const QString& symbol);
    static void showWarning(const QString& text);
};

} // namespace ombrel
