#pragma once

namespace ombrel {

// The check for a crash on the last run. Not available yet.
class CrashCheck {
public:
    static void run() { }
};

} // namespace ombrel
