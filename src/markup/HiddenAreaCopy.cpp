#include "markup/HiddenAreaCopy.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ombrel::hiddenarea {

namespace {

// For every pixel along one axis: the first block that reaches it through the blur and the
// weights of the following blocks. Because the pixellated picture is constant over a block,
// the blur of a pixel is a weighted sum of a few block colours, with each weight the Gaussian's
// mass over that block. The outermost blocks reach to infinity: the edges repeat outward.
struct Taps {
    static constexpr int maxTaps = 8;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // maxTaps per pixel
};

Taps taps(int length, int blocks, qreal block, qreal sigma)
{
    Taps result;
    result.first.resize(size_t(length));
    result.count.resize(size_t(length));
    result.weights.assign(size_t(length) * Taps::maxTaps, 0.f);
    const qreal reach = 3.0 * sigma;
    const qreal norm = 1.0 / (sigma * std::sqrt(2.0));
    auto cdf = [norm](qreal d) { return 0.5 * (1.0 + std::erf(d * norm)); };
    for (int p = 0; p < length; ++p) {
        const qreal centre = p + 0.5;
        int lo = std::clamp(int(std::floor((centre - reach) / block)), 0, blocks - 1);
        int hi = std::clamp(int(std::floor((centre + reach) / block)), 0, blocks - 1);
        hi = std::min(hi, lo + Taps::maxTaps - 1);
        float* w = &result.weights[size_t(p) * Taps::maxTaps];
        double total = 0;
        for (int i = lo; i <= hi; ++i) {
            // The outermost taps take the Gaussian's tails too: beyond them the picture's
            // edge blocks repeat, and what lies further than the reach is negligible.
            const double below = i == lo ? 0.0 : cdf(i * block - centre);
            const double above = i == hi ? 1.0 : cdf((i + 1) * block - centre);
            const double mass = above - below;
            w[i - lo] = float(mass);
            total += mass;
        }
        if (total > 0) {
            for (int i = 0; i <= hi - lo; ++i)
                w[i] = float(w[i] / total);
        }
        result.first[size_t(p)] = lo;
        result.count[size_t(p)] = hi - lo + 1;
    }
    return result;
}

} // namespace

qreal blockSize(int width)
{
    return std::max(width / 70.0, 18.0);
}

qreal blockSize(int width, const QRectF& area)
{
    return std::max(blockSize(width), 0.5 * std::min(area.width(), area.height()));
}

WholeCopy::WholeCopy(QImage made)
    : m_made(true)
    , m_copy(std::move(made))
{
}

QImage WholeCopy::copy(const QImage& picture)
{
    QMutexLocker lock(&m_mutex);
    if (!m_made) {
        m_copy = make(picture);
        m_made = true;
    }
    return m_copy;
}

QImage make(const QImage& image)
{
    return make(image, blockSize(image.width()));
}

QImage make(const QImage& image, qreal block)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    const QImage source = image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.isNull())
        return {};
    const int width = source.width();
    const int height = source.height();
    block = std::max(block, 1.0);
    const qreal sigma = 0.6 * block;
    const int columns = int(std::ceil(width / block));
    const int rows = int(std::ceil(height / block));

    // 1. Pixellate: the mean colour of every block (premultiplied, so the mean is right).
    // Every pixel counts: skipping some would let fine patterns alias into a wrong colour.
    std::vector<int> columnStart(size_t(columns) + 1, width);
    for (int x = width - 1; x >= 0; --x)
        columnStart[size_t(std::min(int((x + 0.5) / block), columns - 1))] = x;
    columnStart[0] = 0;
    std::vector<quint32> sums(size_t(columns) * rows * 4, 0);
    std::vector<quint32> counts(size_t(columns) * rows, 0);
    for (int y = 0; y < height; ++y) {
        const int row = std::min(int((y + 0.5) / block), rows - 1);
        const uchar* line = source.constScanLine(y);
        for (int column = 0; column < columns; ++column) {
            const int x0 = columnStart[size_t(column)];
            const int x1 = columnStart[size_t(column) + 1];
            quint32* s = &sums[(size_t(row) * columns + column) * 4];
            counts[size_t(row) * columns + column] += quint32(x1 - x0);
            int x = x0;
#ifdef __SSE2__
            const __m128i zero = _mm_setzero_si128();
            while (x + 4 <= x1) {
                // 16-bit lanes hold two pixels' channels; 64 pixels at most before they
                // could overflow.
                __m128i wide = zero;
                const int stop = std::min(x1, x + 64);
                for (; x + 4 <= stop; x += 4) {
                    const __m128i v
                        = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x * 4));
                    wide = _mm_add_epi16(wide, _mm_unpacklo_epi8(v, zero));
                    wide = _mm_add_epi16(wide, _mm_unpackhi_epi8(v, zero));
                }
                alignas(16) quint16 lanes[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(lanes), wide);
                for (int c = 0; c < 4; ++c)
                    s[c] += quint32(lanes[c]) + lanes[c + 4];
            }
#endif
            for (; x < x1; ++x) {
                const uchar* px = line + x * 4;
                s[0] += px[0];
                s[1] += px[1];
                s[2] += px[2];
                s[3] += px[3];
            }
        }
    }
    std::vector<float> blocks(size_t(columns) * rows * 4, 0.f);
    for (size_t b = 0; b < counts.size(); ++b) {
        const float n = counts[b] ? float(counts[b]) : 1.f;
        for (int c = 0; c < 4; ++c)
            blocks[b * 4 + c] = float(sums[b * 4 + c]) / n;
    }

    // 2. Blur across: one line per block row, since every pixel row of a block row is the same.
    const Taps across = taps(width, columns, block, sigma);
    std::vector<float> lines(size_t(rows) * width * 4, 0.f);
    for (int row = 0; row < rows; ++row) {
        const float* blockRow = &blocks[size_t(row) * columns * 4];
        float* out = &lines[size_t(row) * width * 4];
        for (int x = 0; x < width; ++x) {
            const float* w = &across.weights[size_t(x) * Taps::maxTaps];
            const float* b = blockRow + across.first[size_t(x)] * 4;
            float r0 = 0, r1 = 0, r2 = 0, r3 = 0;
            for (int t = 0; t < across.count[size_t(x)]; ++t, b += 4) {
                r0 += w[t] * b[0];
                r1 += w[t] * b[1];
                r2 += w[t] * b[2];
                r3 += w[t] * b[3];
            }
            out[x * 4 + 0] = r0;
            out[x * 4 + 1] = r1;
            out[x * 4 + 2] = r2;
            out[x * 4 + 3] = r3;
        }
    }

    // 3. Blur down: every pixel row mixes the few block-row lines that reach it. All of a
    // row's lines are mixed in one pass and written out at once, so the row is read and
    // written a single time.
    const Taps down = taps(height, rows, block, sigma);
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return {};
    const int span = width * 4;
    for (int y = 0; y < height; ++y) {
        const float* w = &down.weights[size_t(y) * Taps::maxTaps];
        const int count = down.count[size_t(y)];
        const float* mixed[Taps::maxTaps];
        for (int t = 0; t < count; ++t)
            mixed[t] = &lines[size_t(down.first[size_t(y)] + t) * span];
        uchar* __restrict out = result.scanLine(y);
        int i = 0;
#ifdef __SSE2__
        // Rounding each channel alone can lift a colour channel a hair above its alpha: every
        // channel is capped by its pixel's alpha, spread over the pixel's four bytes.
        const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
        for (; i + 16 <= span; i += 16) {
            const __m128 w0 = _mm_set1_ps(w[0]);
            __m128 a = _mm_mul_ps(w0, _mm_loadu_ps(mixed[0] + i));
            __m128 b = _mm_mul_ps(w0, _mm_loadu_ps(mixed[0] + i + 4));
            __m128 c = _mm_mul_ps(w0, _mm_loadu_ps(mixed[0] + i + 8));
            __m128 d = _mm_mul_ps(w0, _mm_loadu_ps(mixed[0] + i + 12));
            for (int t = 1; t < count; ++t) {
                const __m128 wt = _mm_set1_ps(w[t]);
                const float* line = mixed[t] + i;
                a = _mm_add_ps(a, _mm_mul_ps(wt, _mm_loadu_ps(line)));
                b = _mm_add_ps(b, _mm_mul_ps(wt, _mm_loadu_ps(line + 4)));
                c = _mm_add_ps(c, _mm_mul_ps(wt, _mm_loadu_ps(line + 8)));
                d = _mm_add_ps(d, _mm_mul_ps(wt, _mm_loadu_ps(line + 12)));
            }
            const __m128i packed
                = _mm_packus_epi16(_mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)),
                    _mm_packs_epi32(_mm_cvtps_epi32(c), _mm_cvtps_epi32(d)));
            __m128i alpha = _mm_and_si128(packed, alphaMask);
            alpha = _mm_or_si128(alpha, _mm_srli_epi32(alpha, 8));
            alpha = _mm_or_si128(alpha, _mm_srli_epi32(alpha, 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_min_epu8(packed, alpha));
        }
#endif
        for (; i < span; i += 4) {
            uchar px[4];
            for (int k = 0; k < 4; ++k) {
                float sum = w[0] * mixed[0][i + k];
                for (int t = 1; t < count; ++t)
                    sum += w[t] * mixed[t][i + k];
                px[k] = uchar(std::clamp(int(std::lround(sum)), 0, 255));
            }
            out[i + 0] = std::min(px[0], px[3]);
            out[i + 1] = std::min(px[1], px[3]);
            out[i + 2] = std::min(px[2], px[3]);
            out[i + 3] = px[3];
        }
    }
    return result;
}

QImage AreaCopies::copy(const QImage& picture, const QRectF& area)
{
    const QRect pixels = area.toAlignedRect().intersected(picture.rect());
    if (pixels.isEmpty())
        return {};
    const qreal block = blockSize(picture.width(), pixels);
    {
        QMutexLocker lock(&m_mutex);
        for (Entry& entry : m_entries) {
            if (entry.area == pixels) {
                entry.lastUse = ++m_uses;
                return entry.copy;
            }
        }
    }
    // Made outside the lock: a flattening on another thread never waits for the canvas.
    const QImage made = make(picture.copy(pixels), block);
    QMutexLocker lock(&m_mutex);
    // The least recently painted go first; a drag that draws a new area leaves a trail of
    // copies nobody shows again.
    qint64 bytes = made.sizeInBytes();
    for (const Entry& entry : m_entries)
        bytes += entry.copy.sizeInBytes();
    while (!m_entries.empty() && (m_entries.size() >= maxEntries || bytes > maxBytes)) {
        const auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
            [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        bytes -= oldest->copy.sizeInBytes();
        m_entries.erase(oldest);
    }
    m_entries.push_back({pixels, made, ++m_uses});
    return made;
}

} // namespace ombrel::hiddenarea
