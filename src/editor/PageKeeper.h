#pragma once

#include "platform/FileProblem.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

class CapturePage;
class Markup;

// Keeps an editor's pages in the capture library: closing the editor is saving. Each page worth
// keeping is written as its finished picture at the page's library file (atomically, through
// the library's store) with its marks beside it (through the marks store). Main thread.
class PageKeeper {
public:
    struct Services {
        // The picture set on the chosen backdrop; none when the backdrop is off or gives
        // nothing, and the plain picture is kept. Called on a worker thread when closing.
        std::function<std::optional<QImage>(const QImage&)> backdrop;

        static Services standard();
    };

    // How closing went for the pages that could not be written into the library.
    struct Outcome {
        int failed = 0; // pages that could not be written
        int kept = 0; // of those, kept for the next start
        std::optional<FileProblem> problem; // why the first could not be written

        // What the user is told; empty when every page was written.
        QString message() const;
    };

    // Why the pages worth keeping could not be written where they go (their folders, and the
    // marks folder for marked pages), found before the editor closes; none when they can be.
    static std::optional<FileProblem> problemKeeping(
        const std::vector<std::shared_ptr<CapturePage>>& pages);
    // What the user is told when the editor stays open for that reason.
    static QString stayingOpen(const FileProblem& problem);

    // An included page with a mark, a non-blank comment or a crop, or a tile sheet. A page
    // reopened from the library whose marks were all cleared counts too: leaving its file alone
    // would bring the old marks back the next time it is opened.
    static bool isWorthKeeping(const CapturePage& page);
    // The PNG of the page's finished picture: the kept area with its comment strip, on the
    // backdrop when there is one. None when it cannot be made.
    static std::optional<QByteArray> finishedPicture(
        const Markup& markup, const Services& services);
    // Writes one page at its save file, then its marks; false when the picture was not written
    // (no marks are written then) or its marks were not, with the reason in `problem`.
    static bool keep(CapturePage& page, const Services& services, FileProblem* problem = nullptr);
    // The same with the page's finished picture already made.
    static bool write(CapturePage& page, const QByteArray& png, FileProblem* problem = nullptr);
    // Keeps every page worth keeping, in page order; returns how many could not be written.
    static int keepAll(
        const std::vector<std::shared_ptr<CapturePage>>& pages, const Services& services);
    // The same without holding up the main thread: the pages' file names are chosen and their
    // marks copied at once; the finished pictures are made and encoded on worker threads and
    // written one after another in page order, each with its marks after it. A page that
    // cannot be written is kept whole among the unsaved pictures, which the program offers
    // again at its next start. `done` runs on the main thread with how it went.
    static void keepAllInBackground(const std::vector<std::shared_ptr<CapturePage>>& pages,
        const Services& services, std::function<void(const Outcome&)> done);
    // Blocks until every page handed to keepAllInBackground is written; the program does so
    // on its way out.
    static void waitForWrites();
    // Whether pages are still being written.
    static bool isWriting();
};

} // namespace ombrel
