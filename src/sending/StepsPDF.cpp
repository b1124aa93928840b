/*
 * Turns a list of library paths into a PDF and opens it, or shows a failure notice. Control runs
 * from `make` through `makeDocument`, which loads the usable pictures and picks a destination, to
 * `write`, which draws one page per picture with `heading` and `pictureRect`. Output goes through
 * a QSaveFile, so the destination appears or changes only once a whole document has been
 * committed. The layout constants are in points, and `write` sets the writer to 72 units per inch
 * so that they apply unscaled.
 */
#include "sending/StepsPDF.h"

#include "library/CaptureStore.h"
#include "markup/MarkStyle.h"
#include "platform/ImageImport.h"
#include "sending/Permissions.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QUrl>

namespace ombrel {

namespace {

constexpr qreal pageWidth = 842;
constexpr qreal pageHeight = 595;
constexpr qreal margin = 36;
constexpr qreal headingRoom = 34;

// Takes the store's base name for an image at this time and swaps its "Image_" for "Steps_"; a
// base without that text passes through unchanged. `nextVersion` then turns it into the path to
// write.
QString nextDocumentPath(const QDateTime& now)
{
    QString base = CaptureStore::baseName(CaptureStore::FileKind::image, now);
    base.replace(QStringLiteral("Image_"), QStringLiteral("Steps_"));
    return CaptureStore::nextVersion(base, QStringLiteral("pdf"));
}

} // namespace

QSizeF StepsPDF::pageSize()
{
    return QSizeF(pageWidth, pageHeight);
}

QString StepsPDF::heading(int step, int count, const QString& title)
{
    // A lone page carries the document's title, since "Step 1 of 1" would say nothing; with three
    // pages the second reads "Step 2 of 3".
    if (count == 1)
        return title;
    return QStringLiteral("Step %1 of %2").arg(step).arg(count);
}

QRectF StepsPDF::pictureRect(const QSize& pixels)
{
    // The area in the page's own terms is (36, 36, 770, 489) from the bottom-left corner.
    const QRectF area(margin, margin + headingRoom, pageWidth - 2 * margin,
        pageHeight - 2 * margin - headingRoom);
    // An empty size would divide by zero below, so it gets a zero-sized rectangle at the area's
    // centre.
    if (pixels.isEmpty())
        return QRectF(area.center(), QSizeF(0, 0));
    // The smaller ratio keeps the whole picture inside the area and its proportions intact. A 1000
    // x 1000 picture gets min(0.77, 0.489) = 0.489, so it is drawn 489 points square with its left
    // edge at 176.5 and its top at 70. Small pictures are enlarged by the same rule.
    const qreal scale = std::min(area.width() / pixels.width(), area.height() / pixels.height());
    const QSizeF size(pixels.width() * scale, pixels.height() * scale);
    return QRectF(area.center().x() - size.width() / 2, area.top(), size.width(), size.height());
}

bool StepsPDF::write(
    const std::vector<QImage>& pictures, const QString& title, const QString& destination)
{
    if (pictures.empty())
        return false;
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        // The inner block ends the writer's life before the commit, so nothing can still write to
        // the file when it is moved into place.
        QPdfWriter writer(&file);
        writer.setResolution(72); // one unit is one point
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
        writer.setTitle(title);
        writer.setCreator(creator);
        QPainter painter;
        if (!painter.begin(&writer)) {
            // Dropping the pending data leaves whatever was at the destination before as it was.
            file.cancelWriting();
            return false;
        }
        painter.setRenderHints(
            QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        const QFont headingFont = MarkStyle::systemFont(18, QFont::DemiBold);
        const QFont footerFont = MarkStyle::systemFont(9);
        const int count = int(pictures.size());
        for (int i = 0; i < count; ++i) {
            // The writer starts out on its first page, so asking for a new one at step 0 would
            // leave a blank page in front.
            if (i > 0)
                writer.newPage();
            // Text sits on its line's bottom edge, as it does from the page's bottom-left
            // origin: the heading's line ends 36 + 20 points below the top, the footer's 18
            // points above the bottom.
            painter.setFont(headingFont);
            painter.setPen(Qt::black);
            const qreal headingLine = QFontMetricsF(headingFont).lineSpacing();
            painter.drawText(
                QRectF(margin, margin + 20 - headingLine, pageWidth - 2 * margin, headingLine),
                Qt::AlignLeft | Qt::AlignTop, heading(i + 1, count, title));
            painter.setFont(footerFont);
            painter.setPen(QColor(128, 128, 128));
            const qreal footerLine = QFontMetricsF(footerFont).lineSpacing();
            painter.drawText(
                QRectF(margin, pageHeight - 18 - footerLine, pageWidth - 2 * margin, footerLine),
                Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Made with Ombrel Capture"));
            const QImage& picture = pictures[size_t(i)];
            // A null picture still takes up a page with its heading and footer and counts in "of
            // n"; `makeDocument` filters such pictures out beforehand.
            if (!picture.isNull())
                painter.drawImage(pictureRect(picture.size()), picture);
        }
        // Ending the painter completes the document, so a failure here discards the file as a
        // failed start does.
        if (!painter.end()) {
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit())
        return false;
    return QFileInfo(destination).isFile();
}

std::optional<QString> StepsPDF::makeDocument(const QStringList& paths)
{
    std::vector<QImage> pictures;
    for (const QString& path : paths) {
        // Videos and files that don't load are skipped without failing the rest, so steps are
        // numbered over the loaded pictures, not over the paths.
        if (CaptureStore::isVideo(path))
            continue;
        QImage picture = ImageImport::fromFile(path);
        if (!picture.isNull())
            pictures.push_back(std::move(picture));
    }
    if (pictures.empty())
        return std::nullopt;
    const QString destination = nextDocumentPath(QDateTime::currentDateTime());
    if (!write(pictures, QStringLiteral("Steps"), destination))
        return std::nullopt;
    // Reached only after a successful write, so the store hears of a change only when there is a
    // new document.
    CaptureStore::noteChange();
    return destination;
}

void StepsPDF::make(const QStringList& paths)
{
    if (const auto document = makeDocument(paths)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(*document));
        return;
    }
    Permissions::show(failureTitle, failureMessage);
}

} // namespace ombrel
