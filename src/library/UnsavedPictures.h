#pragma once

#include "library/MarkStore.h"
#include "platform/FileProblem.h"

#include <QImage>
#include <QString>

#include <vector>

namespace ombrel {

class Markup;

// Editor pages that could not be written into the library, kept in a private folder of ours
// until the program offers them again at its next start: nothing a user marked is lost when
// the library cannot take it. Each is kept whole, as its unmarked picture and its marks.
// Any thread.
class UnsavedPictures {
public:
    struct Kept {
        QImage image; // the unmarked picture
        MarkStore::Saved saved;
        // The library file it was to be written over (a library picture reopened); empty for a
        // picture that was never in the library.
        QString file;
    };

    // "$XDG_DATA_HOME/ombrel-capture/unsaved", readable by this user alone.
    static QString folder();
    // Keeps `markup`, meant for the library file `file`; false when it could not be kept, with
    // the reason in `problem`.
    static bool keep(const Markup& markup, const QString& file, FileProblem* problem = nullptr);
    // Every kept picture, oldest first, taken out of the folder; one that cannot be read stays
    // there.
    static std::vector<Kept> takeAll();
};

} // namespace ombrel
