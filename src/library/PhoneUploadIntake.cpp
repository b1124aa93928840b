#include "library/PhoneUploadIntake.h"

#include "library/CaptureStore.h"
#include "library/PhoneUploadServer.h"
#include "markup/PNGFile.h"
#include "platform/FileProblem.h"
#include "platform/ImageImport.h"
#include "platform/RasterImages.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace ombrel {

namespace phoneintake_detail {

bool looksLikeVideo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(16);
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp") // MP4, MOV, M4V, 3GP
        return true;
    if (head.startsWith("\x1A\x45\xDF\xA3")) // Matroska, WebM
        return true;
    if (head.startsWith("RIFF") && head.mid(8, 4) == "AVI ")
        return true;
    return false;
}

bool namedLikePicture(const QString& path)
{
    static const QStringList extensions {
        "png", "jpg", "jpeg", "gif", "bmp", "webp", "tif", "tiff", "heic", "heif", "svg", "svgz"};
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

// The extension the library lists for a picture format, or "" when it lists none.
QString listedExtension(const QByteArray& format)
{
    if (format == "png")
        return QStringLiteral("png");
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("jpg");
    if (format == "gif")
        return QStringLiteral("gif");
    if (format == "tiff" || format == "tif")
        return QStringLiteral("tiff");
    if (format == "heic" || format == "heif")
        return QStringLiteral("heic");
    return {};
}

QString displayName(const QString& path)
{
    // Drop the random prefix the upload server puts before a received file's name.
    static const QRegularExpression prefix(QStringLiteral("^[0-9A-F]{8}-"));
    QString shown = QFileInfo(path).fileName();
    shown.remove(prefix);
    return shown;
}

// A path as a person reads it: the home folder as "~".
QString shownFolder(const QString& path)
{
    return FileProblem::shown(path);
}

void tell(const PhoneUploadIntake::Hooks& hooks, const QString& message)
{
    if (hooks.tell)
        hooks.tell(message);
}

// Once the last file has left a phone inbox, the empty folder goes too.
void removeEmptyInbox(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (PhoneUploadServer::isDefaultInbox(folder))
        QDir().rmdir(folder); // only ever removes an empty folder
}

QThreadPool& workers()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1); // one file after another, as they arrive
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

// The same pixels as a PNG beside `path` (same name, extension "png"); the new path, or "" when
// it could not be written.
QString writePngBeside(const QString& path)
{
    QImageReader reader(path);
    if (!RasterImages::prepare(reader))
        return {};
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    const auto png = PNGFile::data(image);
    if (!png)
        return {};
    const QFileInfo info(path);
    QString target
        = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".png");
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
            + QStringLiteral(" %1.png").arg(n);
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(*png) != png->size() || !file.commit())
        return {};
    return target;
}

} // namespace phoneintake_detail

PhoneUploadIntake::Recognised PhoneUploadIntake::recognise(const QString& path)
{
    using namespace phoneintake_detail;
    using Outcome = ImageImport::Read::Outcome;
    ImageImport::Read read = ImageImport::readFile(path);
    switch (read.outcome) {
    case Outcome::picture:
        return {Kind::picture, std::move(read.image), read.format};
    case Outcome::tooLarge:
    case Outcome::broken:
        return {Kind::brokenPicture, {}, {}};
    case Outcome::notAPicture:
        break;
    }
    if (looksLikeVideo(path))
        return {Kind::video, {}, {}};
    // A vector picture is never read from outside input.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (namedLikePicture(path) || reader.format().startsWith("svg"))
        return {Kind::brokenPicture, {}, {}};
    return {Kind::other, {}, {}};
}

QCoro::Task<> PhoneUploadIntake::bringIn(QString path, bool keepOriginal, Hooks hooks)
{
    using namespace phoneintake_detail;
    const QString name = displayName(path);
    const Recognised found = co_await QtConcurrent::run(&workers(), &recognise, path);
    if (found.kind == Kind::picture && hooks.openPicture && hooks.openPicture(found.picture)) {
        if (!keepOriginal) {
            QFile::remove(path);
            removeEmptyInbox(path);
        }
        co_return;
    }

    // What goes into the library is a file of our own: the original itself, or a copy in a
    // private folder when the original stays.
    std::optional<QTemporaryDir> copies;
    QString incoming = path;
    if (keepOriginal) {
        copies.emplace(QDir::tempPath() + QStringLiteral("/ombrel-import-XXXXXX"));
        incoming = copies->path() + QLatin1Char('/') + QFileInfo(path).fileName();
        if (!copies->isValid() || !QFile::copy(path, incoming)) {
            tell(hooks,
                QStringLiteral("“%1” couldn't be put in your library. It's kept at %2.")
                    .arg(name, shownFolder(path)));
            co_return;
        }
    }

    // A picture goes in under a name the library lists: the same pixels as a PNG when the
    // library lists no file of its format, else its own bytes with the extension its content
    // says.
    QString converted;
    if (found.kind == Kind::picture) {
        const QString extension = listedExtension(found.format);
        if (extension.isEmpty()) {
            converted = co_await QtConcurrent::run(&workers(), &writePngBeside, incoming);
        } else if (!CaptureStore::isLibraryFile(incoming)) {
            const QFileInfo info(incoming);
            const QString renamed = info.absolutePath() + QLatin1Char('/')
                + (info.suffix().isEmpty() ? info.fileName() : info.completeBaseName())
                + QLatin1Char('.') + extension;
            if (!QFileInfo::exists(renamed) && QFile::rename(incoming, renamed))
                incoming = renamed;
        }
    }

    QString error;
    const std::optional<QString> adopted
        = CaptureStore::adopt(converted.isEmpty() ? incoming : converted, &error);
    if (!adopted) {
        if (!converted.isEmpty())
            QFile::remove(converted);
        // The file stays where the user can reach it: the original, or what arrived in the
        // inbox.
        QString reason = error.trimmed();
        while (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        if (!reason.isEmpty())
            reason = QStringLiteral(" (") + reason.front().toLower() + reason.mid(1) + u')';
        tell(hooks,
            QStringLiteral("“%1” couldn't be put in your library%2. It's kept at %3.")
                .arg(name, reason, shownFolder(keepOriginal ? path : incoming)));
        co_return;
    }
    if (!converted.isEmpty())
        QFile::remove(incoming); // the PNG holds the same pixels
    if (!keepOriginal)
        removeEmptyInbox(path);

    const QString where = shownFolder(QFileInfo(*adopted).absolutePath());
    const bool shown = CaptureStore::isLibraryFile(*adopted);
    if (found.kind == Kind::brokenPicture) {
        tell(hooks,
            shown ? QStringLiteral("“%1” couldn't be opened as a picture. It's in your library.")
                        .arg(name)
                  : QStringLiteral("“%1” couldn't be opened as a picture. It's in %2, but the "
                                   "library doesn't show this kind of file.")
                        .arg(name, where));
    } else if (!shown) {
        tell(hooks,
            QStringLiteral("“%1” is in %2. The library doesn't show this kind of file.")
                .arg(name, where));
    }
    if (CaptureStore::isVideo(*adopted) && hooks.openVideo)
        hooks.openVideo(*adopted);
}

} // namespace ombrel
