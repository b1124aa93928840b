/*
 * Turns pictures of a movie into grids of content cells and answers where a zoomed view would find
 * something to show. The ways in differ in how a time becomes cells and meet in `build`, which
 * walks the sample times, clears the pointer's marks and passes the grids to the constructor. That
 * sorts them and adds the summed tables `filledShare` reads. Each query picks one grid through
 * `sample`, reports no finding when it is nearly empty, and works in fractions of the frame, y
 * running down from the top.
 */
#include "recording/ContentMap.h"

#include "platform/Movie.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ombrel {

namespace contentmap_detail {

constexpr int maxSamples = 240;
constexpr int contrast = 18; // the grey span that makes a cell content
// Of 1296 cells this is 6.48, so a frame with six content cells counts as empty and one with seven
// does not.
constexpr double nearlyEmpty = 0.005; // a frame this empty answers no question
constexpr double blankHalfWidth = 0.05;
constexpr double blankHalfHeight = 0.05 * 16 / 9; // a square on a 16:9 frame
// Rounded outward, the blank square spans at most 6 x 6 cells, so a single content cell is already
// 1/36, about 0.028, and stops the place from being blank.
constexpr double blankShare = 0.02;
constexpr double busyView = 0.5;
constexpr double betterBy = 0.04;
constexpr double reachShare = 0.85;
constexpr double candidateStep = 0.15; // of the view's size
constexpr double distancePenalty = 0.25;

int clampInt(int value, int low, int high)
{
    return std::min(high, std::max(low, value));
}

// The picture of `frames` nearest `seconds` from a reader, if it lies within the tolerance.
std::optional<QImage> nearestPicture(MovieReader& reader, double seconds)
{
    const auto& times = reader.frameTimes();
    // Needs ascending frame times. The frame before is preferred when it is as near, so a tie goes
    // to the earlier one: with frames at 1.0 and 1.5, asking for 1.25 gives 1.0.
    const auto after = std::lower_bound(times.begin(), times.end(), seconds);
    auto best = after;
    if (after == times.end()
        || (after != times.begin() && seconds - *std::prev(after) <= *after - seconds))
        best = std::prev(after);
    if (best == times.end() || std::abs(*best - seconds) > ContentMap::tolerance)
        return std::nullopt;
    // The position in the list of times serves as the frame's number.
    auto frame = reader.frame(qint64(best - times.begin()));
    if (!frame)
        return std::nullopt;
    return std::move(frame->image);
}

} // namespace contentmap_detail

std::vector<double> ContentMap::sampleTimes(double duration)
{
    std::vector<double> times;
    // Written as a negation so that NaN is turned away along with zero and negative durations.
    if (!(duration > 0))
        return times;
    // Up to 240 seconds the step is one second; beyond that it grows, so 600 seconds are sampled
    // every 2.5. A movie of half a second still gets its one sample at 0.
    const double step = std::max(duration / contentmap_detail::maxSamples, 1.0);
    for (int k = 0; k * step < duration; ++k)
        times.push_back(k * step);
    return times;
}

std::optional<ContentMap> ContentMap::read(const QString& path,
    const std::vector<ZoomPlan::PointerSample>& pointer, std::optional<double> duration,
    const std::atomic<bool>* cancel)
{
    // Checked before the file is opened, as `build` would refuse such a duration anyway.
    if (!duration || !(*duration > 0))
        return std::nullopt;
    auto reader = MovieReader::open(path);
    if (!reader)
        return std::nullopt;
    reader->setPictureSize(QSize(thumbnailWidth, thumbnailHeight));
    // The lambda borrows the reader, which is sound because `build` makes all its calls before
    // this returns.
    return read([&](double seconds) { return contentmap_detail::nearestPicture(*reader, seconds); },
        pointer, duration, cancel);
}

std::optional<ContentMap> ContentMap::read(const FrameSource& frames,
    const std::vector<ZoomPlan::PointerSample>& pointer, std::optional<double> duration,
    const std::atomic<bool>* cancel)
{
    return build(
        [&](double seconds) -> std::optional<Cells> {
            const auto picture = frames(seconds);
            if (!picture || picture->isNull())
                return std::nullopt;
            return cells(*picture);
        },
        pointer, duration, cancel);
}

std::optional<ContentMap> ContentMap::fromTaken(const std::vector<std::pair<double, Cells>>& taken,
    const std::vector<ZoomPlan::PointerSample>& pointer, std::optional<double> duration)
{
    // The search below steps back from the end of the list, which needs at least one item.
    if (taken.empty())
        return std::nullopt;
    return build(
        [&](double seconds) -> std::optional<Cells> {
            // A binary search, so `taken` must be in ascending order of time. As with movie
            // frames, a tie goes to the earlier item.
            const auto after = std::lower_bound(taken.begin(), taken.end(), seconds,
                [](const std::pair<double, Cells>& item, double t) { return item.first < t; });
            auto best = after;
            if (after == taken.end()
                || (after != taken.begin()
                    && seconds - std::prev(after)->first <= after->first - seconds))
                best = std::prev(after);
            if (best == taken.end() || std::abs(best->first - seconds) > tolerance)
                return std::nullopt;
            return best->second;
        },
        pointer, duration, nullptr);
}

std::optional<ContentMap> ContentMap::build(const CellSource& cellsAt,
    const std::vector<ZoomPlan::PointerSample>& givenPointer, std::optional<double> duration,
    const std::atomic<bool>* cancel)
{
    if (!duration || !(*duration > 0))
        return std::nullopt;
    const auto pointer = ZoomPlan::sorted(givenPointer);
    std::vector<std::pair<double, Cells>> kept;
    for (double time : sampleTimes(*duration)) {
        // Asked before each sample, so a cancel waits for one picture at most; the grids gathered
        // so far are dropped.
        if (cancel && cancel->load())
            return std::nullopt;
        const std::optional<Cells> found = cellsAt(time);
        if (!found)
            continue; // a frame that fails is skipped
        Cells marked = *found;
        if (!pointer.empty()) {
            // A pointer outside the recorded area is treated as if at its nearest edge.
            const QPointF at = ZoomPlan::position(pointer, time);
            marked = withoutPointer(
                marked, std::clamp(at.x(), 0.0, 1.0), std::clamp(at.y(), 0.0, 1.0));
        }
        kept.emplace_back(time, marked);
    }
    if (kept.empty())
        return std::nullopt;
    return ContentMap(std::move(kept));
}

ContentMap::Cells ContentMap::cells(const QImage& picture)
{
    Cells marked {};
    if (picture.isNull())
        return marked;
    // Stretched to fill, as the grid is of the whole recorded area whatever its shape.
    QImage grey = picture.size() == QSize(thumbnailWidth, thumbnailHeight)
        ? picture
        : picture.scaled(
            thumbnailWidth, thumbnailHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    grey = grey.convertToFormat(QImage::Format_Grayscale8);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            int lowest = 255;
            int highest = 0;
            for (int y = r * 10; y < r * 10 + 10; ++y) {
                // Grayscale8 holds one byte per pixel, so c * 10 is the byte offset of the cell's
                // left edge.
                const uchar* line = grey.constScanLine(y) + c * 10;
                for (int x = 0; x < 10; ++x) {
                    lowest = std::min<int>(lowest, line[x]);
                    highest = std::max<int>(highest, line[x]);
                }
            }
            // Greys from 100 to 117 span 17 and leave the cell empty; 100 to 118 span 18 and mark
            // it.
            marked[size_t(r * columns + c)] = highest - lowest >= contentmap_detail::contrast;
        }
    }
    return marked;
}

ContentMap::Cells ContentMap::withoutPointer(const Cells& cells, double x, double y)
{
    // Neighbours are counted in the untouched input while the copy is changed; counting in the
    // copy would let one cleared cell drag down the next.
    Cells result = cells;
    // x = 1 gives column 48, just past the grid; the loop bounds bring the block back inside.
    const int col = int(x * columns);
    const int row = int(y * rows);
    for (int r = std::max(0, row - 2); r <= std::min(rows - 1, row + 2); ++r) {
        for (int c = std::max(0, col - 2); c <= std::min(columns - 1, col + 2); ++c) {
            if (!cells[size_t(r * columns + c)])
                continue;
            int neighbours = 0;
            for (int nr = std::max(0, r - 1); nr <= std::min(rows - 1, r + 1); ++nr) {
                for (int nc = std::max(0, c - 1); nc <= std::min(columns - 1, c + 1); ++nc) {
                    if ((nr != r || nc != c) && cells[size_t(nr * columns + nc)])
                        ++neighbours;
                }
            }
            // Three cells touching one another have two neighbours each and go; in a 2 x 2 block
            // each has three and stays.
            if (neighbours <= 2)
                result[size_t(r * columns + c)] = false;
        }
    }
    return result;
}

ContentMap::ContentMap(std::vector<std::pair<double, Cells>> samples)
{
    std::stable_sort(samples.begin(), samples.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    m_samples.reserve(samples.size());
    constexpr int stride = columns + 1;
    for (auto& [time, cells] : samples) {
        Sample sample;
        sample.time = time;
        sample.cells = cells;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                // The table has an extra row and column of zeros, so the first cells need no
                // special case. The sums above and to the left both include the part diagonally
                // above, hence the subtraction.
                sample.sums[size_t((r + 1) * stride + c + 1)] = int(cells[size_t(r * columns + c)])
                    + sample.sums[size_t(r * stride + c + 1)]
                    + sample.sums[size_t((r + 1) * stride + c)]
                    - sample.sums[size_t(r * stride + c)];
            }
        }
        sample.share = double(sample.sums.back()) / cellCount;
        m_samples.push_back(sample);
    }
}

std::vector<double> ContentMap::times() const
{
    std::vector<double> times;
    for (const Sample& sample : m_samples)
        times.push_back(sample.time);
    return times;
}

const ContentMap::Sample* ContentMap::sample(double time) const
{
    if (m_samples.empty())
        return nullptr;
    // Finds the latest sample at or before the time: with samples at 0, 1 and 2, a time of 1.7
    // uses the one at 1. Times before the first sample use the first, and a gap left by a skipped
    // frame is covered by the sample before it.
    const auto after = std::upper_bound(m_samples.begin(), m_samples.end(), time,
        [](double t, const Sample& sample) { return t < sample.time; });
    return after == m_samples.begin() ? &m_samples.front() : &*std::prev(after);
}

double ContentMap::filledShare(const Sample& sample, double x, double y, double dx, double dy)
{
    using contentmap_detail::clampInt;
    // The rectangle is widened to whole cells, at least one each way, so the division below can't
    // be by zero. Around x = 0.5 with dx = 0.05, 21.6 to 26.4 becomes columns 21 to 27, the end
    // excluded.
    const int c0 = clampInt(int((x - dx) * columns), 0, columns - 1);
    const int r0 = clampInt(int((y - dy) * rows), 0, rows - 1);
    const int c1 = std::min(columns, std::max(c0 + 1, int(std::ceil((x + dx) * columns))));
    const int r1 = std::min(rows, std::max(r0 + 1, int(std::ceil((y + dy) * rows))));
    constexpr int stride = columns + 1;
    const auto& s = sample.sums;
    const int count = s[size_t(r1 * stride + c1)] - s[size_t(r0 * stride + c1)]
        - s[size_t(r1 * stride + c0)] + s[size_t(r0 * stride + c0)];
    return double(count) / double((r1 - r0) * (c1 - c0));
}

bool ContentMap::isBlank(double x, double y, double time) const
{
    using namespace contentmap_detail;
    const Sample* at = sample(time);
    // False here means that the frame can't tell, not that content was found.
    if (!at || at->share <= nearlyEmpty)
        return false;
    return filledShare(*at, x, y, blankHalfWidth, blankHalfHeight) < blankShare;
}

std::optional<QPointF> ContentMap::nearestContent(
    double x, double y, double time, double within) const
{
    const Sample* at = sample(time);
    if (!at || at->share <= contentmap_detail::nearlyEmpty)
        return std::nullopt;
    double best = within;
    std::optional<QPointF> answer;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (!at->cells[size_t(r * columns + c)])
                continue;
            const double cx = (c + 0.5) / columns;
            const double cy = (r + 0.5) / rows;
            // The factor is 9/16, which turns a fraction of the height into frame widths: 0.1 down
            // counts as 0.05625.
            const double distance = std::hypot(cx - x, (cy - y) * 9 * 0.0625);
            if (distance < best) {
                best = distance;
                answer = QPointF(cx, cy);
            }
        }
    }
    return answer;
}

std::optional<QPointF> ContentMap::bestCenter(
    double x, double y, QPointF keeping, double scale, double time) const
{
    using namespace contentmap_detail;
    const Sample* at = sample(time);
    if (!at || at->share <= nearlyEmpty)
        return std::nullopt;
    const double size = 1 / scale;
    const double half = size / 2;
    // For a scale of 1 or more this keeps the whole view inside the frame: at scale 2 centres run
    // from 0.25 to 0.75.
    auto inside = [&](double v) { return std::min(1 - half, std::max(half, v)); };
    const QPointF base(inside(x), inside(y));
    const double cover = filledShare(*at, base.x(), base.y(), half, half);
    if (cover >= busyView)
        return std::nullopt;
    // A candidate must beat the goal's own view by this margin after its distance penalty, so
    // small gains don't move the view.
    double best = cover + betterBy;
    // Less than half the view, so that `keeping` stays clear of the view's edge: at scale 2 it may
    // lie up to 0.2125 from the centre.
    const double reach = reachShare * half;
    std::optional<QPointF> answer;
    for (int gx = -2; gx <= 2; ++gx) {
        for (int gy = -2; gy <= 2; ++gy) {
            if (gx == 0 && gy == 0)
                continue;
            // Near the frame's edge the clamp can put a candidate back on the goal; its score then
            // equals `cover` and can't win.
            const double cx = inside(base.x() + gx * size * candidateStep);
            if (!(std::abs(cx - keeping.x()) < reach))
                continue;
            const double cy = inside(base.y() + gy * size * candidateStep);
            if (!(std::abs(cy - keeping.y()) < reach))
                continue;
            // Distance is measured in view sizes, so the penalty is alike at every scale. One step
            // sideways costs 0.25 * 0.15 = 0.0375; with a cover of 0.20 such a view needs a share
            // above 0.2775.
            const double score = filledShare(*at, cx, cy, half, half)
                - distancePenalty * std::hypot(cx - base.x(), cy - base.y()) / size;
            if (score > best) {
                best = score;
                answer = QPointF(cx, cy);
            }
        }
    }
    return answer;
}

} // namespace ombrel
