#include "recording/RecordingFiles.h"

namespace ombrel {

int RecordingFiles::recoverStranded(const QString&)
{
    return 0;
}

} // namespace ombrel
