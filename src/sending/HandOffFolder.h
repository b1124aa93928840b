#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace ombrel {

// The private folder through which copies of pictures go to the sibling chat app. It is opened
// without following symbolic links and used only when it is a real folder of this user that
// nobody else can enter; each hand-off gets a subfolder of its own with an unguessable name,
// created exclusively, holding copies only the user can read. Clean-up removes only this
// program's own hand-offs, never anything else found there.
class HandOffFolder {
public:
    static constexpr const char* folderName = "Ombrel Capture to Tarnel";
    // Hand-offs older than this are removed at the next one.
    static constexpr qint64 keepSeconds = 86400;

    // In the user's runtime folder when that is theirs alone, else in their cache folder.
    static QString defaultPath();
    // Opens the folder at `path`, creating it (mode 0700) when missing and narrowing a folder of
    // ours that others could enter. Nothing when the path is a symbolic link or not a folder,
    // belongs to someone else, or cannot be made private.
    static std::optional<HandOffFolder> open(const QString& path);

    HandOffFolder(HandOffFolder&& other) noexcept;
    HandOffFolder& operator=(HandOffFolder&&) = delete;
    HandOffFolder(const HandOffFolder&) = delete;
    ~HandOffFolder();

    QString path() const { return m_path; }
    // Removes this program's hand-offs last changed before `cutoff` (seconds since 1970);
    // answers how many went.
    int removeOlderThan(qint64 cutoff);
    // A new hand-off subfolder (mode 0700); its name, or nothing.
    std::optional<QString> makeHandOff();
    // Copies `source` into the hand-off under the source's own file name, readable by the user
    // only; never replaces a file. The copy's path, or nothing.
    std::optional<QString> copyInto(const QString& handOff, const QString& source);
    // Removes a hand-off with everything in it.
    void removeHandOff(const QString& handOff);
    // Whether `name` is the name of one of our hand-offs.
    static bool isHandOffName(const QString& name);

    // The link that hands one copy to the sibling chat app.
    static QUrl link(const QString& copyPath);

private:
    HandOffFolder(int fd, QString path);

    int m_fd = -1;
    QString m_path;
};

} // namespace ombrel
