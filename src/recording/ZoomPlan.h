#pragma once

namespace ombrel {

// The camera path of a zoomed demo movie. The recorder collects its inputs while recording.
struct ZoomPlan {
    // One left-button press: seconds since the recording started, and where, from 0 to 1 across
    // the recorded area (x from the left, y from the top).
    struct Click {
        double time = 0;
        double x = 0;
        double y = 0;
    };
    // One sampled pointer position, in the same units as a click.
    struct PointerSample {
        double time = 0;
        double x = 0;
        double y = 0;
    };
};

} // namespace ombrel
