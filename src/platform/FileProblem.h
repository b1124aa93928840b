#pragma once

#include <QFileDevice>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace ombrel {

// Why a file could not be written where it should go, told so that a person can put it right.
struct FileProblem {
    enum class Cause {
        notWritable, // the folder may not be written in, or lies on a read-only disk
        notAFolder, // a file stands where a folder should be
        diskFull, // no room is left, or the user's share of the disk is used up
        other,
    };
    Cause cause = Cause::other;
    // The folder that refused, or the file standing where a folder should be.
    QString path;
    // The system's own words, for `other`.
    QString detail;

    bool operator==(const FileProblem&) const = default;

    // What a failed call's error number says of `path`.
    static FileProblem fromError(int error, const QString& path);
    // Makes `folder` and the folders above it where they are missing, and checks that a new file
    // can be made in it with at least `room` bytes free on its disk; none when one can.
    static std::optional<FileProblem> checkFolder(const QString& folder, qint64 room = 0);
    // Why writing `bytes` through `file` into `folder` failed: its error, else what checking the
    // folder finds.
    static FileProblem ofFailedWrite(const QFileDevice& file, const QString& folder, qint64 bytes);
    // A path as a person reads it, the home folder as "~".
    static QString shown(const QString& path);
};

} // namespace ombrel
