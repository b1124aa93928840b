#pragma once

#include <QImage>
#include <QString>

namespace ombrel::bench {

// A 2400 x 1558 captured screen: a soft gradient with a line of text every 36 pixels. `line`
// may hold "%1", which becomes the line's height on the screen.
QImage screenPicture(const QString& line);

} // namespace ombrel::bench
