#include "support/ScreenPicture.h"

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
    QFont font;
    font.setPixelSize(22);
    painter.setFont(font);
    const bool numbered = line.contains(QLatin1String("%1"));
    for (int y = 40; y < 1558; y += 36)
        painter.drawText(40, y, numbered ? line.arg(y) : line);
    return image;
}

} // namespace ombrel::bench
