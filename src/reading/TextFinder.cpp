/*
 * Reads the lines of text in a picture, finds where a stretch of a line lies, and puts the lines
 * together as plain text in reading order. The read overloads narrow down to one that runs a given
 * pass, normally recognise, and tries again at the fast level when a careful pass finds nothing.
 * Each line carries a candidate that gives boxes as fractions of the picture measured from its
 * bottom-left corner. rect turns these into padded picture pixels from the top left, and both
 * lineRects and plainText build on it.
 */
#include "reading/TextFinder.h"

#include "platform/TextRecognizer.h"

#include <algorithm>
#include <numeric>

namespace ombrel {

namespace textfinder_detail {

// A line as the recogniser read it: the boxes of its characters in picture pixels, turned into
// the normalised bottom-left boxes that every candidate gives.
class RecognisedCandidate final : public TextFinder::Candidate {
public:
    RecognisedCandidate(TextRecognizer::Observation observation, QSize imageSize)
        : m_observation(std::move(observation))
        , m_imageSize(imageSize)
    {
    }

    float confidence() const override { return m_observation.confidence; }

    // Unites the boxes of the characters asked for. A range that reaches past the known character
    // boxes gives no box at all, not a partial one.
    std::optional<QRectF> box(qsizetype from, qsizetype length) const override
    {
        const auto& boxes = m_observation.characterBoxes;
        if (from < 0 || length <= 0 || from + length > qsizetype(boxes.size())
            || m_imageSize.isEmpty())
            return std::nullopt;
        QRect united;
        for (qsizetype i = from; i < from + length; ++i)
            united |= boxes[size_t(i)];
        if (united.isEmpty())
            return std::nullopt;
        const double w = m_imageSize.width();
        const double h = m_imageSize.height();
        // QRect::right() is one less than x + width, so the edges are added up by hand.
        const double right = united.x() + united.width();
        const double bottom = united.y() + united.height();
        // In a 200 by 100 picture, a box at (20, 10) sized 40 by 20 has its bottom at 30 and
        // becomes (0.1, 0.7, 0.2, 0.2): y is now the distance of the lower edge from the picture's
        // bottom.
        return QRectF(
            united.x() / w, 1 - bottom / h, (right - united.x()) / w, (bottom - united.y()) / h);
    }

private:
    TextRecognizer::Observation m_observation;
    QSize m_imageSize;
};

struct Item {
    qsizetype line = 0; // index into the lines
    QRectF box;
};

bool centreInside(const QRectF& box, const QRectF& within)
{
    const QPointF centre = box.center();
    // Left and top count as inside, right and bottom as outside, so a centre on the edge shared by
    // two areas belongs to just one of them.
    return within.left() <= centre.x() && centre.x() < within.right() && within.top() <= centre.y()
        && centre.y() < within.bottom();
}

bool onOneRow(const QRectF& a, const QRectF& b)
{
    // The centres must be less than half the smaller height apart: for heights 20 and 30, less
    // than 10.
    return std::abs(a.center().y() - b.center().y()) < 0.5 * std::min(a.height(), b.height());
}

// The column must not be empty, as front() is read first.
double leftmost(const std::vector<Item>& column)
{
    double left = column.front().box.left();
    for (const Item& item : column)
        left = std::min(left, item.box.left());
    return left;
}

// Works on its own copy, which it sorts from top to bottom, cuts into rows, and then sorts from
// left to right within each row.
QString columnText(std::vector<Item> column, const std::vector<TextFinder::Line>& lines)
{
    std::stable_sort(column.begin(), column.end(),
        [](const Item& a, const Item& b) { return a.box.center().y() < b.box.center().y(); });
    std::vector<std::vector<Item>> rows;
    for (const Item& item : column) {
        // Compares with the last item added, not the first, so a slightly slanting row holds
        // together: heights of 20 with centres at 10, 18 and 26 make one row, though the ends are
        // 16 apart.
        if (!rows.empty() && onOneRow(rows.back().back().box, item.box))
            rows.back().push_back(item);
        else
            rows.push_back({item});
    }
    QStringList texts;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(),
            [](const Item& a, const Item& b) { return a.box.left() < b.box.left(); });
        QStringList parts;
        for (const Item& item : row)
            parts.append(lines[size_t(item.line)].text);
        texts.append(parts.join(QStringLiteral("  ")));
    }
    return texts.join(QLatin1Char('\n'));
}

// Both passes ask the recogniser this way: one kind of engine serves them.
TextRecognizer::Request request(bool careful)
{
    TextRecognizer::Request request;
    request.level = careful ? TextRecognizer::Level::accurate : TextRecognizer::Level::fast;
    request.languageCorrection = false;
    return request;
}

} // namespace textfinder_detail

void TextFinder::prepare()
{
    TextRecognizer::prepare(textfinder_detail::request(false));
}

std::vector<TextFinder::Line> TextFinder::recognise(
    const QImage& image, bool careful, const Stopped& stopped, const Delivered& delivered)
{
    // Each line gets its own copy of the observation and the picture size, so its boxes can be
    // asked for after the recognition is over.
    const auto made = [size = image.size()](const TextRecognizer::Observation& observation) {
        return Line {observation.text,
            std::make_shared<const textfinder_detail::RecognisedCandidate>(observation, size)};
    };
    TextRecognizer::Request request = textfinder_detail::request(careful);
    request.stopped = stopped;
    if (delivered) {
        // Holds delivered and made by reference, so it may be called only until this method
        // returns.
        request.delivered = [&](const std::vector<TextRecognizer::Observation>& observations) {
            std::vector<Line> part;
            part.reserve(observations.size());
            std::transform(
                observations.begin(), observations.end(), std::back_inserter(part), made);
            delivered(part);
        };
    }
    const auto observations = TextRecognizer::perform(image, request);
    std::vector<Line> lines;
    // No result comes back as an empty list, just like a picture without text, and so also leads
    // read to its second pass.
    if (!observations)
        return lines;
    lines.reserve(observations->size());
    std::transform(observations->begin(), observations->end(), std::back_inserter(lines), made);
    return lines;
}

std::vector<TextFinder::Line> TextFinder::read(
    const QImage& image, bool careful, const Stopped& stopped)
{
    return read(image, careful, stopped, Delivered());
}

std::vector<TextFinder::Line> TextFinder::read(
    const QImage& image, bool careful, const Stopped& stopped, const Delivered& delivered)
{
    return read(
        image, careful,
        [&stopped, &delivered](const QImage& picture, bool level) {
            return recognise(picture, level, stopped, delivered);
        },
        stopped);
}

// Takes the pass as a function, so the retry rule stands apart from the recogniser. An empty
// stopped function means the reading is never stopped.
std::vector<TextFinder::Line> TextFinder::read(
    const QImage& image, bool careful, const Pass& pass, const Stopped& stopped)
{
    const auto isStopped = [&stopped] { return stopped && stopped(); };
    if (isStopped())
        return {};
    std::vector<Line> lines = pass(image, careful);
    // Only a careful pass that found nothing is followed by a fast one. The stop is asked again
    // here because the first pass may have taken long.
    if (careful && lines.empty() && !isStopped())
        return pass(image, false);
    return lines;
}

std::optional<QRectF> TextFinder::rect(Range range, const Line& line, QSizeF imageSize)
{
    if (!line.candidate)
        return std::nullopt;
    const std::optional<QRectF> normalised = line.candidate->box(range.from, range.length);
    if (!normalised)
        return std::nullopt;
    const double w = imageSize.width();
    const double h = imageSize.height();
    // Undoes the candidate's flip: (0.1, 0.7, 0.2, 0.2) in a 200 by 100 picture gives y = (1 -
    // 0.9) * 100 = 10, so the box is at (20, 10) again, sized 40 by 20.
    const QRectF box(normalised->x() * w, (1 - (normalised->y() + normalised->height())) * h,
        normalised->width() * w, normalised->height() * h);
    // Eight pixels are added on each side and the result is cut to the picture, so that box ends
    // up at (12, 2), sized 56 by 36.
    const QRectF clipped = box.adjusted(-8, -8, 8, 8).intersected(QRectF(0, 0, w, h));
    // A box wholly outside the picture would hide or mark nothing.
    if (clipped.isEmpty())
        return std::nullopt;
    return clipped;
}

std::vector<QRectF> TextFinder::lineRects(
    const std::vector<Line>& lines, QSizeF imageSize, const std::optional<QRectF>& within)
{
    std::vector<QRectF> rects;
    for (const Line& line : lines) {
        // Lines without a box or outside the area are left out, so a rectangle's index need not be
        // its line's index. Confidence plays no part here, unlike in plainText.
        const auto box = rect({0, line.text.size()}, line, imageSize);
        if (box && (!within || textfinder_detail::centreInside(*box, *within)))
            rects.push_back(*box);
    }
    return rects;
}

// Keeps the confident lines, groups them into columns by how they overlap across, gives stray
// short groups to a column on the same row, and writes the columns from left to right.
QString TextFinder::plainText(
    const std::vector<Line>& lines, QSizeF imageSize, const std::optional<QRectF>& within)
{
    namespace detail = textfinder_detail;
    using Column = std::vector<detail::Item>;
    std::vector<detail::Item> items;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const Line& line = lines[size_t(i)];
        if (!line.candidate || line.candidate->confidence() < minimumConfidence)
            continue;
        const auto box = rect({0, line.text.size()}, line, imageSize);
        // Keeps the line's index, because skipped lines make the items and the lines count
        // differently.
        if (box && (!within || detail::centreInside(*box, *within)))
            items.push_back({i, *box});
    }
    if (items.empty())
        return {};

    // Items whose boxes overlap across, directly or through others, belong to one group.
    const size_t n = items.size();
    // A union-find forest: each item starts as its own root, and items with the same root are one
    // group.
    std::vector<size_t> parent(n);
    std::iota(parent.begin(), parent.end(), size_t(0));
    const auto root = [&](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    for (size_t a = 0; a < n; ++a) {
        for (size_t b = a + 1; b < n; ++b) {
            const QRectF& p = items[a].box;
            const QRectF& q = items[b].box;
            // Spans of 0 to 100, 90 to 200 and 190 to 300 form one group through the middle one;
            // edges that only touch do not join. The boxes are already padded, so lines with a gap
            // of less than 16 pixels between them can overlap here.
            if (std::min(p.right(), q.right()) > std::max(p.left(), q.left()))
                parent[root(b)] = root(a);
        }
    }
    // Groups in the order of their first line.
    std::vector<std::vector<size_t>> groups;
    std::vector<qsizetype> groupOfRoot(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const size_t r = root(i);
        if (groupOfRoot[r] < 0) {
            groupOfRoot[r] = qsizetype(groups.size());
            groups.emplace_back();
        }
        groups[size_t(groupOfRoot[r])].push_back(i);
    }

    std::vector<Column> columns;
    std::vector<bool> loose(n, false);
    for (const auto& group : groups) {
        // Three lines are needed to count as a column; one or two are loose and are placed below.
        if (group.size() >= 3) {
            Column column;
            for (size_t i : group)
                column.push_back(items[i]);
            columns.push_back(std::move(column));
        } else {
            for (size_t i : group)
                loose[i] = true;
        }
    }
    if (columns.empty()) {
        // With no column to hang on to, everything is read as one, row by row.
        columns.push_back(items);
    } else {
        // A short label on a column's row reads with that column; the others read apart.
        Column remainder;
        for (size_t i = 0; i < n; ++i) {
            if (!loose[i])
                continue;
            // Takes the first column with an item on the same row. The loose item then counts as
            // part of that column, so a later one may join through it.
            const auto joined = std::find_if(
                columns.begin(), columns.end(), [&](const Column& column) {
                    return std::any_of(column.begin(), column.end(), [&](const detail::Item& item) {
                        return detail::onOneRow(item.box, items[i].box);
                    });
                });
            if (joined != columns.end())
                joined->push_back(items[i]);
            else
                remainder.push_back(items[i]);
        }
        // Added only after the loop, so loose items are never matched against the remainder.
        if (!remainder.empty())
            columns.push_back(std::move(remainder));
    }
    // A column's place comes from its leftmost item, which may be a label that joined it. None of
    // the columns is empty, as leftmost requires.
    std::stable_sort(columns.begin(), columns.end(),
        [](const Column& a, const Column& b) { return detail::leftmost(a) < detail::leftmost(b); });

    QStringList texts;
    for (const Column& column : columns)
        texts.append(detail::columnText(column, lines));
    return texts.join(QStringLiteral("\n\n"));
}

} // namespace ombrel
