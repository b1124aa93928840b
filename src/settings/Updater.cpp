/*
 * Looks up a JSON feed for a newer version, offers it in a prompt and, when the user agrees,
 * downloads it, proves it and swaps it with the installed folder. Control runs from check through
 * parseFeed and offer to install, which hands over to an Installation that lives in the callbacks
 * of the download and then of a timer. The new version, started by the old one, writes a small
 * answer file through answerInstaller; without it the folders are swapped back. The latest prompt
 * and the running flag are shared by the whole process, and effects such as starting, quitting and
 * alerts go through world().
 */
#include "settings/Updater.h"

#include "account/AppConfig.h"
#include "kit/GlassButton.h"
#include "kit/GlassPrompt.h"
#include "platform/Defaults.h"
#include "platform/PrivateFolder.h"
#include "platform/WebRequests.h"
#include "sending/Permissions.h"
#include "settings/UpdateArchive.h"
#include "settings/UpdateSignature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace ombrel {

namespace updater {

// Becomes null by itself when the prompt is destroyed, so users test it before use.
QPointer<GlassPrompt>& lastPrompt()
{
    static QPointer<GlassPrompt> prompt;
    return prompt;
}

// Raised by install once the work folder is ready and lowered by finish, which each ending has to
// pass through or later installs are answered with `busy`.
bool& installing()
{
    static bool running = false;
    return running;
}

// Compares digit runs by value: leading zeros are skipped, then the longer run is larger, then
// the digits decide.
int compareDigits(QStringView a, QStringView b)
{
    // The last digit stays even when it is a zero, so "000" becomes "0" and equals "0" rather than
    // an empty run.
    while (a.size() > 1 && a.front() == QLatin1Char('0'))
        a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0'))
        b = b.mid(1);
    // Comparing lengths instead of converting to a number means a run of digits of any length
    // can't overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Walks both texts together, taking digit runs as numbers and other characters one by one. For
// "1.10" and "1.9" the "1" and the "." match, then 10 is compared with 9 and wins by its length,
// where plain text order would put "1.9" first.
int numericCompare(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            qsizetype endB = j;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            const int order
                = compareDigits(QStringView(a).mid(i, endA - i), QStringView(b).mid(j, endB - j));
            if (order != 0)
                return order;
            // Equal runs may differ in length, as in "1.02" and "1.2", so each side moves on by
            // its own end.
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text runs out first, the one with something left is larger: "1.2.0" is above "1.2".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// Swaps two existing paths in one atomic step, so at no moment is the installed path absent. Both
// must be on one file system. On failure both stay as they were and errno holds the reason, which
// the callers put in their message.
bool exchange(const QString& a, const QString& b)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD,
               QFile::encodeName(b).constData(), RENAME_EXCHANGE)
        == 0;
}

// Removes the work folder when the install ends, whatever the outcome, unless it is all that
// is left of the previous version.
class WorkFolder {
public:
    explicit WorkFolder(QString path)
        : m_path(std::move(path))
    {
    }
    ~WorkFolder()
    {
        if (!m_kept)
            QDir(m_path).removeRecursively();
    }
    // A copy would remove the folder while the other object still uses it.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const QString& path() const { return m_path; }
    // Must be called before the object is destroyed, as its destructor is what removes the folder.
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

// Whether process `pid` still runs: it exists and has not ended as a zombie.
bool running(qint64 pid)
{
    // Signal 0 tests for the process without touching it, and EPERM means that it exists under
    // another user. Zero and negative numbers would address process groups, so they are turned
    // away first.
    if (pid <= 1 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    // If the state can't be read, the successful test above decides and the process counts as
    // running.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // "pid (name) S ...": the state follows the name's closing parenthesis.
    const QByteArray line = stat.read(4096);
    // The name may itself contain ")", so the last one is taken. In "812 (a) b) Z 1" the state is
    // two characters after it, past the space.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

// One install, from the download to the new version's answer. Every step keeps the installed
// copy as it was until the swap; after the swap the previous version waits in the work folder
// until the new one answers, and goes back in place when it does not.
class Installation : public std::enable_shared_from_this<Installation> {
public:
    Installation(Updater::Feed feed, std::function<void(std::optional<QString>)> done)
        : m_feed(std::move(feed))
        , m_done(std::move(done))
    {
    }

    // The installed copy, the work folder and the archive's private file.
    std::optional<QString> prepare()
    {
        m_root = Updater::world().installFolder();
        if (m_root.isEmpty() || !QFileInfo(m_root).isDir())
            return Updater::replaceFailed + QStringLiteral("the installed copy wasn't found.");
        // Beside the installed folder, so the swap is one rename on one file system.
        const QString parent = Updater::world().stagingParent.isEmpty()
            ? QFileInfo(m_root).absolutePath()
            : Updater::world().stagingParent;
        // The random part keeps the name apart from a folder left by an earlier install, and the
        // leading dot hides it in listings.
        m_work = std::make_unique<WorkFolder>(parent + QStringLiteral("/.ombrel-update-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        if (!PrivateFolder::prepare(m_work->path()))
            return Updater::replaceFailed + QStringLiteral("the work folder can't be made.");
        m_archive.setFileName(m_work->path() + QStringLiteral("/update.zip"));
        // The file is made by PrivateFolder first, and ExistingOnly keeps open from creating one
        // with other permissions. Unbuffered sends each piece straight to the system, so a full
        // disk shows up in receive.
        if (!PrivateFolder::createFile(m_archive.fileName())
            || !m_archive.open(
                QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered))
            return Updater::replaceFailed + m_archive.errorString();
        return std::nullopt;
    }

    // Hashes and stores the same piece, so the digest is ready when the download ends without
    // reading the file again. A short write counts as a failure.
    bool receive(QByteArrayView piece)
    {
        m_hash.addData(piece);
        return m_archive.write(piece.data(), piece.size()) == piece.size();
    }

    void downloaded(const WebRequests::Downloaded& downloaded)
    {
        using Outcome = WebRequests::Downloaded::Outcome;
        // Kept for after the switch, so a download that failed reports its own reason rather than
        // a file error.
        const bool flushed = m_archive.flush();
        switch (downloaded.outcome) {
        case Outcome::complete:
            break;
        case Outcome::failed:
            return finish(Updater::downloadFailed);
        case Outcome::tooLarge:
            return finish(Updater::downloadTooLarge);
        case Outcome::stalled:
            return finish(Updater::downloadStalled);
        case Outcome::refused:
            return finish(Updater::replaceFailed + m_archive.errorString());
        }
        if (!flushed)
            return finish(Updater::replaceFailed + m_archive.errorString());
        // Closed before swapIn, which opens the same file again by name to check and unpack it.
        m_archive.close();
        // toHex gives lower case, so the feed's digest is lowered to match. This ties the file to
        // the feed; who made it is settled by the signature in swapIn.
        if (m_hash.result().toHex() != m_feed.sha256.toLower().toUtf8())
            return finish(Updater::digestMismatch);
        if (const std::optional<QString> failure = swapIn())
            return finish(failure);
        // From here the new version is in place and running, and finish must wait for the poll: it
        // would delete the previous version.
        awaitAnswer();
    }

    // Ends the install: the work folder goes, with the previous version once the new one has
    // answered, and `done` is told.
    void finish(std::optional<QString> outcome)
    {
        if (m_archive.isOpen())
            m_archive.close();
        // Destroying the WorkFolder deletes the archive and whatever the swap left in `m_found`,
        // unless putBack called keep.
        m_work.reset();
        // Lowered before `done` runs, so `done` may start another install.
        installing() = false;
        // Emptying `m_done` first makes sure it is called once at most, even if finish is entered
        // again.
        if (auto done = std::exchange(m_done, {}))
            done(outcome);
    }

private:
    // Proves and unpacks the archive, swaps the new version in and starts it.
    std::optional<QString> swapIn()
    {
        if (!Updater::isNewer(m_feed.version, Updater::currentVersion()))
            return Updater::notNewer;
        // Proven before anything reads its contents. Mapped, so a large archive is read from
        // the disk rather than copied into memory.
        {
            QFile archive(m_archive.fileName());
            if (!archive.open(QIODevice::ReadOnly))
                return Updater::replaceFailed + archive.errorString();
            const qint64 size = archive.size();
            const uchar* bytes = size > 0 ? archive.map(0, size) : nullptr;
            if (size > 0 && !bytes)
                return Updater::replaceFailed + archive.errorString();
            // The array only points into the mapping, which ends with `archive`, so the check has
            // to happen inside this block.
            const QByteArray data
                = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), size);
            if (!UpdateSignature::verify(data, m_feed.minisig.toUtf8(), Updater::publicKey()))
                return Updater::notSigned;
        }

        // Reached after the signature has passed, so the unpacker doesn't parse unproven bytes. A
        // fresh folder also meets extract's demand for an empty one.
        const QString unpacked = m_work->path() + QStringLiteral("/unpacked");
        if (!QDir().mkdir(unpacked))
            return Updater::replaceFailed + QStringLiteral("the work folder can't be written.");
        if (const std::optional<QString> refused
            = UpdateArchive::extract(m_archive.fileName(), unpacked)) {
            // The exact reason goes to the log; the user gets the general message.
            qWarning("Update refused: %s", qPrintable(*refused));
            return Updater::unsafeArchive;
        }
        // Searches at any depth, so the archive may wrap the bundle in other folders. The first
        // match is taken, and a link with the right name is passed over, since the swap needs the
        // real folder.
        QDirIterator walk(unpacked, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            if (walk.fileName() == Updater::bundleName && !walk.fileInfo().isSymLink()) {
                m_found = path;
                break;
            }
        }
        if (m_found.isEmpty())
            return Updater::notSigned;
        QFile versionText(m_found + QLatin1Char('/') + Updater::versionFile);
        if (!versionText.open(QIODevice::ReadOnly))
            return Updater::notNewer;
        const QString inside = QString::fromUtf8(versionText.read(64)).trimmed();
        // The signature covers the archive but not the feed's version number, so the number packed
        // inside must also hold up: at least the feed's and above the running one. With 2.4
        // running and 2.5 in the feed, a packed 2.5 or 2.6 passes, while 2.4 is refused. This
        // stops an older signed archive from being offered under a new number.
        if (inside.isEmpty() || Updater::isNewer(m_feed.version, inside)
            || !Updater::isNewer(inside, Updater::currentVersion()))
            return Updater::notNewer;

        // The new copy's program has the place in its folder that the running one has in its.
        const QString program = Updater::world().program();
        // With the program at /home/u/App/bin/app, the folder above "bin" is /home/u/App, the
        // relative path is "bin/app", and the result is "bin/app" under `m_root`. It is worked out
        // before the swap, while the running copy's folder is still there to resolve.
        const QString executable = QDir(m_root).absoluteFilePath(
            QDir(QFileInfo(QFileInfo(program).absolutePath() + QStringLiteral("/.."))
                     .canonicalFilePath())
                .relativeFilePath(program));
        // From here on `m_root` holds the new version and `m_found` the previous one, so each
        // failure below must go through putBack.
        if (!exchange(m_found, m_root))
            return Updater::replaceFailed + QString::fromLocal8Bit(std::strerror(errno));
        m_answer = m_work->path() + QStringLiteral("/answer");
        m_pid = Updater::world().relaunch(executable, m_answer);
        if (m_pid <= 0)
            return putBack(Updater::relaunchFailed);
        return std::nullopt;
    }

    // The previous version back in place, and the new one with the work folder to go; when
    // that fails the previous version is all there is, so its folder stays.
    std::optional<QString> putBack(const QString& why)
    {
        // The same exchange again undoes the first: the previous version returns to `m_root` and
        // the new one lands in the work folder, which finish removes.
        if (exchange(m_found, m_root))
            return why;
        const QString failure = Updater::replaceFailed
            + QStringLiteral("the previous version is kept in %1: %2")
                  .arg(m_found, QString::fromLocal8Bit(std::strerror(errno)));
        // Without this, finish would delete the work folder and the last copy of the previous
        // version with it.
        m_work->keep();
        return failure;
    }

    // The newline is the last byte answerInstaller writes, so a file caught half-written doesn't
    // count yet. The version in front of it isn't compared.
    bool answered() const
    {
        QFile answer(m_answer);
        return answer.open(QIODevice::ReadOnly) && answer.read(256).endsWith('\n');
    }

    // Polls for the new version's answer; it ends without one when the new process ends or
    // the wait is over.
    void awaitAnswer()
    {
        auto* poll = new QTimer(qApp);
        poll->setInterval(100);
        // A fixed point in time, so the copy held by the callback runs out at the same moment.
        QDeadlineTimer limit(Updater::world().answerMs);
        std::shared_ptr<Installation> self = shared_from_this();
        // The poll holds the install until it ends with it.
        QObject::connect(poll, &QTimer::timeout, poll, [this, self, poll, limit] {
            // Looked at before the process and the time limit, so an answer written just before
            // either ended still counts as success.
            if (answered()) {
                poll->stop();
                // Deletion waits for the event loop, so the callback and the `self` it holds
                // outlive the finish call below.
                poll->deleteLater();
                // The default quit is posted to the event loop rather than done at once, which
                // leaves finish time to remove the previous version.
                Updater::world().quit();
                return finish(std::nullopt);
            }
            const bool alive = running(m_pid);
            if (alive && !limit.hasExpired())
                return;
            poll->stop();
            poll->deleteLater();
            // A process that is alive but silent is stopped before the folders are swapped back,
            // or it would go on running from a folder about to be deleted.
            if (alive)
                ::kill(pid_t(m_pid), SIGKILL);
            finish(putBack(Updater::relaunchFailed));
        });
        poll->start();
    }

    Updater::Feed m_feed;
    std::function<void(std::optional<QString>)> m_done;
    // The path stays the same throughout; the swap changes which version lies there.
    QString m_root;
    std::unique_ptr<WorkFolder> m_work;
    QFile m_archive;
    QCryptographicHash m_hash {QCryptographicHash::Sha256};
    // After the swap: where the previous version waits.
    QString m_found;
    // Path of the file whose appearance means that the new version has started; set after the
    // swap, just before the relaunch.
    QString m_answer;
    qint64 m_pid = 0;
};

} // namespace updater

const QString Updater::builtInPublicKey
    = QStringLiteral("RWS/nQSCTxa7lgW+XacSp6QGhLD0EzmtMbcLf42MXrjth03fGhYme7nc");
const QString Updater::downloadFailed
    = QStringLiteral("Couldn't download it. Your current version still works.");
const QString Updater::downloadStalled
    = QStringLiteral("The download stalled, so it was stopped. Your current version still works.");
const QString Updater::downloadTooLarge
    = QStringLiteral("The download was too large, so it was stopped. Nothing was changed.");
const QString Updater::digestMismatch
    = QStringLiteral("The download didn't match. Nothing was changed.");
const QString Updater::notSigned
    = QStringLiteral("The update isn't signed by us, so it wasn't installed.");
const QString Updater::notNewer
    = QStringLiteral("The update isn't newer than the version you have, so it wasn't installed.");
const QString Updater::unsafeArchive
    = QStringLiteral("The update couldn't be unpacked safely, so it wasn't installed.");
// A beginning, not a full sentence: callers append the reason.
const QString Updater::replaceFailed = QStringLiteral("Couldn't replace the app: ");
const QString Updater::relaunchFailed = QStringLiteral(
    "The new version didn't open, so your current version stays. Try again later.");
const QString Updater::busy = QStringLiteral("An update is already being installed.");

// The updater's links to the outside, built on first use. The reference is to the one shared
// object, so replacing a member changes what later calls do.
Updater::World& Updater::world()
{
    static World w = [] {
        World made;
        made.installFolder = [] {
            // The folder above the one that holds the program. The result is empty when it can't
            // be resolved, which prepare and isPerUserInstall both refuse.
            return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/.."))
                .canonicalFilePath();
        };
        made.program = [] { return QCoreApplication::applicationFilePath(); };
        // Starts the new copy on its own, so it outlives this process, and tells it this process's
        // id and where to write its answer. Zero stands for a failed start, which swapIn answers
        // by putting the previous version back.
        made.relaunch = [](const QString& executable, const QString& answer) {
            qint64 pid = 0;
            const bool started = QProcess::startDetached(executable,
                {afterUpdateArgument + QLatin1Char('=')
                        + QString::number(QCoreApplication::applicationPid()),
                    answerArgument + QLatin1Char('=') + answer},
                {}, &pid);
            return started ? pid : qint64(0);
        };
        made.quit = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); }); };
        made.openUrl = [](const QString& url) {
            const QUrl address(url);
            // Text without a scheme can parse as a valid relative address, so the scheme is tested
            // as well.
            if (address.isValid() && !address.scheme().isEmpty())
                QDesktopServices::openUrl(address);
        };
        made.alert = [](const QString& title, const QString& message) {
            Permissions::show(title, message);
        };
        made.feedAddress = AppConfig::updatesFeed;
        return made;
    }();
    return w;
}

QString Updater::currentVersion()
{
    // "0" stands in for a missing version so that comparisons still work: "1.0" is newer than it.
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0") : version;
}

QString Updater::publicKey()
{
    return Defaults::standard().string(publicKeyKey, builtInPublicKey).trimmed();
}

// Tells whether the user alone can replace the folder: it must lie below the home folder, belong
// to the user and be writable.
bool Updater::isPerUserInstall(const QString& folder)
{
    const QFileInfo info(folder);
    // Links are resolved on both sides, so a link in the home folder that leads elsewhere doesn't
    // pass. The path is empty when the folder doesn't exist.
    const QString canonical = info.canonicalFilePath();
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    // The added slash keeps /home/u2 from passing as part of /home/u, and rules out the home
    // folder itself.
    if (canonical.isEmpty() || home.isEmpty() || !canonical.startsWith(home + QLatin1Char('/')))
        return false;
    // The folder above must be writable too, because by default the work folder is made there and
    // the swap changes its entries.
    return info.isDir() && info.isWritable() && QFileInfo(info.absolutePath()).isWritable()
        && info.ownerId() == ::getuid();
}

bool Updater::canInstall()
{
    // Without a key no signature could be checked, so offer then leads to the website instead.
    return !publicKey().isEmpty() && isPerUserInstall(world().installFolder());
}

bool Updater::isNewer(const QString& version, const QString& than)
{
    return updater::numericCompare(version, than) > 0;
}

bool Updater::matches(const QByteArray& data, const QString& sha256)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()
        == sha256.toLower().toUtf8();
}

// Version, address and digest are required as strings. Notes and signature may be absent, but with
// another type, null included, they refuse the whole feed. A feed without a signature still
// parses, so the update can be offered; verify later refuses the empty text for having fewer than
// four lines.
std::optional<Updater::Feed> Updater::parseFeed(const QByteArray& body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue url = object.value(QLatin1String("url"));
    const QJsonValue sha = object.value(QLatin1String("sha256"));
    if (!version.isString() || !url.isString() || !sha.isString())
        return std::nullopt;
    Feed feed {version.toString(), url.toString(), sha.toString(), std::nullopt, {}};
    if (object.contains(QLatin1String("notes"))) {
        const QJsonValue notes = object.value(QLatin1String("notes"));
        if (!notes.isString())
            return std::nullopt;
        feed.notes = notes.toString();
    }
    if (object.contains(QLatin1String("minisig"))) {
        const QJsonValue signature = object.value(QLatin1String("minisig"));
        if (!signature.isString())
            return std::nullopt;
        feed.minisig = signature.toString();
    }
    return feed;
}

GlassPrompt* Updater::prompt()
{
    return updater::lastPrompt();
}

bool Updater::isInstalling()
{
    return updater::installing();
}

// `saying` marks a check that reports its result: it skips the daily limit and shows an alert when
// there is nothing new or the check fails. Without it, the user sees something when there is an
// update to offer.
void Updater::check(bool saying)
{
    Defaults& defaults = Defaults::standard();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!saying) {
        // A date in the future counts as stale: a clock set wrong once must not stop checks.
        const QDateTime last = defaults.value(lastCheckKey).toDateTime();
        // 86400 seconds is one day: a check 23 hours ago (82800) stops here, one 24 hours ago
        // doesn't.
        if (last.isValid() && last <= now && last.secsTo(now) < 86400)
            return;
    }
    // Stored before the request goes out, so a failed try also counts and the next quiet one waits
    // a day.
    defaults.set(lastCheckKey, now);

    const QUrl address(world().feedAddress);
    if (!address.isValid())
        return;
    const auto failed = [saying] {
        if (saying) {
            world().alert(QStringLiteral("Couldn't check for updates"),
                QStringLiteral("Check your internet and try again."));
        }
    };
    WebRequests::Request request;
    request.url = address;
    request.largestReply = largestFeed;
    WebRequests::send(request, [saying, failed](const WebRequests::Reply& reply) {
        // Zero means that no HTTP answer came. Other statuses go on to parseFeed, where an error
        // page fails for not being JSON.
        if (reply.status == 0)
            return failed();
        const std::optional<Feed> feed = parseFeed(reply.body);
        if (!feed)
            return failed();
        if (isNewer(feed->version, currentVersion())) {
            offer(*feed);
        } else if (saying) {
            world().alert(QStringLiteral("You're up to date"),
                QStringLiteral("Version ") + currentVersion() + QStringLiteral(" is the latest."));
        }
    });
}

void Updater::offer(const Feed& feed)
{
    if (GlassPrompt* old = updater::lastPrompt())
        old->dismiss();
    auto* shown = new GlassPrompt(QStringLiteral("Later"));
    // Closing must not destroy the prompt: the install may still report to it, and offer deletes
    // it when the next one takes its place.
    shown->setAttribute(Qt::WA_DeleteOnClose, false);
    const bool installs = canInstall();
    shown->say(QStringLiteral("Version ") + feed.version + QStringLiteral(" is ready"),
        feed.notes.value_or(QStringLiteral("A newer Ombrel Capture is available.")),
        installs ? QStringLiteral("Update Now") : QStringLiteral("Get It"));
    // The handlers can outlive the prompt, so they hold a pointer that turns null with it instead
    // of a bare one.
    QPointer<GlassPrompt> held(shown);
    shown->onPrimary = [held, feed] {
        if (!held)
            return;
        // Asked again at the press, since the folder's rights or the key may have changed since
        // the label was chosen.
        if (!canInstall()) {
            held->dismiss();
            world().openUrl(AppConfig::website);
            return;
        }
        held->say(QStringLiteral("Updating…"),
            QStringLiteral("This takes a moment. The app will reopen by itself."),
            QStringLiteral("Please Wait"));
        // Keeps a second press from starting another install while this one runs.
        held->primary()->setEnabled(false);
        held->setWorking(true);
        install(feed, [held](std::optional<QString> failure) {
            // Success needs no message, as the app is quitting by then. If the prompt is gone, the
            // failure has nowhere to be shown.
            if (!failure || !held)
                return;
            held->setWorking(false);
            held->say(
                QStringLiteral("The update didn't install"), *failure, QStringLiteral("Close"));
            held->primary()->setEnabled(true);
            // After a failure the button just closes the prompt; another try takes a new offer.
            held->onPrimary = [held] {
                if (held)
                    held->dismiss();
            };
        });
    };
    if (GlassPrompt* old = updater::lastPrompt())
        old->deleteLater();
    updater::lastPrompt() = shown;
    shown->open();
}

// Refusals found before the download call `done` before install returns; later outcomes reach it
// from the event loop, so callers must cope with both.
void Updater::install(const Feed& feed, std::function<void(std::optional<QString>)> done)
{
    if (updater::installing())
        return done(busy);
    // QUrl lowers the scheme, so "HTTPS:" would pass the second test; the third demands the
    // lower-case prefix in the raw text.
    const QUrl address(feed.url);
    if (!address.isValid() || address.scheme() != QLatin1String("https")
        || !feed.url.startsWith(QLatin1String("https:")))
        return done(downloadFailed);
    // Never back to an older or the same version, whatever the feed says.
    if (!isNewer(feed.version, currentVersion()))
        return done(notNewer);
    // Both download callbacks hold the job, which keeps it alive after this function returns;
    // later the poll's callback does.
    auto job = std::make_shared<updater::Installation>(feed, std::move(done));
    // finish also clears away a work folder that prepare had already made.
    if (const std::optional<QString> failure = job->prepare())
        return job->finish(failure);
    // Raised before the fetch, so a callback that finishes the job early lowers it after this
    // line, not before.
    updater::installing() = true;
    WebRequests::Download download;
    download.url = address;
    download.largestBody = world().archiveLimit;
    download.stallMs = world().stallMs;
    const bool sent = WebRequests::fetch(
        download, [job](QByteArrayView piece) { return job->receive(piece); },
        [job](const WebRequests::Downloaded& downloaded) { job->downloaded(downloaded); });
    if (!sent)
        job->finish(downloadFailed);
}

// Runs in the newly started version and tells the waiting installer that it has come up. Without
// an argument that starts with the prefix it does nothing, as in a normal start; the first match
// is the one used.
void Updater::answerInstaller(const QStringList& arguments)
{
    const QString prefix = answerArgument + QLatin1Char('=');
    for (const QString& argument : arguments) {
        if (!argument.startsWith(prefix))
            continue;
        // A new file only: whatever the argument names, nothing that exists is written over.
        const QByteArray path = QFile::encodeName(argument.mid(prefix.size()));
        const int fd
            = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Without an answer the installer restores the previous version when its wait is over.
        if (fd < 0)
            return;
        // The newline comes last because answered() takes it as the sign of a complete line:
        // version 2.5 is sent as "2.5" and a newline.
        const QByteArray line = currentVersion().toUtf8() + '\n';
        const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
        ::close(fd);
        // A partial answer is removed, so the installer sees no answer rather than a broken one.
        if (!written)
            ::unlink(path.constData());
        return;
    }
}

} // namespace ombrel
