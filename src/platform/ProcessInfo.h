#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace ombrel {

// What the process table (procfs) tells of another running program. Every read answers
// nothing or empty when the process is gone or keeps the information private.
class ProcessInfo {
public:
    // When the process started, in clock ticks since boot: a process number may be reused, a
    // process number with its start time names one process.
    static std::optional<qint64> startTime(qint64 processID);
    // The Flatpak application id of a sandboxed process, else empty.
    static QString flatpakID(qint64 processID);
    // The desktop entry the process was launched from ("org.example.Chat"), else empty.
    static QString desktopID(qint64 processID);
    // The process's short command name.
    static QString command(qint64 processID);
    // The file name of the program the process runs, as it was started (argv[0] without its
    // folder); empty when it cannot be read.
    static QString programName(qint64 processID);
    // The processes of this user, as the process table lists them now.
    static std::vector<qint64> userProcesses();
};

} // namespace ombrel
