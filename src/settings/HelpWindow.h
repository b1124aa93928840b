#pragma once

namespace ombrel {

// The help window. Not available yet.
class HelpWindow {
public:
    static void present() { }
    static void presentOnFirstLaunch() { }
};

} // namespace ombrel
