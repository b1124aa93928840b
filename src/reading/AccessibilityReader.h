#pragma once

#include <QRectF>

namespace ombrel {

// Reads other applications' controls for a captured picture. For now only the capture source is
// declared; the reader itself comes with screen reading.
class AccessibilityReader {
public:
    // The application whose screen or window was captured and the captured frame, in top-left
    // global screen coordinates.
    struct Source {
        qint32 processID = 0;
        QRectF screenFrame;
        bool operator==(const Source&) const = default;
    };
};

} // namespace ombrel
