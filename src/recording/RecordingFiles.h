#pragma once

#include <QString>

#include <optional>

namespace ombrel {

// The temporary movies a recording is written to before it is filed into the library, and the
// filing, at launch, of those an earlier run left behind (it quit, crashed, or could not move
// the file). They live in a folder of the program's own that only this user may enter, never in
// a shared temporary folder where another user could plant or read them.
class RecordingFiles {
public:
    // The start of every temporary recording's name; the rest is a new UUID and ".mp4".
    static inline const QString prefix = QStringLiteral("ombrel-recording-");

    // "recordings" in the program's folder of the user's cache ("~/.cache/ombrel-capture"): on
    // disk rather than in the runtime folder, which is small, kept in memory and emptied at
    // logout, so a long recording fits and one left by a crash is still there at the next start.
    static QString folder();

    // `folder` with a new temporary recording name ("ombrel-recording-<UUID>.mp4", the UUID in
    // upper case). Nothing is made on disk.
    static QString newTemporaryFile(const QString& folder = RecordingFiles::folder());

    // The start of the name of a zoomed movie being rendered from a recording, in `folder`; one
    // left by a crash is half written and is removed at the next start, never filed.
    static inline const QString zoomPrefix = QStringLiteral("ombrel-zoom-");

    // Makes `folder` private (0700) and a new, empty temporary recording in it, readable and
    // writable by this user alone (0600), created exclusively so no file or link already there is
    // reused. Its path, or nothing when the folder or the file cannot be made.
    static std::optional<QString> createTemporaryFile(
        const QString& folder = RecordingFiles::folder());

    // Files every stranded recording found directly in `folder` into the library and returns how
    // many were filed; only while this process holds the single-instance lock (another running
    // copy may be writing one), else nothing is touched. A recording is written in fragments
    // that survive a crash: what can be read of it, up to where it was cut off, is made into a
    // whole movie that plays, which appears in the library under its name only once complete,
    // and the stranded file goes. One from which not a single picture can be read is removed
    // (it can never play), as is one known to be empty and what a finish cut short left (a
    // zoomed movie half rendered, a hidden half-made copy); one whose size cannot be read, or
    // whose movie could not be written (a full disk), is left for the next start; links,
    // anything but a plain file, and files of other users are left alone. Never fails.
    static int recoverStranded(const QString& folder = RecordingFiles::folder());

    // What recovery does with one entry of the folder, from what could be learnt of it.
    enum class Recovery { file, remove, leave };
    struct Entry {
        QString name;
        std::optional<qint64> size; // none: it could not be read
        bool plainFile = false; // a regular file itself, not a link, folder or device
        bool ours = false; // owned by this user
    };
    static Recovery recoveryOf(const Entry& entry);
};

} // namespace ombrel
