#include "platform/ImageShapes.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace ombrel {

namespace imageshapes_detail {

// How much two neighbouring pixels must differ (in the channel that differs most) to make an
// edge; smooth gradients of buttons and panels stay below it.
constexpr int edgeStep = 16;
// How deep into the picture from each side of a box its edge may lie.
constexpr int sideBand = 3;
// Salient objects are looked for in a copy whose long side is at most this.
constexpr int saliencyEdge = 320;
// How far a colour must be from the background to stand out.
constexpr int saliencyStep = 32;
constexpr int maxSalientObjects = 10;

// A set of pixels that touch one another (also across corners), with its bounding box.
struct Region {
    int id = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int pixels = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The pixels of `mask` that are set, grouped into regions, in the order of their first pixel.
// `each`, when given, sees every region once it is whole, with its pixels (as indices into the
// mask). The mask is used up: a pixel is cleared once taken, so no label per pixel is needed,
// which for a large screen would cost four times the mask.
std::vector<Region> regions(std::vector<uint8_t> mask, int width, int height,
    const std::function<void(Region&, const std::vector<int>&)>& each = {})
{
    std::vector<Region> found;
    std::vector<int> pixels;
    for (int start = 0; start < int(mask.size()); ++start) {
        if (!mask[start])
            continue;
        Region region;
        region.id = int(found.size()) + 1;
        region.left = region.right = start % width;
        region.top = region.bottom = start / width;
        mask[start] = 0;
        pixels.assign(1, start);
        for (size_t next = 0; next < pixels.size(); ++next) {
            const int at = pixels[next];
            const int x = at % width;
            const int y = at / width;
            region.left = std::min(region.left, x);
            region.right = std::max(region.right, x);
            region.top = std::min(region.top, y);
            region.bottom = std::max(region.bottom, y);
            for (int dy = -1; dy <= 1; ++dy) {
                const int ny = y + dy;
                if (ny < 0 || ny >= height)
                    continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    if (nx < 0 || nx >= width)
                        continue;
                    const int neighbour = ny * width + nx;
                    if (mask[neighbour]) {
                        mask[neighbour] = 0;
                        pixels.push_back(neighbour);
                    }
                }
            }
        }
        region.pixels = int(pixels.size());
        if (each)
            each(region, pixels);
        found.push_back(region);
    }
    return found;
}

int difference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
        std::abs(qBlue(a) - qBlue(b))});
}

// Pixels on either side of a step in colour. A picture not in RGB32 is turned to it a band of
// rows at a time (with the row below each band): a whole copy of a large screen would cost as
// much memory again as the picture itself.
std::vector<uint8_t> edgeMask(const QImage& source)
{
    constexpr int band = 64;
    const int width = source.width();
    const int height = source.height();
    const bool asItIs = source.format() == QImage::Format_RGB32;
    std::vector<uint8_t> mask(size_t(width) * size_t(height), 0);
    for (int top = 0; top < height; top += band) {
        const int bottom = std::min(top + band, height);
        const QImage part = asItIs ? source
                                   : source.copy(0, top, width, std::min(bottom + 1, height) - top)
                                         .convertToFormat(QImage::Format_RGB32);
        const int first = asItIs ? 0 : top;
        const auto line
            = [&](int y) { return reinterpret_cast<const QRgb*>(part.constScanLine(y - first)); };
        for (int y = top; y < bottom; ++y) {
            const QRgb* row = line(y);
            const QRgb* below = y + 1 < height ? line(y + 1) : nullptr;
            uint8_t* here = mask.data() + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x) {
                if (x + 1 < width && difference(row[x], row[x + 1]) > edgeStep)
                    here[x] = here[x + 1] = 1;
                if (below && difference(row[x], below[x]) > edgeStep)
                    here[x] = here[x + width] = 1;
            }
        }
    }
    return mask;
}

// The share of a box's side along which the region's pixels run, within `sideBand` of it;
// the smallest of the four sides.
double sideCover(const Region& region, const std::vector<int>& pixels, int width)
{
    const int band = std::min({sideBand, region.width(), region.height()});
    std::vector<uint8_t> top(size_t(region.width())), bottom(size_t(region.width()));
    std::vector<uint8_t> left(size_t(region.height())), right(size_t(region.height()));
    for (const int at : pixels) {
        const int x = at % width;
        const int y = at / width;
        if (y - region.top < band)
            top[x - region.left] = 1;
        if (region.bottom - y < band)
            bottom[x - region.left] = 1;
        if (x - region.left < band)
            left[y - region.top] = 1;
        if (region.right - x < band)
            right[y - region.top] = 1;
    }
    const auto count = [](const std::vector<uint8_t>& side) {
        return double(std::count(side.begin(), side.end(), uint8_t(1)));
    };
    return std::min(std::min(count(top), count(bottom)) / region.width(),
        std::min(count(left), count(right)) / region.height());
}

QRectF normalised(double left, double top, double width, double height, QSizeF size)
{
    return QRectF(left / size.width(), 1.0 - (top + height) / size.height(), width / size.width(),
        height / size.height());
}

} // namespace imageshapes_detail

std::vector<QRectF> ImageShapes::rectangles(const QImage& source, const RectangleSettings& settings)
{
    using namespace imageshapes_detail;
    if (source.isNull() || settings.maxObservations <= 0)
        return {};
    const int width = source.width();
    const int height = source.height();
    const double minimumSide = std::max(2.0, settings.minimumSize * std::min(width, height));

    struct Found {
        Region region;
        double confidence;
    };
    std::vector<Found> shapes;
    regions(
        edgeMask(source), width, height, [&](const Region& region, const std::vector<int>& pixels) {
            const int shorter = std::min(region.width(), region.height());
            const int longer = std::max(region.width(), region.height());
            if (shorter < minimumSide || double(shorter) / longer < settings.minimumAspectRatio)
                return;
            // Four sides of edge need at least this many pixels.
            if (region.pixels < settings.minimumConfidence * (region.width() + region.height()))
                return;
            const double confidence = sideCover(region, pixels, width);
            if (confidence >= settings.minimumConfidence)
                shapes.push_back({region, confidence});
        });
    std::stable_sort(shapes.begin(), shapes.end(), [](const Found& a, const Found& b) {
        if (a.confidence != b.confidence)
            return a.confidence > b.confidence;
        return a.region.width() * a.region.height() > b.region.width() * b.region.height();
    });
    if (int(shapes.size()) > settings.maxObservations)
        shapes.resize(settings.maxObservations);

    std::vector<QRectF> boxes;
    boxes.reserve(shapes.size());
    for (const Found& shape : shapes) {
        const Region& r = shape.region;
        boxes.push_back(normalised(r.left, r.top, r.width(), r.height(), source.size()));
    }
    return boxes;
}

std::vector<QRectF> ImageShapes::salientObjects(const QImage& source)
{
    using namespace imageshapes_detail;
    if (source.isNull())
        return {};
    const double scale
        = std::max(1.0, double(std::max(source.width(), source.height())) / saliencyEdge);
    const QImage image = source
                             .scaled(QSize(std::max(1, int(source.width() / scale)),
                                         std::max(1, int(source.height() / scale))),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();

    // The background: the most common colour, counted in 5 bits per channel.
    std::vector<int> counts(1 << 15, 0);
    auto bin = [](QRgb c) { return (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3; };
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            ++counts[bin(row[x])];
    }
    const int mode = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
    const QRgb background
        = qRgb((mode >> 10 & 31) << 3 | 4, (mode >> 5 & 31) << 3 | 4, (mode & 31) << 3 | 4);

    // What stands out, grown by a pixel so that the parts of one object hold together.
    std::vector<uint8_t> standsOut(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (difference(row[x], background) <= saliencyStep)
                continue;
            for (int dy = std::max(0, y - 1); dy <= std::min(height - 1, y + 1); ++dy) {
                for (int dx = std::max(0, x - 1); dx <= std::min(width - 1, x + 1); ++dx)
                    standsOut[size_t(dy) * size_t(width) + dx] = 1;
            }
        }
    }

    std::vector<Region> found = regions(std::move(standsOut), width, height);
    const double smallest = 0.002 * width * height;
    found.erase(std::remove_if(found.begin(), found.end(),
                    [&](const Region& r) { return double(r.width()) * r.height() < smallest; }),
        found.end());
    std::stable_sort(found.begin(), found.end(), [](const Region& a, const Region& b) {
        return a.width() * a.height() > b.width() * b.height();
    });
    if (found.size() > size_t(maxSalientObjects))
        found.resize(maxSalientObjects);

    std::vector<QRectF> boxes;
    const QSizeF full = source.size();
    for (const Region& r : found) {
        const QRectF box
            = QRectF(r.left * scale, r.top * scale, r.width() * scale, r.height() * scale)
                  .intersected(QRectF(QPointF(0, 0), full));
        boxes.push_back(normalised(box.x(), box.y(), box.width(), box.height(), full));
    }
    return boxes;
}

} // namespace ombrel
