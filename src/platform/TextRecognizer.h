#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ombrel {

// Text recognition of a picture on this computer, with tesseract. A pass splits the picture into
// tiles along the blank rows between lines of text and the blank gutters between columns, and
// recognises the tiles side by side on a few worker threads of its own; each worker makes its
// tesseract engine once and keeps it while passes keep coming, and no recognition ever runs on
// the caller's thread. A worker left idle for a while ends, and its engine (the language models,
// some 9 MB) with it; the next pass, or `prepare`, makes them again. Only a pass a person waits
// on uses every worker; passes in the background use two.
class TextRecognizer {
public:
    enum class Level {
        fast, // the picture as it is
        accurate, // what the fast level reads unsurely: small text enlarged first, lines
                  // read both ways
    };

    // One recognised line: its text (words joined by single spaces), how sure the recogniser
    // is, and the box of every character of the text in picture pixels (an empty box for the
    // spaces it put between words).
    struct Observation {
        QString text;
        float confidence = 0; // 0 to 1
        std::vector<QRect> characterBoxes; // one per UTF-16 unit of `text`
    };

    struct Request {
        Level level = Level::fast;
        // Off: the recogniser's word lists are not used to correct what it reads, so codes,
        // numbers and names come out as written.
        bool languageCorrection = false;
        // Tesseract language codes; those without an installed model are left out.
        QStringList languages {QStringLiteral("eng")};
        // Asked from the workers before each tile and while tesseract reads one; once it says
        // yes, the pass ends early with nothing. Must be safe to call from any thread.
        std::function<bool()> stopped;
        // Given each tile's lines as soon as that tile and every tile before it in reading order
        // are read, on the calling thread, so a person can be answered before the whole picture
        // is read. A pass that is stopped gives nothing more.
        std::function<void(const std::vector<Observation>& lines)> delivered;
    };

    // The lines of the picture in reading order of its tiles (top to bottom, left to right).
    // Blocks the calling thread for the length of the pass. Nothing when no language model can
    // be loaded, the picture is empty or the pass was stopped.
    static std::optional<std::vector<Observation>> perform(
        const QImage& image, const Request& request);

    // The parts of a greyscale picture that are recognised apart: bands cut through blank
    // rows, each cut through blank gutters; blank parts are left out. Exposed for tests.
    static std::vector<QRect> tiles(const QImage& grey, int preferredBandHeight);

    // Makes the workers' engines for passes like `request` ahead of them, on the workers, without
    // blocking: a pass that follows soon finds its engines made. Does nothing for engines that
    // are there.
    static void prepare(const Request& request);

    // How many workers recognise tiles side by side while a person waits on a pass.
    static int workerCount();
    // How many while nobody waits: passes in the background, such as the reading of captured
    // pages for search, hold fewer engines and take longer.
    static int backgroundWorkerCount();

    // A person waits on a pass, such as the text a command copies: while any of these lives,
    // every worker recognises; once the last goes, the workers beyond the background ones end
    // as soon as they are between tiles, and their engines with them. Main thread or any.
    class Waiting {
    public:
        Waiting();
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

    private:
        bool m_counted = false;
    };

    // How many engines the workers hold now, are making or are about to make.
    static int enginesAlive();

    // How long an idle worker keeps its engine before it ends: ten seconds unless changed.
    static void keepEnginesFor(int milliseconds);

    // The folder tesseract's language models are read from.
    static QString modelFolder();

    // How many tiles passes have recognised so far at the level: a careful pass reads a tile at
    // the fast level first, or takes the reading a quick pass of the same picture made, and
    // reads it again at the accurate level only when tesseract was unsure of it. Exposed for
    // tests.
    static std::uint64_t tilesRead(Level level);

    // How many of tesseract's parallel regions so far ran straight on a recognition worker,
    // instead of making a team of threads for each. Exposed for tests.
    static std::uint64_t regionsRunOnWorkers();
};

} // namespace ombrel
