#pragma once

#include <QDir>
#include <QString>

namespace ombrel {

// Recordings' temporary files. Not available yet: nothing is recovered.
class RecordingFiles {
public:
    // Moves recordings left in `folder` by an earlier run into the library; returns how many.
    static int recoverStranded(const QString& folder = QDir::tempPath());
};

} // namespace ombrel
