#include "kit/AppLogo.h"

#include "kit/OMAppHeader.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPainter>

// The logo pictures are built into the static library; their resource must be registered by name.
static void registerCaptureLogo()
{
    Q_INIT_RESOURCE(capture_logo);
}

namespace ombrel {

namespace {

const QString kAppName = QStringLiteral("Ombrel Capture");

QImage readPicture(const QString& path)
{
    QImageReader reader(path);
    // Asked to find a PNG's reader, Qt first loads every image format plugin it has (twenty
    // libraries, before the first window); told the format, it reads with its own.
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        reader.setFormat("png");
        reader.setAutoDetectImageFormat(false);
    }
    return reader.read();
}

// A label that draws its picture scaled to fit, keeping the aspect ratio.
class ImageView : public QLabel {
public:
    ImageView(QImage image, QWidget* parent)
        : QLabel(parent)
        , m_image(std::move(image))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QSizeF size = m_image.size();
        size.scale(this->size(), Qt::KeepAspectRatio);
        const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2,
            size.width(), size.height());
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

} // namespace

namespace AppLogo {

QImage find(const QString& fileName, const QDir& workingFolder)
{
    static const bool registered = (registerCaptureLogo(), true);
    Q_UNUSED(registered);
    QImage image = readPicture(QStringLiteral(":/") + fileName);
    if (image.isNull())
        image = readPicture(workingFolder.filePath(QStringLiteral("Resources/") + fileName));
    return image;
}

const QImage& image()
{
    static const QImage logo = [] {
        QImage found = find(QStringLiteral("capture-128.png"), QDir::current());
        if (found.isNull() && qGuiApp && !QGuiApplication::windowIcon().isNull())
            found = QGuiApplication::windowIcon().pixmap(128).toImage();
        return found;
    }();
    return logo;
}

const QImage& large()
{
    static const QImage logo = [] {
        QImage found = find(QStringLiteral("capture-1024.png"), QDir::current());
        return found.isNull() ? image() : found;
    }();
    return logo;
}

QIcon icon()
{
    static const QIcon logo = [] {
        QIcon made;
        if (!image().isNull())
            made.addPixmap(QPixmap::fromImage(image()));
        return made;
    }();
    return logo;
}

OMAppHeader* header(qreal size, QWidget* parent)
{
    const QImage& logo = image();
    const QIcon icon = logo.isNull() ? QIcon() : QIcon(QPixmap::fromImage(logo));
    auto* header = new OMAppHeader(kAppName, icon, size, parent);
    header->setToolTip(kAppName);
    header->iconView()->setToolTip(kAppName);
    return header;
}

} // namespace AppLogo

QLabel* appIconView(qreal size, QWidget* parent)
{
    auto* view = new ImageView(AppLogo::image(), parent);
    view->setToolTip(kAppName);
    view->setFixedSize(int(size), int(size));
    // A picture beside the name says nothing more to a screen reader.
    view->setAccessibleName(QString());
    view->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    return view;
}

} // namespace ombrel
