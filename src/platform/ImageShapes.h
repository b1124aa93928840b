#pragma once

#include <QRectF>

#include <vector>

class QImage;

namespace ombrel {

// Shapes found in a picture by looking at its pixels alone: outlined or filled rectangles (the
// buttons, fields and panels of a screenshot) and salient objects (regions that stand out from
// the background). Boxes are normalised as image analysis gives them: 0 to 1 across the
// picture, origin at the bottom-left corner. Pure and without state; any thread.
namespace ImageShapes {

struct RectangleSettings {
    int maxObservations = 40;
    // The least length of a side, as a fraction of the picture's smaller side.
    double minimumSize = 0.02;
    // The least ratio of the shorter side to the longer.
    double minimumAspectRatio = 0.08;
    // The least share of each side that a found edge must run along (0 to 1).
    double minimumConfidence = 0.5;
};

// Rectangles whose four sides show as edges in the picture, surest first. Only upright ones are
// looked for: screen pictures are never turned, so every corner is a right angle.
std::vector<QRectF> rectangles(const QImage& image, const RectangleSettings& settings = {});

// Regions that stand apart from the picture's background colour, largest first.
std::vector<QRectF> salientObjects(const QImage& image);

} // namespace ImageShapes

} // namespace ombrel
