#pragma once

#include <QString>

#include <optional>

namespace ombrel {

// Unpacking an update archive (zip, or tar in any common compression) into a work folder, with
// every entry checked before anything is written: no absolute names, no "..", no link whose
// target leaves the folder (by its name, and followed through the links already unpacked, and
// once more when all are), no hard links, devices, pipes or sockets, nothing written through a
// link, and bounded sizes. One bad entry refuses the whole archive.
namespace UpdateArchive {

inline constexpr qint64 largestUnpacked = qint64(2) * 1024 * 1024 * 1024;
inline constexpr int mostEntries = 100000;

// Unpacks `archive` into the existing, empty folder `folder`. Absent on success; otherwise why
// it was refused (the folder may then hold part of the archive: the caller removes it).
std::optional<QString> extract(const QString& archive, const QString& folder);

// Whether `name`, an entry's name inside the archive, stays inside the folder: relative, with
// no ".." part. Empty parts and "." are allowed.
bool isSafeName(const QString& name);

// Whether a link at `name` with target `target` points inside the folder, read by name alone
// (as if no other entry were a link).
bool isSafeLink(const QString& name, const QString& target);

} // namespace UpdateArchive

} // namespace ombrel
