#pragma once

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

    static inline const QString couldNotSave = QStringLiteral(
        "Couldn't save the picture. Your disk may be full. Free up some space, then try again.");

    // An included page with a mark, a non-blank comment or a crop, or a tile sheet. A page
    // reopened from the library whose marks were all cleared counts too: leaving its file alone
    // would bring the old marks back the next time it is opened.
    static bool isWorthKeeping(const CapturePage& page);
    // The PNG of the page's finished picture: the kept area with its comment strip, on the
    // backdrop when there is one. None when it cannot be made.
    static std::optional<QByteArray> finishedPicture(
        const Markup& markup, const Services& services);
    // Writes one page at its save file, then its marks; false when the picture was not written
    // (no marks are written then).
    static bool keep(CapturePage& page, const Services& services);
    // The same with the page's finished picture already made.
    static bool write(CapturePage& page, const QByteArray& png);
    // Keeps every page worth keeping, in page order; returns how many could not be written.
    static int keepAll(
        const std::vector<std::shared_ptr<CapturePage>>& pages, const Services& services);
    // The same without holding up the main thread: the pages' file names are chosen and their
    // marks copied at once; the finished pictures are made and encoded on worker threads and
    // written one after another in page order, each with its marks after it. `done` runs on
    // the main thread with how many pages could not be written.
    static void keepAllInBackground(const std::vector<std::shared_ptr<CapturePage>>& pages,
        const Services& services, std::function<void(int failed)> done);
    // Blocks until every page handed to keepAllInBackground is written; the program does so
    // on its way out.
    static void waitForWrites();
    // Whether pages are still being written.
    static bool isWriting();
};

} // namespace ombrel
