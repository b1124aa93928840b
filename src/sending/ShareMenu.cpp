/*
 * Builds the share menu for a set of files and carries out its items: mailing, Bluetooth, a steps
 * document, or copying into a synced or chosen folder. Side effects such as starting programs,
 * dialogs and messages go through the shared Desktop. Slow disk work runs on the global thread
 * pool: listing the places is waited for only briefly, and copying reports back through a queued
 * call to the application's thread. Both the listed places and a hand-picked folder end in
 * ShareMenu::save(), which calls CloudDrive::save() on a worker.
 */
#include "sending/ShareMenu.h"

#include "kit/MenuAction.h"
#include "kit/OMSymbol.h"
#include "kit/Toast.h"
#include "library/CaptureStore.h"
#include "sending/CompanyLogo.h"
#include "sending/StepsPDF.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

namespace ombrel {

namespace sharemenu_detail {

// The longest a caller of listDrivesBriefly() is held up waiting for a listing.
constexpr auto listingWait = std::chrono::milliseconds(150);

QIcon symbol(const QString& name)
{
    const std::optional<OMSymbolImage> image = OMSymbol::image(name, 16);
    if (!image)
        return {};
    return QIcon(QPixmap::fromImage(image->image(QApplication::palette().text().color(), 2)));
}

QIcon logoOr(const QString& name, const QString& fallback)
{
    const QImage logo = CompanyLogo::icon(name);
    return logo.isNull() ? symbol(fallback) : CompanyLogo::tile(logo, 18, fallback);
}

QAction* item(QMenu* menu, const QString& title, const QIcon& icon, std::function<void()> action)
{
    QAction* row = menu->addAction(icon, title);
    MenuAction::attach(row, std::move(action));
    return row;
}

// The free name for `file` in `folder`: the name itself, else "name 2.ext", "name 3.ext", ...
QString candidate(const QString& folder, const QFileInfo& file, int number)
{
    if (number < 2)
        return QDir(folder).filePath(file.fileName());
    // For "shot.png" and number 2, left(8 - 3 - 1) gives "shot" and the result is "shot 2.png". A
    // name without a suffix, such as "notes", becomes "notes 2".
    const QString suffix = file.suffix();
    // The text before the last dot, so "archive.tar.gz" becomes "archive.tar 2.gz".
    const QString base = suffix.isEmpty()
        ? file.fileName()
        : file.fileName().left(file.fileName().size() - suffix.size() - 1);
    return QDir(folder).filePath(base + QLatin1Char(' ') + QString::number(number)
        + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
}

// One listing at a time: a hung mount must not collect a thread per menu.
struct Listing {
    // Guards both members below; it is never held while waiting for a listing.
    std::mutex lock;
    std::shared_future<std::vector<CloudDrive>> running;
    // Stays empty until a listing has finished within a caller's wait.
    std::optional<std::vector<CloudDrive>> last;
};

Listing& listing()
{
    static Listing shared;
    return shared;
}

} // namespace sharemenu_detail

// ---------------------------------------------------------------------------------------------

QString CloudDrive::defaultCloudStorage()
{
    return QDir::home().filePath(QStringLiteral("Library/CloudStorage"));
}

QString CloudDrive::defaultICloud()
{
    return QDir::home().filePath(QStringLiteral("Library/Mobile Documents/com~apple~CloudDocs"));
}

std::vector<CloudDrive> CloudDrive::all(const QString& cloudStorage, const QString& iCloud)
{
    std::vector<CloudDrive> places;
    if (QFileInfo(iCloud).isDir())
        places.push_back({QStringLiteral("iCloud Drive"), iCloud});
    const QDir storage(cloudStorage);
    if (!storage.exists())
        return places;
    // QDir::System is needed to list symbolic links whose target does not exist at the moment.
    QStringList names = storage.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    names.removeIf([](const QString& name) { return name.startsWith(QLatin1Char('.')); });
    // Plain text order (code points after canonical normalisation), not the user's locale.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.normalized(QString::NormalizationForm_D).toUcs4()
            < b.normalized(QString::NormalizationForm_D).toUcs4();
    });
    // A folder is recognised by how its name begins; names that match none of the beginnings below
    // are left out.
    for (const QString& name : std::as_const(names)) {
        const QString path = storage.filePath(name);
        // The prefix is 12 characters long, so "GoogleDrive-work" gives "Google Drive (work)". The
        // pictures belong in its "My Drive" folder, not beside it.
        if (name.startsWith(QLatin1String("GoogleDrive-"))) {
            places.push_back({QStringLiteral("Google Drive (") + name.mid(12) + QLatin1Char(')'),
                QDir(path).filePath(QStringLiteral("My Drive"))});
        } else if (name.startsWith(QLatin1String("OneDrive"))) {
            // "OneDrive-Home" becomes "OneDrive (Home)"; with no dash, or nothing after it, the
            // name stays plain "OneDrive".
            const qsizetype dash = name.indexOf(QLatin1Char('-'));
            const QString rest = dash < 0 ? QString() : name.mid(dash + 1);
            places.push_back(
                {rest.isEmpty() ? QStringLiteral("OneDrive")
                                : QStringLiteral("OneDrive (") + rest + QLatin1Char(')'),
                    path});
        } else if (name.startsWith(QLatin1String("Dropbox"))) {
            places.push_back({QStringLiteral("Dropbox"), path});
        } else if (name.startsWith(QLatin1String("Box"))) {
            places.push_back({QStringLiteral("Box"), path});
        }
    }
    return places;
}

// Copies the files one after another and stops at the first real failure. Copies made before it
// stay in place and are counted in `copied`. ShareMenu::save() runs this on a pool thread, so it
// must not touch widgets.
CloudDrive::Saved CloudDrive::save(const QStringList& files) const
{
    using namespace sharemenu_detail;
    Saved saved;
    const QString target = QDir(folder).filePath(QString::fromLatin1(subfolder));
    if (!QDir().mkpath(target)) {
        saved.error = QStringLiteral("Couldn't make the folder ") + target;
        return saved;
    }
    for (const QString& path : files) {
        const QFileInfo file(path);
        QFile source(path);
        bool copied = false;
        for (int number = 1; !copied; ++number) {
            const QString to = candidate(target, file, number);
            // exists() follows links and reports a broken one as absent, so the link itself is
            // tested too; its name is taken all the same.
            if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
                continue;
            // QFile::copy never replaces an existing file: a name taken meanwhile is
            // skipped like one taken before.
            if (source.copy(to)) {
                copied = true;
            } else if (!QFileInfo::exists(to)) {
                // The copy failed although the name is still free, so the name was not the cause,
                // and trying further numbers would never end.
                saved.error = source.errorString();
                return saved;
            }
        }
        saved.copied += 1;
    }
    return saved;
}

// ---------------------------------------------------------------------------------------------

ShareMenu::Desktop& ShareMenu::desktop()
{
    // One Desktop serves the whole program. The menu's items call desktop() again when chosen
    // instead of keeping what make() saw.
    static Desktop shared;
    return shared;
}

QString ShareMenu::findProgram(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

bool ShareMenu::startProgram(const QString& program, const QStringList& arguments)
{
    // The arguments go to the program as a list, without a shell, so paths with spaces need no
    // quoting. The started program outlives this one.
    return QProcess::startDetached(program, arguments);
}

void ShareMenu::makeStepsDocument(const QStringList& files)
{
    StepsPDF::make(files);
}

QString ShareMenu::startFolder()
{
    // Where people keep pictures; without that folder, their home. Never the folder the
    // program happened to be started from.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

QString ShareMenu::askForFolder()
{
    QFileDialog dialog(nullptr, QStringLiteral("Choose a Folder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Save Here"));
    dialog.setDirectory(startFolder());
    // A cancelled dialog gives an empty string, which chooseFolder() takes as a sign to do
    // nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// Gives the current places if a listing finishes within the wait, else the last known ones, else
// nothing. The lock is held to start or join a listing and to store its result, but not during the
// wait, so one slow caller does not block another at the lock.
std::optional<std::vector<CloudDrive>> ShareMenu::listDrivesBriefly()
{
    using namespace sharemenu_detail;
    Listing& shared = listing();
    std::shared_future<std::vector<CloudDrive>> running;
    {
        std::lock_guard guard(shared.lock);
        // A listing still under way is joined instead of starting a second one. With none begun
        // yet, or the last one finished, a new one is started so that changes on disk are noticed.
        if (!shared.running.valid()
            || shared.running.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            // The worker may finish long after this call has returned, so the promise is shared
            // with it. A std::promise can only be moved, while the pointer can be copied along
            // with the function.
            auto promise = std::make_shared<std::promise<std::vector<CloudDrive>>>();
            shared.running = promise->get_future().share();
            QThreadPool::globalInstance()->start(
                [promise] { promise->set_value(CloudDrive::all()); });
        }
        running = shared.running;
    }
    if (running.wait_for(listingWait) == std::future_status::ready) {
        std::lock_guard guard(shared.lock);
        shared.last = running.get();
        return shared.last;
    }
    // A slow mount: the places as they were last time, if ever listed.
    std::lock_guard guard(shared.lock);
    return shared.last;
}

void ShareMenu::showToast(const QString& text, const QString& symbol)
{
    Toast::show(text, symbol);
}

void ShareMenu::showWarning(const QString& text)
{
    Toast::warn(text);
}

// One file gives "Saved to Dropbox", three give "Saved 3 to Dropbox".
QString ShareMenu::savedText(int copied, const QString& name)
{
    return copied == 1
        ? QStringLiteral("Saved to ") + name
        : QStringLiteral("Saved ") + QString::number(copied) + QStringLiteral(" to ") + name;
}

QString ShareMenu::failedText(const QString& name)
{
    return QStringLiteral("Couldn't save to ") + name
        + QStringLiteral(". Your disk may be full, or the folder moved. Try again, or choose "
                         "another folder.");
}

QMenu* ShareMenu::make(
    const QStringList& files, QWidget* anchor, std::optional<std::vector<CloudDrive>> drives)
{
    using namespace sharemenu_detail;
    Desktop& d = desktop();
    // The anchor owns the menu and deletes it along with itself. This method only builds the menu;
    // showing it is up to the caller.
    auto* menu = new QMenu(anchor);
    menu->setToolTipsVisible(true);

    QAction* header = menu->addAction(files.size() == 1
            ? QStringLiteral("Share this")
            : QStringLiteral("Share all ") + QString::number(files.size()));
    header->setEnabled(false);

    const QString mail = d.mailProgram();
    // An empty program path means there is nothing to start, so the item is left out instead of
    // being greyed.
    if (!mail.isEmpty()) {
        item(menu, QStringLiteral("Mail"),
            logoOr(QStringLiteral("Mail"), QStringLiteral("envelope")), [mail, files] {
                // Every file gets its own option: two files give --attach, first path, --attach,
                // second path.
                QStringList arguments;
                for (const QString& file : files)
                    arguments << QStringLiteral("--attach") << file;
                desktop().start(mail, arguments);
            });
    }
    const QString bluetooth = d.bluetoothProgram();
    if (!bluetooth.isEmpty()) {
        item(menu, QStringLiteral("Bluetooth"),
            symbol(QStringLiteral("dot.radiowaves.left.and.right")),
            [bluetooth, files] { desktop().start(bluetooth, files); });
    }
    menu->addSeparator();

    QAction* steps = item(menu, QStringLiteral("Steps Document (PDF)"),
        symbol(QStringLiteral("doc.richtext")), [files] { desktop().makeSteps(files); });
    // The item needs at least one file that is not a video; with videos only, or no files, it
    // stays visible but disabled.
    steps->setEnabled(std::any_of(files.begin(), files.end(),
        [](const QString& file) { return !CaptureStore::isVideo(file); }));

    menu->addAction(QStringLiteral("Save a copy"))->setEnabled(false);
    // A list passed in is used even when it is empty; only a missing one makes the menu ask the
    // desktop. If that gives nothing either, the section holds just the folder chooser.
    const std::optional<std::vector<CloudDrive>> places = drives ? drives : d.drives();
    for (const CloudDrive& place : places.value_or(std::vector<CloudDrive> {})) {
        QIcon icon;
        const QImage logo = CompanyLogo::icon(place.name);
        if (!logo.isNull())
            icon = CompanyLogo::tile(logo, 18, QStringLiteral("externaldrive.badge.icloud"));
        else if (place.name == QLatin1String("iCloud Drive"))
            icon = symbol(QStringLiteral("folder"));
        else
            icon = symbol(QStringLiteral("externaldrive.badge.icloud"));
        // The place is captured by value because the vector it comes from is gone after the loop.
        item(menu, place.name, icon, [files, place] { save(files, place); });
    }
    // No download items here: neither Google Drive nor OneDrive ships a desktop client for
    // Linux, so there is nothing to offer for download; a synced folder made by another client
    // shows above like any other place.
    item(menu, QStringLiteral("Choose a Folder…"), symbol(QStringLiteral("folder")),
        [files] { chooseFolder(files); });
    return menu;
}

// Announces the save, copies on a pool thread and reports the outcome on the application's thread.
// `done` runs after the message, whether the copy succeeded or failed.
void ShareMenu::save(const QStringList& files, const CloudDrive& place, std::function<void()> done)
{
    desktop().toast(QStringLiteral("Saving to ") + place.name, QStringLiteral("arrow.down.circle"));
    QPointer<QObject> home(QApplication::instance());
    QThreadPool::globalInstance()->start([files, place, done, home] {
        const CloudDrive::Saved saved = place.save(files);
        // The copy can outlast the application object. In that case no message is shown and `done`
        // is not called.
        if (!home)
            return;
        // Messages belong on the user interface's thread, so the result is queued to the
        // application object instead of being shown from the worker.
        QMetaObject::invokeMethod(
            home.data(),
            [saved, place, done] {
                if (saved.error)
                    desktop().warn(failedText(place.name));
                else
                    desktop().toast(savedText(saved.copied, place.name), Toast::defaultSymbol);
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

void ShareMenu::chooseFolder(const QStringList& files)
{
    // The folder dialog is a window of ours and takes the front itself.
    const QString folder = desktop().chooseFolder();
    if (folder.isEmpty())
        return;
    // The picked folder is treated as a place named after its last part: "/mnt/usb/Trips" reports
    // "Saving to Trips". As with the listed places, the files land in the subfolder that
    // CloudDrive::save() makes inside it.
    save(files, CloudDrive {QFileInfo(folder).fileName(), folder});
}

} // namespace ombrel
