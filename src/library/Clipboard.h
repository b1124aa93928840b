#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QStringList>

#include <memory>

namespace ombrel {

// Puts pictures and files on the desktop's clipboard for the editor's Copy, the Recent panel,
// pinned pictures and the video editor. Each put clears what was there first. The clipboard
// stays this program's for as long as it runs, whatever window put the data there.
namespace Clipboard {

// One picture as PNG bytes, so chat apps paste the picture itself rather than a file.
bool put(const QByteArray& png);
// One file that is not a video goes on as its own bytes under the type its content says (a
// JPEG as JPEG, never offered as PNG); several files, or a video, go on as file links. False
// when the clipboard did not take them, or a single file could not be read.
bool put(const QStringList& files);
// What `put(files)` would place there; none when a single file cannot be read.
std::unique_ptr<QMimeData> mimeData(const QStringList& files);

} // namespace Clipboard

} // namespace ombrel
