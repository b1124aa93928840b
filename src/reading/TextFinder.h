#pragma once

#include <QImage>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

// Text recognition of captured pictures and what the editor makes of the recognised lines: the
// plain text in reading order, the boxes of lines, of a typed phrase and of private text. Every
// box is in picture pixels with the origin at the top-left corner. Nothing here fails: a
// recognition that cannot run gives no lines, and a range without a box is skipped. No state;
// any thread.
class TextFinder {
public:
    // What the recogniser gives for one line: how sure it is, and where any character range of
    // the line's text lies. Shared and read-only once made.
    class Candidate {
    public:
        virtual ~Candidate() = default;
        // From 0 to 1.
        virtual float confidence() const = 0;
        // The box of text[from, from + length) in normalised coordinates (0 to 1, origin at the
        // picture's bottom-left corner), or nothing when the recogniser cannot tell.
        virtual std::optional<QRectF> box(qsizetype from, qsizetype length) const = 0;
    };

    // One recognised line, made only by reading a picture and never changed afterwards.
    struct Line {
        QString text;
        std::shared_ptr<const Candidate> candidate;
    };

    // A range of a line's text, in UTF-16 units.
    struct Range {
        qsizetype from = 0;
        qsizetype length = 0;
        bool operator==(const Range&) const = default;
    };

    // The least confidence of a line that the plain text takes.
    static constexpr float minimumConfidence = 0.25f;

    // Asked from any thread while a reading runs; once it says yes, the reading ends early.
    using Stopped = std::function<bool()>;

    // The picture's recognised lines, at the accurate level when `careful`. A careful read that
    // finds nothing tries once more at the fast level. Blocks for the length of the reading, so
    // callers run it in a background task; the recognition itself runs on workers of its own.
    // A reading that is stopped gives no lines.
    static std::vector<Line> read(
        const QImage& image, bool careful, const Stopped& stopped = Stopped());
    // Lines handed over while a reading runs, part by part in reading order (top to bottom,
    // left to right), on the reading's thread, so a command can answer before the whole
    // picture is read. Together the parts are the lines `read` returns.
    using Delivered = std::function<void(const std::vector<Line>& lines)>;
    static std::vector<Line> read(
        const QImage& image, bool careful, const Stopped& stopped, const Delivered& delivered);
    // Gets the recogniser ready for a reading that comes soon (its engines are let go after a
    // while unused), on its own workers, without blocking.
    static void prepare();
    // One recognition pass; `read`'s steps with another pass, for tests.
    using Pass = std::function<std::vector<Line>(const QImage& image, bool careful)>;
    static std::vector<Line> read(
        const QImage& image, bool careful, const Pass& pass, const Stopped& stopped = Stopped());

    // The text of the lines of at least `minimumConfidence` in reading order: columns left to
    // right and apart by a blank line, rows top to bottom, texts on one row apart by two spaces.
    // With `within`, only lines whose box has its centre inside it.
    static QString plainText(const std::vector<Line>& lines, QSizeF imageSize,
        const std::optional<QRectF>& within = std::nullopt);
    // The boxes of the lines, in line order (lines without a box are left out); with `within`,
    // only those whose centre is inside it.
    static std::vector<QRectF> lineRects(const std::vector<Line>& lines, QSizeF imageSize,
        const std::optional<QRectF>& within = std::nullopt);
    // The box of a range of a line's text, grown by 8 pixels on every side and kept inside the
    // picture; nothing when the recogniser gives no box.
    static std::optional<QRectF> rect(Range range, const Line& line, QSizeF imageSize);

    // Words a typed phrase is looked for without when it does not occur whole.
    static const QSet<QString>& fillerWords();
    // The boxes of the places where the phrase occurs, line by line and left to right within a
    // line: first the whole phrase, then, when it is nowhere, the phrase without filler words.
    static std::vector<QRectF> find(
        const QString& phrase, const std::vector<Line>& lines, QSizeF imageSize);
    // Where the needle's letters and digits occur in the text in order, ignoring case and every
    // other character (which then lies inside the range). Matches do not overlap.
    static std::vector<Range> ranges(const QString& needle, const QString& text);

    // The boxes of private text of every line, in line order: e-mail addresses, card-like
    // numbers, secrets after a keyword, access tokens, long token-like strings and links.
    static std::vector<QRectF> privateAreas(const std::vector<Line>& lines, QSizeF imageSize);
    // The private ranges of one text, pattern by pattern, then links; overlaps are kept.
    static std::vector<Range> privateRanges(const QString& text);

private:
    static std::vector<Line> recognise(
        const QImage& image, bool careful, const Stopped& stopped, const Delivered& delivered);
};

} // namespace ombrel
