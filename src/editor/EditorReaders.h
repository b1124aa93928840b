#pragma once

#include "reading/AccessibilityReader.h"
#include "reading/ScreenElement.h"
#include "reading/TextFinder.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace ombrel {

// What the editor asks of screen reading, one record of calls so the editor never depends on how
// a reader works and tests put fakes with controllable delays in their place. Every call may
// block for seconds and is made on a worker thread (ReadingPools), never on the main thread, so
// each must be safe to call from several threads at once.
struct EditorReaders {
    using Lines = std::vector<TextFinder::Line>;
    using Elements = std::vector<ScreenElement>;

    // The picture's text lines; careful reads slowly and better. Once `stopped` says yes the
    // reading may end early with what it has (nothing, for the real recogniser). A reader may
    // hand lines to `delivered` (when given) part by part in reading order while it reads.
    std::function<Lines(const QImage& picture, bool careful, const TextFinder::Stopped& stopped,
        const TextFinder::Delivered& delivered)>
        readText;
    // Gets text reading ready for a picture that will be read soon, without blocking; called on
    // the main thread.
    std::function<void()> prepareText;
    // A person waits on text reading now: it reads with everything it has until the returned
    // holder goes, and in the background with less. Called on the main thread.
    std::function<std::shared_ptr<void>()> waitOnText;
    // The captured application's elements that lie in the captured screen, in picture pixels.
    std::function<Elements(const AccessibilityReader::Source& source, QSizeF imageSize)>
        accessibilityElements;
    // Elements found in the picture itself, helped by its text lines.
    std::function<Elements(const QImage& picture, const Lines& lines)> visualElements;
    // The list without later elements that nearly repeat an earlier one.
    std::function<Elements(Elements elements)> merged;
    // The web page addresses of the browser windows the capture covers.
    std::function<QStringList(const AccessibilityReader::Source& source)> pageAddresses;
    // The browser in the captured area, if any.
    std::function<std::optional<qint32>(const AccessibilityReader::Source& source)> browserProcess;
    // That browser's front page address, asked of the browser itself.
    std::function<std::optional<QString>(qint32 processID)> askedAddress;

    // The program's screen reading: text recognition, the captured app's accessibility tree,
    // elements found in the picture, and page addresses from the browser.
    static EditorReaders standard();
    // Readers that find nothing, where screen reading cannot run; the merge keeps the list as it
    // is.
    static EditorReaders unavailable();
    // The same record with every empty call replaced by the unavailable one.
    EditorReaders completed() const;
};

// The two worker pools of background reading: the quick pool for what the user waits on (the
// quick text pass, the accessibility walk, the first elements) with up to one thread fewer than
// the cores, and the careful pool of two low-priority threads for the careful pass and the
// refined elements, which must never hold the quick work up.
class ReadingPools {
public:
    static QThreadPool* quick();
    static QThreadPool* careful();
    // The thread counts for a number of cores.
    static int quickThreads(int cores);
    static constexpr int carefulThreads = 2;
};

} // namespace ombrel
