#pragma once

#include <QString>

#include <optional>

namespace ombrel {

// A file that shows under its name only once it is whole. It is written under a hidden
// temporary name in the same folder (".<name>-<random>.part": the library, the Recent panel and
// file managers pass over names that start with a dot), made with the mode the user's new files
// get (0666 less the umask), and renamed over its name when complete. Anyone who looks, a
// player, a file manager, another program reading the folder, sees either nothing or the whole
// file; a crash leaves at most a hidden leftover, never a broken file under the real name.
//
//     WholeFile file(destination);
//     if (!file.open(&error)) ...
//     write everything to file.temporaryPath() ...
//     if (auto problem = file.commit()) ...
//
// A file that is never committed is removed when its WholeFile goes. Used from any one thread
// at a time.
class WholeFile {
public:
    explicit WholeFile(QString path);
    ~WholeFile();
    WholeFile(WholeFile&& other) noexcept;
    WholeFile& operator=(WholeFile&&) = delete;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Makes the hidden temporary file beside `path`, empty and created exclusively (nothing
    // already there is reused, a link included). The folder must exist. False, with the reason
    // in `error`, when it cannot be made.
    bool open(QString* error = nullptr);

    // The name the file gets when it is whole.
    QString path() const { return m_path; }
    // Where to write it; empty until `open` succeeds, and again after `commit` or `discard`.
    QString temporaryPath() const { return m_temporary; }

    // Gives the written file the user's usual mode and renames it to `path`, in one step that
    // replaces whatever has the name (a name reserved by an empty file, say). Nothing on
    // success; otherwise the reason, and the temporary file is removed.
    std::optional<QString> commit();
    // Removes the temporary file, if any.
    void discard();

    // The mode the user's new files get: 0666 less this process's umask.
    static unsigned usualMode();

    // Puts the finished file `source` (written elsewhere, in a private folder say) at
    // `destination` with the user's usual mode: renamed there when both are on one file system,
    // which shows it whole at once; otherwise copied under a hidden name beside `destination`,
    // renamed when complete, and `source` removed. Nothing on success, else the reason, and
    // `source` is then where it was.
    static std::optional<QString> moveInto(const QString& source, const QString& destination);

    // Whether `name` (a file name, no folder) is a temporary name of this class: a leftover when
    // no one is writing it.
    static bool isTemporaryName(const QString& name);

private:
    QString m_path;
    QString m_temporary;
};

} // namespace ombrel
