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

// Whether row `a` of one frame and row `b` of the other differ.
bool rowsDiffer(const std::vector<quint8>& one, int a, const std::vector<quint8>& other, int b)
{
    return ScrollStitcher::difference(one.data() + size_t(a) * ScrollStitcher::signatureWidth,
               other.data() + size_t(b) * ScrollStitcher::signatureWidth)
        >= ScrollStitcher::rowDifference;
}

} // namespace scrollstitcher_detail

std::vector<quint8> ScrollStitcher::rowSignatures(const QImage& frame)
{
    using namespace scrollstitcher_detail;
    const int w = frame.width();
    const int h = frame.height();
    std::vector<quint8> signatures(size_t(std::max(h, 0)) * signatureWidth, 0);
    if (w <= 0 || h <= 0)
        return signatures;
    // Premultiplied pixels are grey as drawn over black, as on a bitmap cleared to 0.
    const QImage pixels = isRgb32(frame.format())
        ? frame
        : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    // Each of the 64 columns averages the pixels that fall into it (a box filter); a frame
    // narrower than 64 pixels repeats its pixels.
    std::array<int, signatureWidth + 1> edge {};
    for (int i = 0; i <= signatureWidth; ++i)
        edge[size_t(i)] = int(qint64(i) * w / signatureWidth);
    std::array<int, signatureWidth> first {};
    std::array<int, signatureWidth> count {};
    for (int i = 0; i < signatureWidth; ++i) {
        first[size_t(i)] = std::min(edge[size_t(i)], w - 1);
        count[size_t(i)] = std::max(1, edge[size_t(i) + 1] - edge[size_t(i)]);
    }

    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        quint8* out = signatures.data() + size_t(y) * signatureWidth;
        for (int i = 0; i < signatureWidth; ++i) {
            const QRgb* p = line + first[size_t(i)];
            const int n = count[size_t(i)];
            int sum = 0;
            for (int k = 0; k < n; ++k) {
                const QRgb c = p[k];
                sum += (77 * int(qRed(c)) + 150 * int(qGreen(c)) + 29 * int(qBlue(c))) >> 8;
            }
            out[i] = quint8(sum / n);
        }
    }
    return signatures;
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

void ScrollStitcher::startOver(const QImage& frame, std::vector<quint8> signatures)
{
    m_canvas = Canvas::reserve(frame.width());
    const int h = std::min(frame.height(), maxHeight);
    put(frame, 0, h, 0);
    m_height = h;
    m_lastFrom = 0;
    m_lastTo = h;
    m_lastImage = frame;
    m_lastRows = std::move(signatures);
    m_lastStep = Step::first();
}

int ScrollStitcher::add(const QImage& frame)
{
    using namespace scrollstitcher_detail;
    const int h = frame.height();
    std::vector<quint8> rows = rowSignatures(frame);

    if (m_lastImage.isNull() || m_lastImage.size() != frame.size()) {
        startOver(frame, std::move(rows));
        return h;
    }

    // The band of rows that changed; fixed rows above and below it take no part.
    int top = 0;
    while (top < h && !rowsDiffer(rows, top, m_lastRows, top))
        ++top;
    if (top == h) {
        m_lastStep = Step::still();
        return 0;
    }
    int bottom = h;
    while (bottom > top && !rowsDiffer(rows, bottom - 1, m_lastRows, bottom - 1))
        --bottom;
    const int band = bottom - top;
    if (band <= stillBand) {
        m_lastStep = Step::still();
        return 0;
    }

    // A shift of s means the content moved up by s rows: the reference's row E + s now shows
    // at row E. About 120 rows are sampled per shift, whatever the band's height.
    const int stride = band >= 120 ? band / 120 : 1;
    const int limit = band * 9 / 10;
    int best = INT_MAX;
    int bestShift = 0;
    const size_t width = signatureWidth;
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
        if (mean < best) {
            best = mean;
            bestShift = s;
        }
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
    if (bestShift <= 0 || best >= matchLimit) {
        m_lastStep = Step::lost();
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
