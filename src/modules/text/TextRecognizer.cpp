#include "modules/openmp/OpenMPRegions.h"
#include "modules/text/TextModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QPainter>
#include <QScopeGuard>
#include <QThread>
#include <QWaitCondition>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace ombrel::text {

namespace textrecognizer_detail {

// A neighbouring pixel this much lighter or darker makes an edge: text strokes, even light grey
// ones, differ far more; smooth gradients and compression noise far less.
constexpr int edgeStep = 32;
// The resolution tesseract is told a screen picture has (it tunes its noise filters by it).
constexpr int screenResolution = 96;
// At the accurate level, text whose lines are lower than this is enlarged twice before reading.
constexpr int smallTextHeight = 20;
// Enlarging stops where the enlarged picture would be longer than this on its long side.
constexpr int largestEnlargedEdge = 6000;
// Bands are cut no lower than this, so that each keeps a few lines for the layout analysis.
constexpr int defaultBandHeight = 96;
// Blank added around every tile, in pixels of the picture tesseract reads.
constexpr int tileBorder = 10;
// The most workers a pass uses: a busy desktop keeps the other cores.
constexpr int mostWorkers = 4;
// The workers of passes nobody waits on, such as the background reading of captured pages for
// search: each worker's engine holds some 15 MB while it lives, and pages read in the background
// may take longer.
constexpr int backgroundWorkers = 2;
// A tile's quick reading stands for the careful one when tesseract was at least this sure of each
// of its lines and each of its words: on clean screen text it is sure of nearly every line (0.93
// and up), and the careful reading, enlarged, cost half as much again for the same words. A word
// read wrongly, or text the quick reading found hard, brings the confidence under these.
constexpr float sureLine = 0.9f;
constexpr float sureWord = 0.7f;
// Rows with ink this many rows high are a line of text that a reading must account for.
constexpr int lowestText = 4;

struct Layout {
    std::vector<QRect> tiles;
    int lineHeight = 0; // the median height of runs of rows with ink; 0 without ink
};

int median(std::vector<int> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + qsizetype(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Runs of consecutive `true` in `flags`, as [begin, end) pairs.
std::vector<std::pair<int, int>> runs(const std::vector<bool>& flags)
{
    std::vector<std::pair<int, int>> result;
    const int n = int(flags.size());
    for (int i = 0; i < n;) {
        if (!flags[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && flags[j])
            ++j;
        result.emplace_back(i, j);
        i = j;
    }
    return result;
}

// The heights of the runs of rows with ink that can be lines of text: the edge of a window or
// panel across the picture makes a run of a row or two, and taken as the height of the text it
// made large words look small.
std::vector<int> textHeights(const std::vector<std::pair<int, int>>& inkRuns)
{
    std::vector<int> heights;
    for (const auto& [from, to] : inkRuns) {
        if (to - from >= lowestText)
            heights.push_back(to - from);
    }
    if (heights.empty()) {
        for (const auto& [from, to] : inkRuns)
            heights.push_back(to - from);
    }
    return heights;
}

// Whether the pixel at x of a row differs by an edge from its left or upper neighbour.
bool isEdge(const uchar* line, const uchar* above, int x)
{
    const int v = line[x];
    return (x > 0 && std::abs(v - line[x - 1]) > edgeStep)
        || (above && std::abs(v - above[x]) > edgeStep);
}

Layout layOut(const QImage& grey, int preferredBandHeight, int firstBandHeight)
{
    Layout layout;
    const int w = grey.width();
    const int h = grey.height();
    if (w < 1 || h < 1)
        return layout;

    // Where the picture has edges: the only places text can be.
    std::vector<quint8> edges(size_t(w) * size_t(h));
    std::vector<int> rowEdges(h, 0);
    for (int y = 0; y < h; ++y) {
        const uchar* line = grey.constScanLine(y);
        const uchar* above = y > 0 ? grey.constScanLine(y - 1) : nullptr;
        quint8* out = edges.data() + size_t(y) * size_t(w);
        int count = 0;
        for (int x = 0; x < w; ++x) {
            const bool edge = isEdge(line, above, x);
            out[x] = edge;
            count += edge;
        }
        rowEdges[y] = count;
    }

    // A row is blank when at most a few pixels of it are edges: the borders of panels that cross
    // it, not text.
    const int rowTolerance = 2 + w / 400;
    std::vector<bool> blankRow(h), inkRow(h);
    for (int y = 0; y < h; ++y) {
        blankRow[y] = rowEdges[y] <= rowTolerance;
        inkRow[y] = !blankRow[y];
    }
    const std::vector<int> inkHeights = textHeights(runs(inkRow));
    layout.lineHeight = median(inkHeights);
    if (inkHeights.empty())
        return layout;

    // Bands: cut through the middle of a blank run once the band is high enough. Rows with a
    // few edges count as blank, and a run of them may be the tail of a lone descender ("y" read
    // as "v" once cut): a run with an edge on every row is passed over when an emptier run
    // follows close below.
    const std::vector<std::pair<int, int>> blankRuns = runs(blankRow);
    const auto fewestEdges = [&](const std::pair<int, int>& run) {
        return *std::min_element(rowEdges.begin() + run.first, rowEdges.begin() + run.second);
    };
    const int near = std::max(6, layout.lineHeight / 2);
    std::vector<std::pair<int, int>> bands;
    int top = 0;
    for (size_t i = 0; i < blankRuns.size(); ++i) {
        const auto [from, to] = blankRuns[i];
        if (i + 1 < blankRuns.size() && blankRuns[i + 1].first - to <= near
            && fewestEdges(blankRuns[i + 1]) < fewestEdges(blankRuns[i]))
            continue;
        const int cut = (from + to) / 2;
        if (cut - top >= (bands.empty() ? firstBandHeight : preferredBandHeight) && from > 0
            && to < h) {
            bands.emplace_back(top, cut);
            top = cut;
        }
    }
    bands.emplace_back(top, h);

    for (const auto& [bandTop, bandBottom] : bands) {
        std::vector<int> columnEdges(w, 0);
        // Edges on the band's blank rows: only the upright edges of windows and panels that
        // cross the whole band make them.
        std::vector<int> columnFrame(w, 0);
        int blankRows = 0;
        for (int y = bandTop; y < bandBottom; ++y) {
            const quint8* row = edges.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x)
                columnEdges[x] += row[x];
            if (blankRow[y]) {
                ++blankRows;
                for (int x = 0; x < w; ++x)
                    columnFrame[x] += row[x];
            }
        }
        std::vector<bool> bandInkRow(inkRow.begin() + bandTop, inkRow.begin() + bandBottom);
        const std::vector<int> bandInk = textHeights(runs(bandInkRow));
        if (bandInk.empty())
            continue;
        // A gutter is a blank stretch wider than twice the band's lines are high: far wider than
        // the space between words, so it parts columns and leaves sentences whole.
        const int gutterWidth = std::max(16, 2 * median(bandInk));
        // The edge of a window beside the words is no ink of theirs: kept in their tile, it
        // stood at the tile's side as a bar, and tesseract read the first word with the bar
        // as a broken line and lost it.
        constexpr int fewestFrameRows = 4;
        std::vector<bool> blankColumn(w);
        for (int x = 0; x < w; ++x) {
            const bool frame = blankRows >= fewestFrameRows && 2 * columnFrame[x] > blankRows;
            blankColumn[x] = columnEdges[x] <= 2 || frame;
        }
        std::vector<int> cuts {0};
        int firstInk = -1, lastInk = -1;
        for (int x = 0; x < w; ++x) {
            if (!blankColumn[x]) {
                if (firstInk < 0)
                    firstInk = x;
                lastInk = x;
            }
        }
        if (firstInk < 0)
            continue;
        for (const auto& [from, to] : runs(blankColumn)) {
            if (to - from >= gutterWidth && from > firstInk && to <= lastInk)
                cuts.push_back((from + to) / 2);
        }
        cuts.push_back(w);
        // Tiles keep a margin of blank around their ink, which the layout analysis wants.
        constexpr int margin = 8;
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            int left = cuts[i];
            int right = cuts[i + 1];
            int inkLeft = right, inkRight = left - 1;
            for (int x = left; x < right; ++x) {
                if (!blankColumn[x]) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = x;
                }
            }
            if (inkRight < inkLeft)
                continue;
            left = std::max(left, inkLeft - margin);
            right = std::min(right, inkRight + 1 + margin);
            layout.tiles.emplace_back(left, bandTop, right - left, bandBottom - bandTop);
        }
    }
    return layout;
}

QImage greyOnWhite(const QImage& image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    // Laid on white a band of rows at a time: a white copy of a whole large screen would take
    // four times the memory of the grey picture, for every page read at once.
    constexpr int band = 64;
    QImage grey(image.size(), QImage::Format_Grayscale8);
    QImage flat(image.width(), band, QImage::Format_RGB32);
    for (int top = 0; top < image.height(); top += band) {
        const int rows = std::min(band, image.height() - top);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(QPoint(0, 0), image, QRect(0, top, image.width(), rows));
        painter.end();
        const QImage part = flat.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < rows; ++y)
            std::memcpy(grey.scanLine(top + y), part.constScanLine(y), size_t(image.width()));
    }
    return grey;
}

uchar commonestShade(const QImage& grey)
{
    std::array<int, 256> histogram {};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++histogram[line[x]];
    }
    return uchar(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
}

// Tesseract reads dark text on a light ground; a tile whose commonest shade is dark is turned
// over first.
bool hasDarkGround(const QImage& grey)
{
    return commonestShade(grey) < 128;
}

// Patches of another ground inside a tile, such as a coloured button or a highlighted row, are
// turned to the tile's ground with their text dark on it. Tesseract thresholds a tile as a whole:
// white words on a blue button became holes in a dark blob, and were not read.
void evenPatches(QImage& grey)
{
    const int w = grey.width();
    const int h = grey.height();
    const int ground = commonestShade(grey);
    // Darker than this is ink or another ground; the tile's ground is light here.
    const int darkBelow = ground - 64;
    // A run of dark this long on one row is ground, not a stroke of text of the tile's size.
    constexpr int groundRun = 24;
    constexpr int lowestPatch = 16;
    if (darkBelow <= 0 || w < groundRun || h < lowestPatch)
        return;

    struct Run {
        int y, from, to; // [from, to)
    };
    std::vector<Run> dark;
    std::vector<size_t> rowStart(size_t(h) + 1);
    for (int y = 0; y < h; ++y) {
        rowStart[size_t(y)] = dark.size();
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < w;) {
            if (line[x] >= darkBelow) {
                ++x;
                continue;
            }
            int end = x;
            while (end < w && line[end] < darkBelow)
                ++end;
            if (end - x >= groundRun)
                dark.push_back({y, x, end});
            x = end;
        }
    }
    rowStart[size_t(h)] = dark.size();

    // Runs that overlap across are one patch when they are close above one another: the rows
    // through a patch's words hold only short runs between the letters.
    std::vector<size_t> parent(dark.size());
    std::iota(parent.begin(), parent.end(), size_t(0));
    const auto root = [&](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    for (int y = 1; y < h; ++y) {
        for (int above = std::max(0, y - groundRun); above < y; ++above) {
            size_t first = rowStart[size_t(above)];
            for (size_t i = rowStart[size_t(y)]; i < rowStart[size_t(y + 1)]; ++i) {
                while (first < rowStart[size_t(above + 1)] && dark[first].to <= dark[i].from)
                    ++first;
                for (size_t j = first; j < rowStart[size_t(above + 1)] && dark[j].from < dark[i].to;
                     ++j)
                    parent[root(i)] = root(j);
            }
        }
    }
    std::vector<QRect> bounds(dark.size());
    for (size_t i = 0; i < dark.size(); ++i)
        bounds[root(i)] |= QRect(dark[i].from, dark[i].y, dark[i].to - dark[i].from, 1);

    for (size_t i = 0; i < dark.size(); ++i) {
        const QRect patch = bounds[i];
        if (root(i) != i || patch.width() < groundRun || patch.height() < lowestPatch)
            continue;
        // A patch is a filled box: dark along most of each edge just inside it (the strokes of a
        // large letter are not), with something lighter inside it.
        const auto darkAcross = [&](int y) {
            const uchar* line = grey.constScanLine(y);
            int count = 0;
            for (int x = patch.left() + 4; x <= patch.right() - 4; ++x)
                count += line[x] < darkBelow;
            return 4 * count >= 3 * (patch.width() - 8);
        };
        const auto darkDown = [&](int x) {
            int count = 0;
            for (int y = patch.top() + 4; y <= patch.bottom() - 4; ++y)
                count += grey.constScanLine(y)[x] < darkBelow;
            return 4 * count >= 3 * (patch.height() - 8);
        };
        if (!darkAcross(patch.top() + 2) || !darkAcross(patch.bottom() - 2)
            || !darkDown(patch.left() + 2) || !darkDown(patch.right() - 2))
            continue;
        std::array<int, 256> histogram {};
        for (int y = patch.top(); y <= patch.bottom(); ++y) {
            const uchar* line = grey.constScanLine(y);
            for (int x = patch.left(); x <= patch.right(); ++x)
                ++histogram[line[x]];
        }
        const int shade
            = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
        int lighter = 0, darker = 0, lightest = shade, darkest = shade;
        for (int v = 0; v < 256; ++v) {
            if (!histogram[size_t(v)])
                continue;
            if (v > shade + 48)
                lighter += histogram[size_t(v)];
            if (v < shade - 48)
                darker += histogram[size_t(v)];
            lightest = std::max(lightest, v);
            darkest = std::min(darkest, v);
        }
        // Words take a small share of the patch they are written on; a bold round letter, whose
        // hole a box round it would take for words, is far less filled.
        const int area = patch.width() * patch.height();
        const int marks = std::max(lighter, darker);
        if (marks * 50 < area || marks * 3 > area)
            continue;
        for (int y = patch.top(); y <= patch.bottom(); ++y) {
            uchar* line = grey.scanLine(y);
            for (int x = patch.left(); x <= patch.right(); ++x) {
                const int v = line[x];
                const int turned = lighter >= darker
                    ? ground - (v - shade) * ground / std::max(1, lightest - shade)
                    : ground - (shade - v) * ground / std::max(1, shade - darkest);
                line[x] = uchar(std::clamp(turned, 0, 255));
            }
        }
    }
}

QString languageList(const QStringList& wanted)
{
    QStringList present;
    const QDir models(modelFolder());
    for (const QString& language : wanted) {
        if (!language.isEmpty() && !language.contains(QLatin1Char('/'))
            && models.exists(language + QStringLiteral(".traineddata")))
            present.append(language);
    }
    return present.join(QLatin1Char('+'));
}

// How many workers hold an engine or are making one, and how many engines are to be made ahead
// of a pass.
std::atomic<int> liveEngines {0};
std::atomic<int> enginesBeingMade {0};
// How long an idle worker waits for tiles before it ends, and its engine with it: captures a few
// seconds apart find their engines made, and an idle program does not hold tesseract's models
// (some 9 MB a worker).
std::atomic<int> engineKeepMs {10000};

// The engine of one worker thread, made on its first tile and kept for the next passes until the
// worker ends.
struct Engine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    QString madeFor; // languages and correction it was made with
    bool tried = false; // whether it was made, or failed to be made, at all
    bool failed = false;

    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() { release(); }

    // Ends the engine as its worker ends.
    void release()
    {
        if (!api)
            return;
        drop();
        // The models are freed in many small blocks between the pictures' large ones: give the
        // pages back to the system now rather than at the next trim.
        malloc_trim(0);
    }

    void drop()
    {
        if (!api)
            return;
        api->End();
        api.reset();
        --liveEngines;
    }

    // `ahead`: made ahead of a pass, by one of the warm-ups counted in `enginesBeingMade`, which
    // hands its count over to the engine (and is told so) once the making starts.
    static QString keyOf(const QString& languages, bool correction)
    {
        return languages + (correction ? QStringLiteral("+words") : QString());
    }

    // Whether the engine was made (or failed to be made) for these languages and correction.
    bool isFor(const QString& languages, bool correction) const
    {
        return tried && madeFor == keyOf(languages, correction);
    }

    tesseract::TessBaseAPI* get(const QString& languages, bool correction, bool* ahead = nullptr)
    {
        const QString key = keyOf(languages, correction);
        if (key == madeFor)
            return failed ? nullptr : api.get();
        drop();
        madeFor = key;
        tried = true;
        failed = languages.isEmpty();
        if (failed)
            return nullptr;
        auto made = std::make_unique<tesseract::TessBaseAPI>();
        std::vector<std::string> names {"debug_file"};
        std::vector<std::string> values {"/dev/null"};
        if (!correction) {
            for (const char* list : {"load_system_dawg", "load_freq_dawg"}) {
                names.emplace_back(list);
                values.emplace_back("0");
            }
        }
        const QByteArray folder = QFile::encodeName(modelFolder());
        const QByteArray codes = languages.toUtf8();
        // Counted from now: the making holds most of the engine's memory already.
        ++liveEngines;
        if (ahead) {
            --enginesBeingMade;
            *ahead = false;
        }
        if (made->Init(folder.constData(), codes.constData(), tesseract::OEM_LSTM_ONLY, nullptr, 0,
                &names, &values, false)
            != 0) {
            --liveEngines;
            failed = true;
            return nullptr;
        }
        api = std::move(made);
        return api.get();
    }
};

thread_local Engine engine;

struct TileReading {
    bool ok = true;
    bool stopped = false;
    std::vector<TextRecognizer::Observation> lines;
    float leastWordConfidence = 1; // of the words with text, 0 to 1
};

// Tiles recognised so far, at the fast and at the accurate level.
std::atomic<std::uint64_t> tilesRecognised[2] {};

// Tesseract asks this between words; a stopped pass ends the tile there.
bool tileCancelled(void* request, int)
{
    const auto& stopped = static_cast<const TextRecognizer::Request*>(request)->stopped;
    return stopped && stopped();
}

TileReading readTile(const QImage& grey, QRect tile, double scale, const QString& languages,
    const TextRecognizer::Request& request, TextRecognizer::Level level)
{
    TileReading reading;
    if (request.stopped && request.stopped()) {
        reading.stopped = true;
        return reading;
    }
    // Tesseract's OpenMP regions run straight on this worker while it recognises.
    ombrel_openmp_run_straight(true);
    const auto done = qScopeGuard([] { ombrel_openmp_run_straight(false); });
    tesseract::TessBaseAPI* api = engine.get(languages, request.languageCorrection);
    if (!api) {
        reading.ok = false;
        return reading;
    }
    QImage part = grey.copy(tile);
    if (scale != 1)
        part = part.scaled(qRound(part.width() * scale), qRound(part.height() * scale),
            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (hasDarkGround(part))
        part.invertPixels();
    evenPatches(part);
    // A border of the tile's own ground: tesseract takes ink at the very edge of its picture for
    // noise, and read words of a tile cut close to them wrongly where it read them whole on the
    // page.
    const int pad = tileBorder;
    {
        const uchar ground = commonestShade(part);
        QImage padded(part.width() + 2 * pad, part.height() + 2 * pad, QImage::Format_Grayscale8);
        padded.fill(QColor(ground, ground, ground));
        for (int y = 0; y < part.height(); ++y)
            std::copy_n(part.constScanLine(y), part.width(), padded.scanLine(y + pad) + pad);
        part = padded;
    }

    const bool accurate = level == TextRecognizer::Level::accurate;
    ++tilesRecognised[accurate];
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetVariable("tessedit_do_invert", accurate ? "1" : "0");
    api->SetImage(part.constBits(), part.width(), part.height(), 1, int(part.bytesPerLine()));
    api->SetSourceResolution(qRound(screenResolution * scale));
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &tileCancelled;
    monitor.cancel_this = const_cast<TextRecognizer::Request*>(&request);
    const int failed = api->Recognize(request.stopped ? &monitor : nullptr);
    if (request.stopped && request.stopped()) {
        api->Clear();
        reading.stopped = true;
        return reading;
    }
    if (failed != 0) {
        api->Clear();
        return reading;
    }

    const auto toPicture = [&](int left, int top, int right, int bottom) {
        const int x0 = tile.x() + int(std::floor((left - pad) / scale));
        const int y0 = tile.y() + int(std::floor((top - pad) / scale));
        const int x1 = tile.x() + int(std::ceil((right - pad) / scale));
        const int y1 = tile.y() + int(std::ceil((bottom - pad) / scale));
        return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
    };

    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    TextRecognizer::Observation line;
    const auto finishLine = [&] {
        if (!line.text.trimmed().isEmpty())
            reading.lines.push_back(std::move(line));
        line = {};
    };
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_SYMBOL))
                continue;
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                finishLine();
                line.confidence
                    = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.f, 0.f, 1.f);
            } else if (it->IsAtBeginningOf(tesseract::RIL_WORD) && !line.text.isEmpty()) {
                line.text += QLatin1Char(' ');
                line.characterBoxes.emplace_back();
            }
            std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            if (!symbol)
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            const QString text = QString::fromUtf8(symbol.get());
            const QRect box = it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom)
                ? toPicture(left, top, right, bottom)
                : QRect();
            line.text += text;
            line.characterBoxes.insert(line.characterBoxes.end(), size_t(text.size()), box);
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    finishLine();
    if (it) {
        it->Begin();
        do {
            std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
            if (word && word[0] != 0)
                reading.leastWordConfidence = std::min(reading.leastWordConfidence,
                    std::clamp(it->Confidence(tesseract::RIL_WORD) / 100.f, 0.f, 1.f));
        } while (it->Next(tesseract::RIL_WORD));
    }
    it.reset();
    api->Clear();
    return reading;
}

// Whether a tile's quick reading can stand for its careful one: tesseract was sure of every line
// and word it read, and every line of ink in the tile is among them (a faint or tiny line that the
// quick reading passed over is left for the careful one).
bool sure(const TileReading& reading, const QImage& grey, QRect tile)
{
    if (!reading.ok || reading.stopped || reading.lines.empty()
        || reading.leastWordConfidence < sureWord)
        return false;
    std::vector<bool> read(size_t(tile.height()), false);
    for (const TextRecognizer::Observation& line : reading.lines) {
        if (line.confidence < sureLine)
            return false;
        QRect box;
        for (const QRect& character : line.characterBoxes)
            box |= character;
        for (int y = std::max(box.top(), tile.top()); y <= std::min(box.bottom(), tile.bottom());
             ++y)
            read[size_t(y - tile.top())] = true;
    }
    // Rows with ink, found as the layout finds them, within the tile's columns.
    const int tolerance = 2 + tile.width() / 400;
    std::vector<bool> ink(size_t(tile.height()), false);
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
        const uchar* line = grey.constScanLine(y);
        const uchar* above = y > 0 ? grey.constScanLine(y - 1) : nullptr;
        int edges = 0;
        for (int x = tile.left(); x <= tile.right(); ++x)
            edges += isEdge(line, above, x);
        ink[size_t(y - tile.top())] = edges > tolerance;
    }
    for (const auto& [from, to] : runs(ink)) {
        if (to - from >= lowestText
            && std::none_of(read.begin() + from, read.begin() + to, [](bool r) { return r; }))
            return false;
    }
    return true;
}

// Quick readings of the tiles of recent pictures, which the careful pass of the same picture
// starts from instead of reading them again: a page is read quickly first, then carefully. A
// careful pass takes its picture's readings away; only the last few pictures are kept.
class QuickReadings {
public:
    struct Key {
        qint64 picture = 0; // QImage::cacheKey: the same for copies of one unchanged picture
        QSize size;
        QString engine; // languages and correction
        bool operator==(const Key&) const = default;
    };

    void keep(const Key& key, QRect tile, const TileReading& reading)
    {
        QMutexLocker lock(&m_mutex);
        auto found = std::find_if(
            m_pictures.begin(), m_pictures.end(), [&](const Picture& p) { return p.key == key; });
        if (found == m_pictures.end()) {
            if (m_pictures.size() >= mostPictures)
                m_pictures.pop_front();
            m_pictures.push_back({key, {}});
            found = std::prev(m_pictures.end());
        }
        found->tiles.emplace_back(tile, reading);
    }

    std::optional<TileReading> find(const Key& key, QRect tile)
    {
        QMutexLocker lock(&m_mutex);
        for (const Picture& picture : m_pictures) {
            if (!(picture.key == key))
                continue;
            for (const auto& [at, reading] : picture.tiles) {
                if (at == tile)
                    return reading;
            }
        }
        return std::nullopt;
    }

    void forget(const Key& key)
    {
        QMutexLocker lock(&m_mutex);
        std::erase_if(m_pictures, [&](const Picture& p) { return p.key == key; });
    }

private:
    static constexpr size_t mostPictures = 8;
    struct Picture {
        Key key;
        std::vector<std::pair<QRect, TileReading>> tiles;
    };
    QMutex m_mutex;
    std::deque<Picture> m_pictures;
};

QuickReadings& quickReadings()
{
    static QuickReadings readings;
    return readings;
}

// A tile of a careful pass: the quick reading where it is sure, else the careful reading.
// `picturePlace` is where the tile lies in the picture, which the quick readings are kept by.
TileReading readCarefully(const QImage& grey, QRect tile, double scale, const QString& languages,
    const TextRecognizer::Request& request, const QuickReadings::Key& picture, QRect picturePlace)
{
    if (request.stopped && request.stopped()) {
        TileReading stopped;
        stopped.stopped = true;
        return stopped;
    }
    std::optional<TileReading> quick = quickReadings().find(picture, picturePlace);
    if (!quick)
        quick = readTile(grey, tile, 1, languages, request, TextRecognizer::Level::fast);
    if (quick->stopped || sure(*quick, grey, tile))
        return std::move(*quick);
    return readTile(grey, tile, scale, languages, request, TextRecognizer::Level::accurate);
}

// Moves a tile's reading from the tile's own pixels to the picture's.
void moveTo(TileReading& reading, QPoint tileCorner)
{
    for (TextRecognizer::Observation& line : reading.lines) {
        for (QRect& box : line.characterBoxes) {
            if (!box.isNull())
                box.translate(tileCorner);
        }
    }
}

void endWorkers();

// The recognition workers: threads of their own, each with its engine, at most `allowedWorkers`
// of them. Tiles wait in two lines, those of quick passes first, each pass's in reading order. A
// worker that finds no tile for `engineKeepMs` ends, its engine with it; a worker beyond the
// number allowed ends as soon as it is between tiles, so the engines of a read that someone
// waited on go once the wait is over.
struct Workers {
    QMutex mutex;
    QWaitCondition ready; // a tile waits, or the number allowed or the keeping time changed
    // A tile's reading and the engine it reads with.
    struct Tile {
        std::function<void()> read;
        QString languages;
        bool correction = false;
    };
    std::deque<Tile> quick;
    std::deque<Tile> careful;
    int running = 0; // workers that have not decided to end
    int idle = 0; // of them, those waiting for a tile
    int waitedOn = 0; // reads a person waits on now
    bool closing = false; // the program ends: workers end once the lines are empty
    std::vector<std::thread> threads;
    std::vector<std::thread::id> ended;

    int allowed() const { return waitedOn > 0 ? workerCount() : backgroundWorkerCount(); }
    size_t waitingTiles() const { return quick.size() + careful.size(); }

    // Joins the threads that have ended; the mutex is held.
    void joinEnded()
    {
        for (const std::thread::id id : ended) {
            const auto found = std::find_if(threads.begin(), threads.end(),
                [id](const std::thread& t) { return t.get_id() == id; });
            if (found == threads.end())
                continue;
            found->join();
            threads.erase(found);
        }
        ended.clear();
    }

    // Wakes idle workers for the waiting tiles and starts more for the tiles left, up to the
    // number allowed; the mutex is held. (A woken worker stays counted idle until it runs, so
    // tiles queued one after another wake it again, which does nothing.)
    void staff()
    {
        joinEnded();
        const int tiles = int(waitingTiles());
        const int woken = std::min(idle, tiles);
        for (int i = 0; i < woken; ++i)
            ready.wakeOne();
        const int more = std::min(tiles - woken, allowed() - running);
        for (int i = 0; i < more; ++i)
            start();
    }

    void start()
    {
        ++running;
        threads.emplace_back([this] { work(); });
    }

    void work()
    {
        QMutexLocker lock(&mutex);
        for (;;) {
            if (running > allowed())
                break;
            auto& line = quick.empty() ? careful : quick;
            if (!line.empty() && !engine.isFor(line.front().languages, line.front().correction)) {
                // A worker makes its engine before it takes a tile, so the tiles first in line go
                // to workers that have one: the first lines of a page do not wait for an engine.
                const QString languages = line.front().languages;
                const bool correction = line.front().correction;
                lock.unlock();
                ombrel_openmp_run_straight(true);
                engine.get(languages, correction);
                ombrel_openmp_run_straight(false);
                lock.relock();
                continue;
            }
            if (!line.empty()) {
                std::function<void()> read = std::move(line.front().read);
                line.pop_front();
                lock.unlock();
                read();
                read = nullptr;
                lock.relock();
                continue;
            }
            if (closing)
                break;
            ++idle;
            const bool woken = ready.wait(&mutex, QDeadlineTimer(engineKeepMs.load()));
            --idle;
            if (!woken && waitingTiles() == 0)
                break;
        }
        // Counted out at once, so no other worker ends for the same surplus.
        --running;
        lock.unlock();
        engine.release();
        lock.relock();
        ended.push_back(std::this_thread::get_id());
    }
};

Workers& workers()
{
    static Workers* const made = [] {
        auto* pool = new Workers;
        qAddPostRoutine(endWorkers);
        return pool;
    }();
    return *made;
}

void endWorkers()
{
    Workers& pool = workers();
    // Each worker reads what is left, lets its engine go and ends before tesseract's own shared
    // data is torn down at exit.
    std::vector<std::thread> threads;
    {
        QMutexLocker lock(&pool.mutex);
        pool.closing = true;
        pool.ready.wakeAll();
        threads.swap(pool.threads);
        pool.ended.clear();
    }
    for (std::thread& thread : threads)
        thread.join();
}

void schedule(std::function<void()> tile, const QString& languages, bool correction, bool quick)
{
    Workers& pool = workers();
    QMutexLocker lock(&pool.mutex);
    (quick ? pool.quick : pool.careful).push_back({std::move(tile), languages, correction});
    pool.staff();
}

int allowedWorkers()
{
    Workers& pool = workers();
    QMutexLocker lock(&pool.mutex);
    return pool.allowed();
}

// Someone begins or ends waiting on a read: every worker reads meanwhile.
void setWaitedOn(bool begins)
{
    Workers& pool = workers();
    QMutexLocker lock(&pool.mutex);
    pool.waitedOn += begins ? 1 : -1;
    if (begins) {
        pool.staff();
    } else {
        // Idle workers beyond those allowed end now.
        pool.ready.wakeAll();
    }
}

} // namespace textrecognizer_detail

void prepare(const TextRecognizer::Request& request)
{
    namespace detail = textrecognizer_detail;
    const QString languages = detail::languageList(request.languages);
    if (languages.isEmpty())
        return;
    const bool correction = request.languageCorrection;
    const int missing = detail::allowedWorkers() - detail::liveEngines - detail::enginesBeingMade;
    for (int i = 0; i < missing; ++i) {
        ++detail::enginesBeingMade;
        // Queued with the quick passes' tiles: a tile that comes first makes the same engine.
        detail::schedule(
            [languages, correction] {
                ombrel_openmp_run_straight(true);
                bool stillReserved = true;
                detail::engine.get(languages, correction, &stillReserved);
                ombrel_openmp_run_straight(false);
                if (stillReserved)
                    --detail::enginesBeingMade;
            },
            languages, correction, true);
    }
}

int enginesAlive()
{
    namespace detail = textrecognizer_detail;
    // A warm-up counts until its engine does: never none while one is coming.
    return detail::liveEngines + detail::enginesBeingMade;
}

void keepEnginesFor(int milliseconds)
{
    namespace detail = textrecognizer_detail;
    detail::engineKeepMs = milliseconds;
    detail::Workers& pool = detail::workers();
    QMutexLocker lock(&pool.mutex);
    // A waiting worker keeps the time it began waiting with: wake each, so that it waits anew.
    pool.ready.wakeAll();
}

void waitedOn(bool begins)
{
    textrecognizer_detail::setWaitedOn(begins);
}

int backgroundWorkerCount()
{
    return std::min(workerCount(), textrecognizer_detail::backgroundWorkers);
}

std::uint64_t tilesRead(TextRecognizer::Level level)
{
    return textrecognizer_detail::tilesRecognised[level == TextRecognizer::Level::accurate];
}

int workerCount()
{
    return std::clamp(QThread::idealThreadCount(), 1, textrecognizer_detail::mostWorkers);
}

QString modelFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata",
             "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata"}) {
        if (QFileInfo(QString::fromLatin1(folder)).isDir())
            return QString::fromLatin1(folder);
    }
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

std::vector<QRect> tiles(const QImage& grey, int preferredBandHeight)
{
    return textrecognizer_detail::layOut(grey, preferredBandHeight, preferredBandHeight).tiles;
}

std::optional<std::vector<TextRecognizer::Observation>> perform(
    const QImage& image, const TextRecognizer::Request& request)
{
    namespace detail = textrecognizer_detail;
    const QString languages = detail::languageList(request.languages);
    if (languages.isEmpty() || image.isNull())
        return std::nullopt;
    // More bands than workers, so that a slow band does not leave the others idle.
    const int bandHeight
        = std::max(detail::defaultBandHeight, image.height() / (3 * workerCount()));
    // The first band is as low as a band can be, so the first lines come soon. The grey copy of
    // the whole picture is only for the layout: kept while the tiles wait for workers, the copies
    // of several pages read at once added up at the moment a capture holds the most.
    const detail::Layout layout = detail::layOut(
        detail::greyOnWhite(image), bandHeight, std::min(bandHeight, detail::defaultBandHeight));
    if (request.stopped && request.stopped())
        return std::nullopt;

    double scale = 1;
    if (request.level == TextRecognizer::Level::accurate && layout.lineHeight > 0
        && layout.lineHeight < detail::smallTextHeight
        && 2 * std::max(image.width(), image.height()) <= detail::largestEnlargedEdge)
        scale = 2;

    // The caller waits for the workers and never runs a tile itself, so no recognition runs on
    // the caller's thread (a pool's own waiting would take queued work over).
    struct Pending {
        QMutex mutex;
        QWaitCondition finished;
        std::vector<detail::TileReading> readings;
        std::vector<bool> read;
    };
    const auto pending = std::make_shared<Pending>();
    const size_t count = layout.tiles.size();
    pending->readings.resize(count);
    pending->read.resize(count);
    // The request goes to the workers without the delivery, which only the caller makes.
    TextRecognizer::Request asked = request;
    asked.delivered = nullptr;
    // Quick passes go ahead of careful ones waiting for a worker: they are what a person sees
    // first.
    const bool quick = request.level == TextRecognizer::Level::fast;
    const detail::QuickReadings::Key picture {image.cacheKey(), image.size(),
        languages + (request.languageCorrection ? QStringLiteral("+words") : QString())};
    for (size_t i = 0; i < count; ++i) {
        detail::schedule(
            [pending, i, image, tile = layout.tiles[i], scale, languages, asked, quick, picture] {
                // The tile's own grey picture, made when a worker takes it; its readings are in
                // its own pixels until they are handed over.
                const QImage grey = detail::greyOnWhite(image.copy(tile));
                const QRect whole(QPoint(0, 0), tile.size());
                detail::TileReading reading;
                if (quick) {
                    reading = detail::readTile(
                        grey, whole, scale, languages, asked, TextRecognizer::Level::fast);
                    if (reading.ok && !reading.stopped)
                        detail::quickReadings().keep(picture, tile, reading);
                } else {
                    reading = detail::readCarefully(
                        grey, whole, scale, languages, asked, picture, tile);
                }
                detail::moveTo(reading, tile.topLeft());
                QMutexLocker lock(&pending->mutex);
                pending->readings[i] = std::move(reading);
                pending->read[i] = true;
                pending->finished.wakeAll();
            },
            languages, request.languageCorrection, quick);
    }
    // Tiles are handed over in reading order as soon as every one before them is read.
    std::vector<TextRecognizer::Observation> lines;
    bool ok = true;
    size_t next = 0;
    QMutexLocker lock(&pending->mutex);
    while (next < count) {
        while (!pending->read[next])
            pending->finished.wait(&pending->mutex);
        detail::TileReading reading = std::move(pending->readings[next]);
        ++next;
        ok = ok && reading.ok && !reading.stopped;
        if (!ok || !request.delivered) {
            std::move(reading.lines.begin(), reading.lines.end(), std::back_inserter(lines));
            continue;
        }
        lock.unlock();
        // Whoever stopped the pass while this tile was read wants no more of it.
        if (request.stopped && request.stopped())
            ok = false;
        else if (!reading.lines.empty())
            request.delivered(reading.lines);
        std::move(reading.lines.begin(), reading.lines.end(), std::back_inserter(lines));
        lock.relock();
    }
    lock.unlock();
    if (!quick)
        detail::quickReadings().forget(picture);
    if (!ok)
        return std::nullopt;
    return lines;
}

} // namespace ombrel::text

extern "C" __attribute__((visibility("default"))) const void* ombrel_text_table()
{
    namespace text = ombrel::text;
    static const ombrel::modules::TextModule table {
        .perform = text::perform,
        .tiles = text::tiles,
        .workerCount = text::workerCount,
        .modelFolder = text::modelFolder,
        .prepare = text::prepare,
        .enginesAlive = text::enginesAlive,
        .keepEnginesFor = text::keepEnginesFor,
        .tilesRead = text::tilesRead,
        .waitedOn = text::waitedOn,
        .backgroundWorkerCount = text::backgroundWorkerCount,
    };
    return &table;
}
