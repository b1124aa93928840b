#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace ombrel {

class WholeFile;

// A file being made in the library beside a video (a saved version, a GIF). Its name is the
// library's, held for this process while the file is written; the file is written under a
// hidden name beside it and shows under its name only once whole, with the user's usual mode.
// Dropped unfinished, the hidden file is removed and the name given back, so a save that
// failed takes no number. Made on one thread and finished or dropped on any one thread.
class NewLibraryFile {
public:
    // The next free version beside `after` ("clip_V2.mp4" after "clip_V1.mp4"). Nothing, with
    // the reason in `error`, when its folder can't be written.
    static std::unique_ptr<NewLibraryFile> version(const QString& after, QString* error);
    // `wanted` itself when it is free, else its next free version.
    static std::unique_ptr<NewLibraryFile> named(const QString& wanted, QString* error);
    ~NewLibraryFile();
    NewLibraryFile(const NewLibraryFile&) = delete;
    NewLibraryFile& operator=(const NewLibraryFile&) = delete;

    // The name it shows under once finished.
    QString path() const { return m_path; }
    // Where to write it meanwhile.
    QString writingPath() const;
    // Shows the written file under its name. Nothing on success, else the reason (and the file
    // is gone).
    std::optional<QString> finish();
    // Gives up: the unfinished file is removed and the name given back (as when it goes).
    void drop();

private:
    explicit NewLibraryFile(QString path);
    static std::unique_ptr<NewLibraryFile> open(const QString& path, QString* error);

    QString m_path;
    std::unique_ptr<WholeFile> m_file;
    bool m_finished = false;
};

} // namespace ombrel
