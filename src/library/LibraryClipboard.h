#pragma once

#include <QMimeData>
#include <QStringList>

#include <memory>

namespace ombrel {

// Puts library files on the clipboard: one picture or document goes on as its own bytes under
// its own type (a JPEG as JPEG), several files or a video as file links. Stands in until the
// app core's clipboard offers the same.
class LibraryClipboard {
public:
    // Answers whether the clipboard took the data.
    static bool put(const QStringList& files);
    // What `put` would place there; nothing when a single file cannot be read.
    static std::unique_ptr<QMimeData> mimeData(const QStringList& files);
};

} // namespace ombrel
