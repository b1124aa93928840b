#pragma once

#include "reading/ScreenElement.h"
#include "reading/TextFinder.h"

#include <QRectF>

#include <functional>
#include <vector>

class QImage;

namespace ombrel {

// Finds screen elements in a picture itself, for pages whose application told nothing through
// the accessibility interface: its recognised lines become texts, detected rectangles become
// buttons, sections or images by the text inside them, and salient objects without text become
// images. Blocks while it looks at the pixels; any thread; keeps no state.
class VisualReader {
public:
    // What looks at the pixels. Both give boxes normalised to the picture (0 to 1, origin at
    // the bottom-left corner), in their own order.
    struct Detectors {
        std::function<std::vector<QRectF>(const QImage&)> rectangles;
        std::function<std::vector<QRectF>(const QImage&)> salientObjects;
        // The program's own detectors on the picture's pixels.
        static Detectors standard();
    };

    // The elements of the picture in picture pixels: rectangles first, then salient objects,
    // then the texts of `lines`.
    static std::vector<ScreenElement> elements(
        const QImage& image, const std::vector<TextFinder::Line>& lines);
    static std::vector<ScreenElement> elements(const QImage& image,
        const std::vector<TextFinder::Line>& lines, const Detectors& detectors);

    // Size rules, in picture pixels.
    static constexpr double minRectangleWidth = 40;
    static constexpr double minRectangleHeight = 20;
    static constexpr double minObjectSide = 40;
    // A rectangle is searched for text within this margin around it.
    static constexpr double textMargin = 6;
    // The longest text a button can carry, and its height as a share of the picture's.
    static constexpr int maxButtonText = 30;
    static constexpr double maxButtonHeight = 0.12;
    static constexpr double maxObjectArea = 0.8;
};

} // namespace ombrel
