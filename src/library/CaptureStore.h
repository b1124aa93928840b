#pragma once

#include "platform/FileProblem.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ombrel {

// The only owner of the capture library on disk: the root folder, its day folders, versioned
// file names, adoption of outside files, listing, search, trash and restore. Every writer of
// pictures and videos goes through it; after each change it posts "CaptureStoreDidChange".
//
// Files are named by absolute local paths. Everything runs on the caller's thread; the naming
// step (`newFileURL`, `newRecordingURL`, `nextVersion`) may be called from any thread and never
// hands out one path twice in a process.
class CaptureStore {
public:
    enum class FileKind { video, image, crop };

    // The kind word ("Video", "Image", "Crop") and the reverse, which accepts exactly those.
    static QString rawValue(FileKind kind);
    static std::optional<FileKind> fileKind(const QString& rawValue);
    static QString fileExtension(FileKind kind);

    // The in-process notice posted after every change to the library.
    static inline const QString didChange = QStringLiteral("CaptureStoreDidChange");
    // The most files the Recent panel shows without a search.
    static constexpr int panelLimit = 60;

    // The library root: "Ombrel Capture" in the user's pictures folder unless set. Every
    // operation reads it when it runs. An empty path goes back to the default.
    static QString folder();
    static void setFolder(const QString& path);

    // Naming.
    static QString baseName(FileKind kind, const QDateTime& date);
    static QString dateFolderName(const QDateTime& date);

    // New paths. None writes a file; each creates the folder and reserves the path it returns.
    static QString newFileURL(bool cropped);
    static QString newRecordingURL();
    // Next free version of `baseName` with `extension` in today's day folder.
    static QString nextVersion(const QString& baseName, const QString& extension);
    // Next free version beside a library file, with its base name less any "_V<n>" suffix.
    static QString nextVersion(const QString& after);
    // Gives back a path handed out above whose file was never made (a save that failed), so
    // the next one asked for gets it again. A path with a file is kept.
    static void releaseName(const QString& path);
    // Hands out `path` itself when nothing has it and it was not handed out before; false
    // otherwise.
    static bool claimName(const QString& path);

    // Writing and changes.
    // Writes `data` atomically at `path`, making its folder; posts the change on success. When
    // it fails, `problem` (when given) says why.
    static bool save(const QByteArray& data, const QString& path, FileProblem* problem = nullptr);
    // What the user is told when a picture could not be saved: the cause, in a sentence.
    static QString couldNotSave(const FileProblem& problem);
    // Moves a file from anywhere into today's day folder under its own name, or its name with
    // " 2", " 3" ... added. Returns the new path, or nothing (with the reason in `error`) when
    // the folder cannot be made or the move fails; the file then stays where it was.
    static std::optional<QString> adopt(const QString& path, QString* error = nullptr);
    // Moves loose library files of the root into the day folders of their modification days.
    static int sortIntoDateFolders();
    static void noteChange();

    // Reading.
    // Dates are given in UTC: comparing and sorting them never consults the time zone.
    struct Item {
        QString path;
        QDateTime modified;
        bool operator==(const Item&) const = default;
    };
    // Every library file under the root with its modification date, newest first.
    static std::vector<Item> listing();
    static QStringList all();
    static QStringList recent();
    // The file's content modification date; `distantPast()` when it cannot be read.
    static QDateTime modified(const QString& path);
    static QDateTime distantPast();
    static QStringList older(int thanDays, const QDateTime& now);
    // Those of `in` (of `all()` when not given) whose file name, kind words, day title,
    // date and marks words hold every word of `query`.
    static QStringList search(
        const QString& query, const std::optional<QStringList>& in, const QDateTime& now);
    // The same over listed items whose dates were just read, which saves reading them again.
    // `withinRound`: marks files looked at since the search index's last round began are not
    // looked at again (see LibrarySearchIndex::startRound).
    static std::vector<Item> search(const QString& query, const std::vector<Item>& in,
        const QDateTime& now, bool withinRound = false);
    // A video is a movie file the library lists: "mp4", "mov" or "m4v", in any letter case;
    // it opens in the video editor.
    static bool isVideo(const QString& path);
    static bool isLibraryFile(const QString& path);

    // Trash (the freedesktop trash).
    // Returns the item's path in the trash, or nothing when it could not be moved.
    static std::optional<QString> moveToTrash(const QString& path);
    // Moves each file to the trash, carrying on past failures; returns those that failed.
    static QStringList trash(const QStringList& paths);
    // Puts a trashed item back at its former path; never overwrites anything there.
    static bool restore(const QString& trashed, const QString& to);
    static QStringList clearAll();

    // Forgets the paths handed out so far; for tests that simulate a new process.
    static void forgetPromisedNamesForTesting();
};

} // namespace ombrel
