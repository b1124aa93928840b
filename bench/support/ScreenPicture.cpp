#include "support/ScreenPicture.h"
#include "support/TextLines.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

namespace ombrel::bench {

QImage screenPicture(const QString& line)
{
    QImage image(2400, 1558, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient ground(0, 0, 2400, 1558);
    ground.setColorAt(0, QColor(236, 240, 248));
    ground.setColorAt(1, QColor(180, 196, 226));
    painter.fillRect(image.rect(), ground);
    const bool numbered = line.contains(QLatin1String("%1"));
    writeLines(painter, pixelFont({}, 22), Qt::black, QPoint(40, 40), 36, 1558,
        [&](int, int y) { return numbered ? line.arg(y) : line; });
    return image;
}

} // namespace ombrel::bench
