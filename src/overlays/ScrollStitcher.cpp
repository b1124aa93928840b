#include "overlays/ScrollStitcher.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>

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

void ScrollStitcher::startOver(const QImage& frame, std::vector<quint8> signatures)
{
    m_slices.clear();
    m_slices.push_back({frame, 0, frame.height()});
    m_height = frame.height();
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
    Slice& last = m_slices.back();
    const int cut = bottom < last.to ? std::min(last.to - bottom, last.to - last.from) : 0;
    const int from = std::max(0, last.to - cut - bestShift);
    if (m_height - cut + (bottom - from) > maxHeight) {
        m_lastStep = Step::full();
        return 0;
    }
    if (bestShift <= 0 || best >= matchLimit) {
        m_lastStep = Step::lost();
        return 0;
    }
    last.to -= cut;
    m_height -= cut;
    m_slices.push_back({frame.copy(0, from, frame.width(), bottom - from), from, bottom});
    m_height += bottom - from;
    m_lastImage = frame;
    m_lastRows = std::move(rows);
    m_lastStep = Step::moved(bestShift, band);
    return bestShift;
}

std::optional<QImage> ScrollStitcher::finished() const
{
    if (m_slices.empty())
        return std::nullopt;
    const int width = m_slices.front().rows.width();
    QImage picture(width, m_height, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return std::nullopt;
    picture.fill(Qt::transparent);
    int y = 0;
    for (const Slice& slice : m_slices) {
        const int count = std::min(slice.to - slice.from, m_height - y);
        if (count <= 0 || slice.rows.isNull() || slice.rows.width() != width
            || slice.rows.height() < count)
            continue; // a piece that cannot be cut: the following ones move up
        const QImage rows = slice.rows.format() == QImage::Format_ARGB32_Premultiplied
            ? slice.rows
            : slice.rows.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const size_t bytes = size_t(width) * 4;
        for (int r = 0; r < count; ++r)
            std::memcpy(picture.scanLine(y + r), rows.constScanLine(r), bytes);
        y += count;
    }
    return picture;
}

} // namespace ombrel
