#pragma once

#include <QString>

namespace ombrel {

// Writes a crash report when the program dies of a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP). The handler runs on its own stack (sigaltstack), so a stack overflow
// is reported too, and calls only async-signal-safe functions: everything it writes is prepared
// at install time or formatted by hand into fixed buffers and written with write().
//
// The report, "OmbrelCapture-<seconds>-<pid>.ips" in `folder`, is two JSON objects on separate
// lines: a header ("app_version", "build_version", "os_version") and a body ("cpuType",
// "exception" with "type" and "signal", "termination" with "indicator", "threads" with the
// crashed thread's frames, "usedImages"). Only frames inside this program's own code are kept,
// as offsets into it, so a report holds no paths, window titles or anything the user typed.
// After writing, the signal is raised again with the default action, so the process still ends
// as it would have.
class CrashHandler {
public:
    // Installs the handler, writing into `folder` (made private when missing). The texts are
    // copied now. Installing again replaces them. False when the folder can't be made.
    static bool install(const QString& folder, const QString& appVersion,
        const QString& buildVersion, const QString& osVersion, const QString& cpuType);
    // The folder of the user's private state where reports go:
    // "$XDG_STATE_HOME/ombrel-capture/crashes", "~/.local/state/..." without one.
    static QString defaultFolder();
    // The image name reports give this program's own code.
    static constexpr const char* imageName = "OmbrelCapture";
    static constexpr int mostFrames = 30;
};

} // namespace ombrel
