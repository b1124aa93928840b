#pragma once

#include "editor/EditorReaders.h"
#include "library/MarkStore.h"
#include "reading/AccessibilityReader.h"

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class CanvasView;

// One page of an editor set: a captured screen, a pasted or opened picture, or a tile sheet,
// with the canvas that edits its marks, the library file it is saved to, where it was captured
// and its background reading. Main thread only; the reading runs on ReadingPools and comes back
// to the main thread before it touches the page.
class CapturePage : public std::enable_shared_from_this<CapturePage> {
public:
    using Lines = EditorReaders::Lines;
    using Elements = EditorReaders::Elements;

    // What a page asks of the rest of the program.
    struct Services {
        std::shared_ptr<const EditorReaders> readers;
        // A fresh library file for a page: a "Crop" name when cropped, else an "Image" name.
        std::function<QString(bool cropped)> newFileURL;

        // The library's names and the program's screen reading.
        static Services standard();
    };

    CapturePage(
        const QImage& image, std::optional<AccessibilityReader::Source> source, Services services);
    ~CapturePage();
    CapturePage(const CapturePage&) = delete;
    CapturePage& operator=(const CapturePage&) = delete;

    // The page's canvas; it owns the page's Markup.
    CanvasView& canvas() const;

    // The library file this page is (or will be) saved to.
    std::optional<QString> savedURL;
    const std::optional<AccessibilityReader::Source> source;
    // Whether the page goes out when the set is sent, saved or closed.
    bool isIncluded = true;
    // For a tile sheet: the page its tiles were cut from.
    std::shared_ptr<CapturePage> tilesSource;
    // Whether reading also looks for screen elements (not for tile sheets).
    bool readsElements = true;

    std::optional<QFuture<Lines>> quickReading;
    // The quick reading's lines as the reader hands them over while it reads, part by part in
    // reading order, one result per part; finished just before the quick reading is. A reader
    // that hands nothing over leaves it without results.
    std::optional<QFuture<Lines>> quickParts;
    std::optional<QFuture<Lines>> carefulReading;
    // First the elements from the quick pass; once refined, a finished future of the refined
    // list.
    std::optional<QFuture<Elements>> elementsReady;

    // Puts stored marks back into the canvas and remembers the file they belong to, when one is
    // given.
    void restore(const MarkStore::Saved& saved, const QString& url);
    // The file the page is saved to; chosen (and remembered) on first use, so every save of the
    // page replaces the same file.
    QString saveURL();
    // Starts the background reading once; later calls do nothing. The quick text pass and the
    // accessibility walk start at once; the careful pass waits for the quick one and then runs
    // on the low-priority pool.
    void startReading();
    // A person waits on the page's reading: it reads with everything it has until the holder
    // goes.
    std::shared_ptr<void> waitOnReading() const { return m_services.readers->waitOnText(); }
    // Stops the reading that has not finished: the recogniser ends between words, later steps
    // do not start, and their futures are dropped so that the next startReading begins afresh.
    // Finished reading is kept.
    void stopReading();

    // Whether the page belongs to its editor's set right now. A page leaving its set stops its
    // reading; coming back catches up on elements read before it left and restarts what was
    // stopped.
    bool isInSet() const { return m_inSet; }
    // Called by the pages model.
    void setInSet(bool inSet);

private:
    Services m_services;
    QPointer<CanvasView> m_canvas;
    bool m_inSet = false;

public:
    // One start of the reading: whether it was stopped, and whether the refined elements came.
    struct ReadingRun {
        std::atomic<bool> stopped {false};
        std::atomic<bool> refined {false};
    };

private:
    std::shared_ptr<ReadingRun> m_run;
    bool m_readingStopped = false;
};

} // namespace ombrel
