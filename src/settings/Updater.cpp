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
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ombrel {

namespace updater {

QPointer<GlassPrompt>& lastPrompt()
{
    static QPointer<GlassPrompt> prompt;
    return prompt;
}

bool& installing()
{
    static bool running = false;
    return running;
}

// Compares digit runs by value: leading zeros are skipped, then the longer run is larger, then
// the digits decide.
int compareDigits(QStringView a, QStringView b)
{
    while (a.size() > 1 && a.front() == QLatin1Char('0'))
        a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0'))
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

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
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool exchange(const QString& a, const QString& b)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD,
               QFile::encodeName(b).constData(), RENAME_EXCHANGE)
        == 0;
}

// Removes the work folder when the install ends, whatever the outcome.
class WorkFolder {
public:
    explicit WorkFolder(QString path)
        : m_path(std::move(path))
    {
    }
    ~WorkFolder() { QDir(m_path).removeRecursively(); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace updater

const QString Updater::builtInPublicKey
    = QStringLiteral("RWS/nQSCTxa7lgW+XacSp6QGhLD0EzmtMbcLf42MXrjth03fGhYme7nc");
const QString Updater::downloadFailed
    = QStringLiteral("Couldn't download it. Your current version still works.");
const QString Updater::digestMismatch
    = QStringLiteral("The download didn't match. Nothing was changed.");
const QString Updater::notSigned
    = QStringLiteral("The update isn't signed by us, so it wasn't installed.");
const QString Updater::notNewer
    = QStringLiteral("The update isn't newer than the version you have, so it wasn't installed.");
const QString Updater::unsafeArchive
    = QStringLiteral("The update couldn't be unpacked safely, so it wasn't installed.");
const QString Updater::replaceFailed = QStringLiteral("Couldn't replace the app: ");
const QString Updater::relaunchFailed = QStringLiteral(
    "The new version didn't open, so your current version stays. Try again later.");
const QString Updater::busy = QStringLiteral("An update is already being installed.");

Updater::World& Updater::world()
{
    static World w {
        [] {
            return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/.."))
                .canonicalFilePath();
        },
        [](const QString& executable) {
            return QProcess::startDetached(executable,
                {afterUpdateArgument + QLatin1Char('=')
                    + QString::number(QCoreApplication::applicationPid())});
        },
        [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); }); },
        [](const QString& url) {
            const QUrl address(url);
            if (address.isValid() && !address.scheme().isEmpty())
                QDesktopServices::openUrl(address);
        },
        [](const QString& title, const QString& message) { Permissions::show(title, message); },
        {},
        AppConfig::updatesFeed,
    };
    return w;
}

QString Updater::currentVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0") : version;
}

QString Updater::publicKey()
{
    return Defaults::standard().string(publicKeyKey, builtInPublicKey).trimmed();
}

bool Updater::isPerUserInstall(const QString& folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    if (canonical.isEmpty() || home.isEmpty() || !canonical.startsWith(home + QLatin1Char('/')))
        return false;
    return info.isDir() && info.isWritable() && QFileInfo(info.absolutePath()).isWritable()
        && info.ownerId() == ::getuid();
}

bool Updater::canInstall()
{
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

void Updater::check(bool saying)
{
    Defaults& defaults = Defaults::standard();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!saying) {
        // A date in the future counts as stale: a clock set wrong once must not stop checks.
        const QDateTime last = defaults.value(lastCheckKey).toDateTime();
        if (last.isValid() && last <= now && last.secsTo(now) < 86400)
            return;
    }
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
    WebRequests::send(request, [saying, failed](const WebRequests::Reply& reply) {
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
    shown->setAttribute(Qt::WA_DeleteOnClose, false);
    const bool installs = canInstall();
    shown->say(QStringLiteral("Version ") + feed.version + QStringLiteral(" is ready"),
        feed.notes.value_or(QStringLiteral("A newer Ombrel Capture is available.")),
        installs ? QStringLiteral("Update Now") : QStringLiteral("Get It"));
    QPointer<GlassPrompt> held(shown);
    shown->onPrimary = [held, feed] {
        if (!held)
            return;
        if (!canInstall()) {
            held->dismiss();
            world().openUrl(AppConfig::website);
            return;
        }
        held->say(QStringLiteral("Updating…"),
            QStringLiteral("This takes a moment. The app will reopen by itself."),
            QStringLiteral("Please Wait"));
        held->primary()->setEnabled(false);
        held->setWorking(true);
        install(feed, [held](std::optional<QString> failure) {
            if (!failure || !held)
                return;
            held->setWorking(false);
            held->say(
                QStringLiteral("The update didn't install"), *failure, QStringLiteral("Close"));
            held->primary()->setEnabled(true);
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

void Updater::install(const Feed& feed, std::function<void(std::optional<QString>)> done)
{
    if (updater::installing())
        return done(busy);
    const QUrl address(feed.url);
    if (!address.isValid() || address.scheme() != QLatin1String("https")
        || !feed.url.startsWith(QLatin1String("https:")))
        return done(downloadFailed);
    // Never back to an older or the same version, whatever the feed says.
    if (!isNewer(feed.version, currentVersion()))
        return done(notNewer);
    WebRequests::Request request;
    request.url = address;
    request.timeoutMs = 10 * 60 * 1000;
    updater::installing() = true;
    const bool sent = WebRequests::send(request, [feed, done](const WebRequests::Reply& reply) {
        std::optional<QString> outcome = reply.status == 0 ? std::optional<QString>(downloadFailed)
                                                           : installArchive(feed, reply.body);
        updater::installing() = false;
        done(outcome);
    });
    if (!sent) {
        updater::installing() = false;
        done(downloadFailed);
    }
}

std::optional<QString> Updater::installArchive(const Feed& feed, const QByteArray& data)
{
    if (!matches(data, feed.sha256))
        return digestMismatch;
    if (!isNewer(feed.version, currentVersion()))
        return notNewer;
    const QString root = world().installFolder();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return replaceFailed + QStringLiteral("the installed copy wasn't found.");
    // Beside the installed folder, so the swap is one rename on one file system.
    const QString parent
        = world().stagingParent.isEmpty() ? QFileInfo(root).absolutePath() : world().stagingParent;
    const updater::WorkFolder work(parent + QStringLiteral("/.ombrel-update-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!PrivateFolder::prepare(work.path()))
        return replaceFailed + QStringLiteral("the work folder can't be made.");
    QFile archive(work.path() + QStringLiteral("/update.zip"));
    if (!archive.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || archive.write(data) != data.size()) {
        return replaceFailed + archive.errorString();
    }
    archive.close();
    // Proven before anything reads its contents.
    if (!UpdateSignature::verify(data, feed.minisig.toUtf8(), publicKey()))
        return notSigned;

    const QString unpacked = work.path() + QStringLiteral("/unpacked");
    if (!QDir().mkdir(unpacked))
        return replaceFailed + QStringLiteral("the work folder can't be written.");
    if (const std::optional<QString> refused
        = UpdateArchive::extract(archive.fileName(), unpacked)) {
        qWarning("Update refused: %s", qPrintable(*refused));
        return unsafeArchive;
    }
    QString found;
    QDirIterator walk(
        unpacked, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (walk.fileName() == bundleName && !walk.fileInfo().isSymLink()) {
            found = path;
            break;
        }
    }
    if (found.isEmpty())
        return notSigned;
    QFile versionText(found + QLatin1Char('/') + versionFile);
    if (!versionText.open(QIODevice::ReadOnly))
        return notNewer;
    const QString inside = QString::fromUtf8(versionText.read(64)).trimmed();
    if (inside.isEmpty() || isNewer(feed.version, inside) || !isNewer(inside, currentVersion()))
        return notNewer;

    const QString executable = QDir(root).absoluteFilePath(
        QDir(QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/.."))
                 .canonicalFilePath())
            .relativeFilePath(QCoreApplication::applicationFilePath()));
    if (!updater::exchange(found, root))
        return replaceFailed + QString::fromLocal8Bit(std::strerror(errno));
    if (!world().relaunch(executable)) {
        // The running copy loads its parts from its folder: put it back as it was.
        updater::exchange(found, root);
        return relaunchFailed;
    }
    world().quit();
    return std::nullopt;
}

} // namespace ombrel
