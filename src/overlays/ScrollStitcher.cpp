#include "overlays/ScrollStitcher.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrel {

namespace scrollstitcher_detail {

bool isRgb32(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

// Whether row `r` of two frames differs: in its grey signature, or in its exact colours. Lines
// of text that differ in a character or two (a terminal's numbered lines) squeeze to nearly the
// same grey signature, and must still count as changed.
bool rowsDiffer(const std::vector<quint8>& one, const std::vector<quint32>& oneCells,
    const std::vector<quint8>& other, const std::vector<quint32>& otherCells, int r)
{
    const size_t at = size_t(r) * ScrollStitcher::signatureWidth;
    return ScrollStitcher::difference(one.data() + at, other.data() + at)
        >= ScrollStitcher::rowDifference
        || std::memcmp(oneCells.data() + at, otherCells.data() + at,
               ScrollStitcher::signatureWidth * sizeof(quint32))
        != 0;
}

// The pixels of a row `w` wide that fall into each of the 64 columns: the first and how many. A
// frame narrower than 64 pixels repeats its pixels.
struct Columns {
    std::array<int, ScrollStitcher::signatureWidth> first {};
    std::array<int, ScrollStitcher::signatureWidth> count {};
};

Columns columnsOf(int w)
{
    Columns columns;
    for (int i = 0; i < ScrollStitcher::signatureWidth; ++i) {
        const int from = int(qint64(i) * w / ScrollStitcher::signatureWidth);
        const int to = int(qint64(i + 1) * w / ScrollStitcher::signatureWidth);
        columns.first[size_t(i)] = std::min(from, w - 1);
        columns.count[size_t(i)] = std::max(1, to - from);
    }
    return columns;
}

// One value a row and column of `frame`: `reduce` is given the column's first pixel and how
// many it holds.
template <typename Value, typename Reduce>
std::vector<Value> perColumn(const QImage& frame, Reduce reduce)
{
    const int w = frame.width();
    const int h = frame.height();
    std::vector<Value> values(size_t(std::max(h, 0)) * ScrollStitcher::signatureWidth, 0);
    if (w <= 0 || h <= 0)
        return values;
    // Premultiplied pixels are grey as drawn over black, as on a bitmap cleared to 0.
    const QImage pixels = isRgb32(frame.format())
        ? frame
        : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const Columns columns = columnsOf(w);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        Value* out = values.data() + size_t(y) * ScrollStitcher::signatureWidth;
        for (size_t i = 0; i < size_t(ScrollStitcher::signatureWidth); ++i)
            out[i] = reduce(line + columns.first[i], columns.count[i]);
    }
    return values;
}

} // namespace scrollstitcher_detail

std::vector<quint8> ScrollStitcher::rowSignatures(const QImage& frame)
{
    // Each of the 64 columns averages the grey of the pixels that fall into it (a box filter).
    return scrollstitcher_detail::perColumn<quint8>(frame, [](const QRgb* p, int n) {
        int sum = 0;
        for (int k = 0; k < n; ++k) {
            const QRgb c = p[k];
            sum += (77 * int(qRed(c)) + 150 * int(qGreen(c)) + 29 * int(qBlue(c))) >> 8;
        }
        return quint8(sum / n);
    });
}

int ScrollStitcher::difference(const quint8* a, const quint8* b)
{
#if defined(__SSE2__)
    __m128i total = _mm_setzero_si128();
    for (int i = 0; i < signatureWidth; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        total = _mm_add_epi64(total, _mm_sad_epu8(x, y));
    }
    return _mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_srli_si128(total, 8));
#else
    int sum = 0;
    for (int i = 0; i < signatureWidth; ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum;
#endif
}

struct ScrollStitcher::Canvas {
    uchar* rows = nullptr;
    size_t bytes = 0;
    int width = 0;
    qsizetype bytesPerLine = 0;

    // Address space for `maxHeight` rows; the system gives memory only to the rows written.
    static std::shared_ptr<Canvas> reserve(int width)
    {
        auto canvas = std::make_shared<Canvas>();
        canvas->width = width;
        canvas->bytesPerLine = qsizetype(width) * 4;
        canvas->bytes = size_t(canvas->bytesPerLine) * size_t(maxHeight);
        void* block = mmap(nullptr, canvas->bytes, PROT_READ | PROT_WRITE,
            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block == MAP_FAILED)
            return nullptr;
        // Large pages where the system offers them: a tall picture's rows then arrive with a few
        // hundred page faults instead of tens of thousands.
        madvise(block, canvas->bytes, MADV_HUGEPAGE);
        canvas->rows = static_cast<uchar*>(block);
        return canvas;
    }
    ~Canvas()
    {
        if (rows)
            munmap(rows, bytes);
    }
};

bool ScrollStitcher::put(const QImage& frame, int from, int count, int at)
{
    if (!m_canvas || count <= 0 || at + count > maxHeight)
        return false;
    if (m_canvas.use_count() > 1) {
        // A picture handed out by finished() still shows these rows: write into a copy.
        auto copy = Canvas::reserve(m_canvas->width);
        if (!copy)
            return false;
        std::memcpy(copy->rows, m_canvas->rows, size_t(m_canvas->bytesPerLine) * size_t(at));
        m_canvas = std::move(copy);
    }
    const QImage pixels = frame.format() == QImage::Format_RGB32
            || frame.format() == QImage::Format_ARGB32_Premultiplied
        ? frame
        : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Opaque 32-bit pixels are already premultiplied.
    const size_t bytes = size_t(m_canvas->width) * 4;
    for (int r = 0; r < count; ++r)
        std::memcpy(m_canvas->rows + size_t(at + r) * size_t(m_canvas->bytesPerLine),
            pixels.constScanLine(from + r), bytes);
    return true;
}

void ScrollStitcher::startOver(
    const QImage& frame, std::vector<quint8> signatures, std::vector<quint32> cells)
{
    m_canvas = Canvas::reserve(frame.width());
    const int h = std::min(frame.height(), maxHeight);
    put(frame, 0, h, 0);
    m_height = h;
    m_lastFrom = 0;
    m_lastTo = h;
    m_lastImage = frame;
    m_lastRows = std::move(signatures);
    m_lastCells = std::move(cells);
    m_lastStep = Step::first();
}

std::vector<quint32> ScrollStitcher::rowCells(const QImage& frame)
{
    // The same 64 columns as the signatures, each an FNV-1a hash of its colours, alpha left
    // out: equal pixels, equal cells.
    return scrollstitcher_detail::perColumn<quint32>(frame, [](const QRgb* p, int n) {
        quint32 hash = 2166136261u;
        for (int k = 0; k < n; ++k)
            hash = (hash ^ (p[k] & 0xffffffu)) * 16777619u;
        return hash;
    });
}

int ScrollStitcher::bestShiftOf(
    const std::vector<quint8>& rows, const std::vector<quint32>& cells, int top, int bottom) const
{
    using namespace scrollstitcher_detail;
    const int band = bottom - top;
    // A shift of s means the content moved up by s rows: the reference's row E + s now shows
    // at row E. First the cheap grey signatures, about 120 rows a shift whatever the band's
    // height, tell which shifts could be a match at all.
    const int stride = band >= 120 ? band / 120 : 1;
    const int limit = band * 9 / 10;
    const size_t width = signatureWidth;
    std::vector<std::pair<int, int>> candidates; // shift, mean difference
    for (int s = 1; s < limit; ++s) {
        qint64 sum = 0;
        int samples = 0;
        for (int e = top; e + s < bottom; e += stride) {
            sum += difference(
                rows.data() + size_t(e) * width, m_lastRows.data() + size_t(e + s) * width);
            ++samples;
        }
        if (samples < 8)
            break;
        const int mean = int(sum / samples);
        if (mean < matchLimit)
            candidates.emplace_back(s, mean);
    }
    if (candidates.empty())
        return 0;

    // Grey signatures squeeze a row to 64 averages, so lines of a terminal or a list that
    // differ in a character or two look alike, and the smallest mean can belong to a wrong
    // shift: the picture would then repeat or skip rows. The exact colours of each of the 64
    // pieces of a row decide among the candidates. A piece agrees with s when it shows what the
    // reference showed s rows lower and so does its neighbour above or below, which differs
    // from it: an edge that lines up (a piece in a plain area or on a fixed vertical line tells
    // nothing about height). A piece that shows neither that nor what the reference showed in
    // the same place is against s, unless its column mostly stayed as it was and agrees
    // nowhere (a scroll bar, whose thumb moves, but not with the page). Pixels that are not
    // exact (a scaled or smoothed page) agree nowhere, and then the smallest grey mean decides.
    const auto cell = [&](int row) { return cells.data() + size_t(row) * width; };
    const auto earlier = [&](int row) { return m_lastCells.data() + size_t(row) * width; };
    std::array<int, signatureWidth> unchanged {};
    const int h = int(cells.size() / width);
    for (int e = top; e < bottom; ++e) {
        for (size_t k = 0; k < width; ++k)
            unchanged[k] += cell(e)[k] == earlier(e)[k];
    }
    quint64 moving = 0;
    for (size_t k = 0; k < width; ++k) {
        if (unchanged[k] * 4 < band * 3)
            moving |= quint64(1) << k;
    }
    int bestShift = 0;
    qint64 bestScore = 0;
    qint64 bestAgree = 0;
    qint64 bestAgainst = 0;
    int bestMean = INT_MAX;
    bool anyAgreement = false;
    for (const auto& [s, mean] : candidates) {
        const int overlap = bottom - s - top;
        // A few hundred rows of the overlap are plenty; every row of a small one counts.
        const int step = std::max(1, overlap / 256);
        std::array<int, signatureWidth> agreeing {};
        std::array<int, signatureWidth> differing {};
        for (int e = top; e + s < bottom; e += step) {
            const quint32* now = cell(e);
            const quint32* then = earlier(e + s);
            const quint32* still = earlier(e);
            // The rows above and below, where the frame has them.
            const quint32* nowAbove = e > 0 ? cell(e - 1) : nullptr;
            const quint32* thenAbove = e > 0 ? earlier(e + s - 1) : nullptr;
            const quint32* nowBelow = e + s + 1 < h ? cell(e + 1) : nullptr;
            const quint32* thenBelow = e + s + 1 < h ? earlier(e + s + 1) : nullptr;
            for (size_t k = 0; k < width; ++k) {
                const quint32 c = now[k];
                if (c == then[k]) {
                    // An edge that lines up: the piece differs from its neighbour, and so did
                    // the reference's at the same distance.
                    const bool above = nowAbove && nowAbove[k] != c && thenAbove[k] == nowAbove[k];
                    const bool below = nowBelow && nowBelow[k] != c && thenBelow[k] == nowBelow[k];
                    agreeing[k] += int(above || below);
                } else if (c != still[k]) {
                    ++differing[k];
                }
            }
        }
        // A column that agrees anywhere at this shift moves with the page (repeated lines can
        // look unchanged too); one that mostly stayed as it was and agrees nowhere is fixed.
        qint64 agree = 0;
        qint64 against = 0;
        for (size_t k = 0; k < width; ++k) {
            agree += agreeing[k];
            if (agreeing[k] > 0 || ((moving >> k) & 1))
                against += differing[k];
        }
        // Every piece against a shift outweighs several in favour: content that merely looks
        // alike agrees in places, the right shift disagrees almost nowhere.
        const qint64 score = agree * step - 16 * against * step;
        if (agree > 0)
            anyAgreement = true;
        if (bestShift == 0 || score > bestScore || (score == bestScore && mean < bestMean)) {
            bestShift = s;
            bestScore = score;
            bestAgree = agree;
            bestAgainst = against;
            bestMean = mean;
        }
    }
    // Where the exact colours tell anything, a shift with more than a little against it is no
    // match: the content moved further than the frame can show, and the grey signatures of
    // rows that look alike would otherwise paste the wrong rows.
    if (anyAgreement)
        return bestAgainst * 4 <= bestAgree ? bestShift : 0;
    const auto smallest = std::min_element(candidates.begin(), candidates.end(),
        [](const auto& a, const auto& b) { return a.second < b.second; });
    return smallest->first;
}

int ScrollStitcher::add(const QImage& frame)
{
    using namespace scrollstitcher_detail;
    const int h = frame.height();
    std::vector<quint8> rows = rowSignatures(frame);
    std::vector<quint32> cells = rowCells(frame);

    if (m_lastImage.isNull() || m_lastImage.size() != frame.size()) {
        startOver(frame, std::move(rows), std::move(cells));
        return h;
    }

    // The band of rows that changed; fixed rows above and below it take no part.
    int top = 0;
    while (top < h && !rowsDiffer(rows, cells, m_lastRows, m_lastCells, top))
        ++top;
    if (top == h) {
        m_lastStep = Step::still();
        return 0;
    }
    int bottom = h;
    while (bottom > top && !rowsDiffer(rows, cells, m_lastRows, m_lastCells, bottom - 1))
        --bottom;
    const int band = bottom - top;
    if (band <= stillBand) {
        m_lastStep = Step::still();
        return 0;
    }

    const int bestShift = bestShiftOf(rows, cells, top, bottom);
    if (bestShift <= 0) {
        m_lastStep = Step::lost();
        return 0;
    }

    // The picture's last piece was cut from the reference frame and ends at its row `to`. A
    // band that now ends higher up (a fixed footer, which the first piece still carries) is cut
    // off that piece first, so it does not end up in the middle of the picture; the rows taken
    // below are then those that follow the piece's end, moved up by the shift, down to the
    // band's end. With a steady band these are the bottom `bestShift` rows of the band; when the
    // band's end moves down again (its last rows had merely looked alike) no row is skipped.
    const int cut = bottom < m_lastTo ? std::min(m_lastTo - bottom, m_lastTo - m_lastFrom) : 0;
    const int from = std::max(0, m_lastTo - cut - bestShift);
    if (m_height - cut + (bottom - from) > maxHeight) {
        m_lastStep = Step::full();
        return 0;
    }
    m_height -= cut;
    if (!put(frame, from, bottom - from, m_height)) {
        m_lastStep = Step::full();
        return 0;
    }
    m_height += bottom - from;
    m_lastFrom = from;
    m_lastTo = bottom;
    m_lastImage = frame;
    m_lastRows = std::move(rows);
    m_lastCells = std::move(cells);
    m_lastStep = Step::moved(bestShift, band);
    return bestShift;
}

std::optional<QImage> ScrollStitcher::finished() const
{
    if (!m_canvas || m_height <= 0)
        return std::nullopt;
    // The picture shares the rows: it keeps them alive, and the stitcher writes into a copy
    // from then on (see put()). A change to the picture detaches it from them.
    auto* keeper = new std::shared_ptr<Canvas>(m_canvas);
    return QImage(
        static_cast<const uchar*>(m_canvas->rows), m_canvas->width, m_height,
        m_canvas->bytesPerLine, QImage::Format_ARGB32_Premultiplied,
        [](void* held) { delete static_cast<std::shared_ptr<Canvas>*>(held); }, keeper);
}

} // namespace ombrel
