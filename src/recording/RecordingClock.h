#pragma once

#include <QString>

namespace ombrel {

// The recording clock's text, shown under the floating buttons and in the tray while a
// recording runs, and by the video editor's time label.
class RecordingClock {
public:
    // Whole seconds (truncated, at least 0) as "mm:ss" below an hour and "h:mm:ss" from one
    // hour on: 59.9 gives "00:59", 3600 gives "1:00:00".
    static QString formatTime(double seconds);
};

} // namespace ombrel
