#pragma once

#include <QImage>
#include <QMutex>
#include <QRect>

#include <vector>

namespace ombrel::hiddenarea {

// The side of the pixellation blocks for a picture `width` pixels wide; the blur that follows
// has a radius of 0.6 times this.
qreal blockSize(int width);

// The side of the blocks for a hidden area at `area` (picture pixels): the picture's own block,
// or half the area's shorter side when that is larger. An area is fitted around what it hides,
// so its text spans about two blocks at most whatever its size: large text on a picture whose
// own block is small would read through the picture-wide copy.
qreal blockSize(int width, const QRectF& area);

// The copy hidden areas are painted from: the picture pixellated into blocks (aligned to the
// top-left corner), the blocks' edge colours repeating outward, then blurred with a Gaussian.
// Same pixel size as `image`; null when `image` is null. The first form uses the picture's own
// block size.
QImage make(const QImage& image);
QImage make(const QImage& image, qreal block);

// The whole picture's copy, made on first use rather than with the picture: most pictures never
// get a hidden area, and the copy is as large as the picture. Shared by every copy of a markup;
// any thread.
class WholeCopy {
public:
    WholeCopy() = default;
    // A copy that exists already (or failed: a null image).
    explicit WholeCopy(QImage made);
    // The copy of `picture`, made now if it was not yet.
    QImage copy(const QImage& picture);

private:
    QMutex m_mutex;
    bool m_made = false;
    QImage m_copy;
};

// Copies of single hidden areas whose block is larger than the picture's own: the area's pixels
// alone, pixellated from its top-left corner. Each area's copy is made once and kept while it is
// in use, so painting during a drag or an animation stays a clipped draw; the picture of one
// markup never changes, so an area's copy is redone only for a new area. Shared by every copy
// of a markup and safe to use from the thread that flattens.
class AreaCopies {
public:
    // The copy of `area` (rounded out to whole pixels, cut to the picture), to be drawn at the
    // top-left corner of those pixels; null when the area misses the picture.
    QImage copy(const QImage& picture, const QRectF& area);

private:
    static constexpr size_t maxEntries = 32;
    static constexpr qint64 maxBytes = 64 << 20;
    struct Entry {
        QRect area;
        QImage copy;
        quint64 lastUse = 0;
    };
    QMutex m_mutex;
    std::vector<Entry> m_entries;
    quint64 m_uses = 0;
};

} // namespace ombrel::hiddenarea
