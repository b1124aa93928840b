#pragma once

#include <QImage>

namespace ombrel::hiddenarea {

// The side of the pixellation blocks for a picture `width` pixels wide; the blur that follows
// has a radius of 0.6 times this.
qreal blockSize(int width);

// The copy hidden areas are painted from: the picture pixellated into blocks (aligned to the
// top-left corner), the blocks' edge colours repeating outward, then blurred with a Gaussian.
// Same pixel size as `image`; null when `image` is null.
QImage make(const QImage& image);

} // namespace ombrel::hiddenarea
