#include "library/PhoneUploadIntake.h"

#include "app/ImageImport.h"
#include "library/CaptureStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>

namespace ombrel {

namespace {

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
        "png", "jpg", "jpeg", "gif", "bmp", "webp", "tif", "tiff", "heic", "heif"};
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

QString displayName(const QString& path)
{
    // Drop the random prefix the upload server puts before a received file's name.
    const QString name = QFileInfo(path).fileName();
    static const QRegularExpression prefix(QStringLiteral("^[0-9A-F]{8}-"));
    QString shown = name;
    shown.remove(prefix);
    return shown;
}

} // namespace

PhoneUploadIntake::Recognised PhoneUploadIntake::recognise(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.format().isEmpty()) {
        const QSize size = reader.size();
        if (size.isValid() && qint64(size.width()) * size.height() > ImageImport::maxPicturePixels)
            return {Kind::brokenPicture, {}};
        const QImage image = reader.read();
        if (image.isNull())
            return {Kind::brokenPicture, {}};
        return {Kind::picture, ImageImport::flattened(image)};
    }
    if (looksLikeVideo(path))
        return {Kind::video, {}};
    if (namedLikePicture(path))
        return {Kind::brokenPicture, {}};
    return {Kind::other, {}};
}

void PhoneUploadIntake::bringIn(const QString& path, bool keepOriginal, const Hooks& hooks)
{
    const Recognised found = recognise(path);
    if (found.kind == Kind::picture && hooks.openPicture && hooks.openPicture(found.picture)) {
        if (!keepOriginal)
            QFile::remove(path);
        return;
    }
    if (found.kind == Kind::brokenPicture && hooks.tell) {
        hooks.tell(QStringLiteral("“%1” couldn't be opened as a picture. It's in your library.")
                       .arg(displayName(path)));
    }

    QString incoming = path;
    if (keepOriginal) {
        incoming = QDir::tempPath() + QLatin1Char('/')
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-')
            + QFileInfo(path).fileName();
        if (!QFile::copy(path, incoming))
            return;
    }
    const std::optional<QString> adopted = CaptureStore::adopt(incoming);
    if (adopted && CaptureStore::isVideo(*adopted) && hooks.openVideo)
        hooks.openVideo(*adopted);
}

} // namespace ombrel
