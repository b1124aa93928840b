#pragma once

#include <QImage>

#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

// Turns the frames of one scrolling window (or one part of it) into a single tall picture. Each
// frame is reduced to a grey signature of 64 bytes per row; the stitcher finds how far the
// content moved since the frame it last accepted and keeps only the rows that scrolled into
// view. Rows that stay put above and below the moving band (toolbars, headers, footers) take no
// part in the match, so the cost of a frame depends on the frame alone, never on how long the
// picture has grown. Pure computation: no windows, timers or threads.
class ScrollStitcher {
public:
    // What the latest frame did.
    struct Step {
        enum class Kind {
            moved, // the content scrolled by `rows`, all of them added; `of` is the moving band
            first, // the frame started the picture (first frame, or a frame of another size)
            still, // nothing moved, or only a band of at most 20 rows changed
            lost, // something moved but no shift matched well enough; nothing added
            full, // the match would make the picture taller than maxHeight; nothing added
        };
        Kind kind = Kind::first;
        int rows = 0;
        int of = 0;

        static Step moved(int rows, int of) { return {Kind::moved, rows, of}; }
        static Step first() { return {Kind::first, 0, 0}; }
        static Step still() { return {Kind::still, 0, 0}; }
        static Step lost() { return {Kind::lost, 0, 0}; }
        static Step full() { return {Kind::full, 0, 0}; }
        bool operator==(const Step&) const = default;
    };

    // The tallest picture the stitcher makes, in pixel rows.
    static constexpr int maxHeight = 30000;
    // Bytes of one row's signature.
    static constexpr int signatureWidth = 64;
    // Two rows differ when their signatures differ by this much or more.
    static constexpr int rowDifference = 128;
    // A shift is a match only when its mean row difference stays below this.
    static constexpr int matchLimit = 512;
    // A changed band this tall or less (a blinking caret) counts as still.
    static constexpr int stillBand = 20;

    // Takes the next frame; answers the rows added to the picture (the frame's height for
    // `first`, the shift for `moved`, 0 otherwise).
    int add(const QImage& frame);
    // The picture so far; nothing before the first frame. Changes nothing.
    std::optional<QImage> finished() const;

    int height() const { return m_height; }
    Step lastStep() const { return m_lastStep; }

    // The grey signature of every row of `frame`, top row first, `signatureWidth` bytes a row:
    // the frame squeezed to 64 columns, full height.
    static std::vector<quint8> rowSignatures(const QImage& frame);
    // The exact colours of every row of `frame`, top row first, one hash for each of the same
    // 64 pieces of a row that the signature averages.
    static std::vector<quint32> rowCells(const QImage& frame);
    // The sum of the absolute differences of two row signatures (0 to 16320).
    static int difference(const quint8* a, const quint8* b);

private:
    // The picture's rows, one after another in one block of memory reserved for the tallest
    // picture up front and filled as rows arrive, so a frame's cost never includes moving the
    // rows stitched before it, and `finished()` hands the rows out without copying them.
    struct Canvas;

    void startOver(const QImage& frame, std::vector<quint8> signatures, std::vector<quint32> cells);
    // How far the content of the band from row `top` to `bottom` moved up since the reference
    // frame; 0 when no shift matches.
    int bestShiftOf(const std::vector<quint8>& rows, const std::vector<quint32>& cells, int top,
        int bottom) const;
    // Copies `count` rows of `frame` from its row `from` below the picture's first `at` rows.
    bool put(const QImage& frame, int from, int count, int at);

    std::shared_ptr<Canvas> m_canvas;
    // The picture's last piece, in rows of the reference frame: it ends at the reference's row
    // `m_lastTo` and is `m_lastTo - m_lastFrom` rows long.
    int m_lastFrom = 0;
    int m_lastTo = 0;
    std::vector<quint8> m_lastRows;
    std::vector<quint32> m_lastCells;
    QImage m_lastImage;
    int m_height = 0;
    Step m_lastStep = Step::first();
};

} // namespace ombrel
