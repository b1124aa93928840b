#include "recording/ContentMap.h"
#include "support/TestMovie.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace ombrel {
namespace {

using Cells = ContentMap::Cells;

Cells cellsOf(std::initializer_list<std::pair<int, int>> marked)
{
    Cells cells {};
    for (auto [row, column] : marked)
        cells[size_t(row * ContentMap::columns + column)] = true;
    return cells;
}

bool at(const Cells& cells, int row, int column)
{
    return cells[size_t(row * ContentMap::columns + column)];
}

TEST(ContentMap, SampleTimes)
{
    struct Case {
        double duration;
        size_t count;
        double step;
    };
    for (const Case& c : {Case {10, 10, 1}, Case {480, 240, 2}, Case {0.5, 1, 1}, Case {0, 0, 0},
             Case {3600, 240, 15}, Case {240.5, 240, 240.5 / 240}}) {
        SCOPED_TRACE(c.duration);
        const auto times = ContentMap::sampleTimes(c.duration);
        ASSERT_EQ(times.size(), c.count);
        for (size_t k = 0; k < times.size(); ++k)
            EXPECT_DOUBLE_EQ(times[k], double(k) * c.step);
    }
}

TEST(ContentMap, CellsHoldContentFromAGreySpanOf18)
{
    struct Case {
        int low;
        int high;
        bool content;
    };
    for (const Case& c : {Case {100, 118, true}, Case {100, 117, false}, Case {0, 255, true},
             Case {50, 50, false}}) {
        SCOPED_TRACE(c.high);
        QImage picture(480, 270, QImage::Format_RGB32);
        picture.fill(qRgb(c.low, c.low, c.low));
        picture.setPixel(333, 125, qRgb(c.high, c.high, c.high)); // in row 12, column 33
        const Cells cells = ContentMap::cells(picture);
        EXPECT_EQ(at(cells, 12, 33), c.content);
        EXPECT_EQ(std::count(cells.begin(), cells.end(), true), c.content ? 1 : 0);
    }
    // A picture of another shape is stretched over the grid: its right half lands on the right
    // half of the columns.
    QImage tall(100, 400, QImage::Format_RGB32);
    tall.fill(Qt::white);
    for (int y = 0; y < 400; y += 2) {
        for (int x = 50; x < 100; ++x)
            tall.setPixel(x, y, qRgb(0, 0, 0));
    }
    const Cells stretched = ContentMap::cells(tall);
    EXPECT_FALSE(at(stretched, 13, 10));
    EXPECT_TRUE(at(stretched, 13, 40));
}

TEST(ContentMap, ThePointersOwnMarksAreRemoved)
{
    // The pointer at row 13, column 24. An isolated speck two cells away is cleared; a cell with
    // three content neighbours stays, as does a speck three cells away.
    const Cells given
        = cellsOf({{11, 22}, {13, 26}, {14, 26}, {15, 26}, {15, 25}, {13, 27}, {13, 21}});
    const Cells cleaned = ContentMap::withoutPointer(given, 24.5 / 48, 13.5 / 27);
    EXPECT_FALSE(at(cleaned, 11, 22));
    EXPECT_TRUE(at(cleaned, 14, 26)); // three neighbours
    EXPECT_TRUE(at(cleaned, 13, 21)); // outside the pointer's reach
    EXPECT_FALSE(at(cleaned, 13, 26)); // two neighbours only
    EXPECT_TRUE(at(cleaned, 13, 27)); // beyond the pointer's reach: kept whatever its neighbours

    // At the grid's corner the reach is clipped.
    const Cells edge = ContentMap::withoutPointer(cellsOf({{0, 0}, {26, 47}}), 0, 0);
    EXPECT_FALSE(at(edge, 0, 0));
    EXPECT_TRUE(at(edge, 26, 47));
}

TEST(ContentMap, QuestionsAskTheSampleOfTheirTime)
{
    // Early: content on the left; later: on the right.
    std::vector<std::pair<double, Cells>> samples;
    Cells left {};
    Cells right {};
    for (int r = 10; r < 17; ++r) {
        for (int c = 0; c < 8; ++c)
            left[size_t(r * 48 + c)] = true;
        for (int c = 40; c < 48; ++c)
            right[size_t(r * 48 + c)] = true;
    }
    samples.push_back({5.0, right});
    samples.push_back({1.0, left}); // out of order: sorted
    const ContentMap map(samples);
    EXPECT_EQ(map.times(), (std::vector<double> {1.0, 5.0}));
    struct Case {
        double time;
        bool leftBlank;
    };
    for (const Case& c :
        {Case {-3, false}, Case {1, false}, Case {4.99, false}, Case {5, true}, Case {99, true}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(map.isBlank(0.05, 0.5, c.time), c.leftBlank);
        EXPECT_EQ(map.isBlank(0.95, 0.5, c.time), !c.leftBlank);
    }
}

TEST(ContentMap, TheBlankTestClipsItsSquareAtTheEdges)
{
    // At (0, 0) the square covers rows 0 to 2 and columns 0 to 2: one content cell of nine. Six
    // more far away keep the map from counting as nearly empty.
    const ContentMap within(
        {{0.0, cellsOf({{2, 2}, {24, 45}, {24, 46}, {24, 47}, {25, 45}, {25, 46}, {25, 47}})}});
    EXPECT_FALSE(within.isBlank(0, 0, 0));
    const ContentMap beyond(
        {{0.0, cellsOf({{3, 3}, {24, 45}, {24, 46}, {24, 47}, {25, 45}, {25, 46}, {25, 47}})}});
    EXPECT_TRUE(beyond.isBlank(0, 0, 0));

    // A uniform picture has no content: nothing is blank, nothing is offered.
    QImage plain(480, 270, QImage::Format_RGB32);
    plain.fill(qRgb(90, 120, 200));
    const ContentMap uniform({{0.0, ContentMap::cells(plain)}});
    EXPECT_FALSE(uniform.isBlank(0.5, 0.5, 0));
    EXPECT_FALSE(uniform.nearestContent(0.5, 0.5, 0, 1.0));
    EXPECT_FALSE(uniform.bestCenter(0.5, 0.5, {0.5, 0.5}, 1.8, 0));
}

TEST(ContentMap, NearestContent)
{
    const ContentMap map(
        {{0.0, cellsOf({{13, 30}, {13, 18}, {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}})}});
    // Cells 30 and 18 of row 13 are equally far from the middle: the first in scan order wins.
    const auto tie = map.nearestContent(24.5 / 48, 13.5 / 27, 0, 0.2);
    ASSERT_TRUE(tie);
    EXPECT_DOUBLE_EQ(tie->x(), 18.5 / 48);
    const auto nearer = map.nearestContent(0.6, 13.5 / 27, 0, 0.2);
    ASSERT_TRUE(nearer);
    EXPECT_DOUBLE_EQ(nearer->x(), 30.5 / 48);
    EXPECT_DOUBLE_EQ(nearer->y(), 13.5 / 27);
    // Vertical distances count 9/16: 0.3 of the height down is 0.169 widths, within 0.2.
    const auto below = map.nearestContent(30.5 / 48, 13.5 / 27 - 0.3, 0, 0.2);
    ASSERT_TRUE(below);
    EXPECT_DOUBLE_EQ(below->x(), 30.5 / 48);
    EXPECT_FALSE(map.nearestContent(0.5, 0.95, 0, 0.1));
}

TEST(ContentMap, BestCentreMovesTowardContentKeepingTheFocus)
{
    // Content fills the right third; the goal is in the empty middle.
    Cells cells {};
    for (int r = 0; r < 27; ++r) {
        for (int c = 32; c < 48; ++c)
            cells[size_t(r * 48 + c)] = true;
    }
    const ContentMap map({{0.0, cells}});
    const double size = 1 / 1.8;
    const double half = size / 2;
    const QPointF focus(0.45, 0.5);
    const auto better = map.bestCenter(0.45, 0.5, focus, 1.8, 0);
    ASSERT_TRUE(better);
    EXPECT_GT(better->x(), 0.45);
    // A candidate is the goal plus a whole number of steps of 0.15 view sizes (0.0833) ...
    const double steps = (better->x() - 0.45) / (size * 0.15);
    EXPECT_NEAR(steps, std::round(steps), 1e-9);
    // ... that keeps the focus within 0.85 half-views (0.2361) on each axis.
    EXPECT_LT(std::abs(better->x() - focus.x()), 0.85 * half);
    EXPECT_LT(std::abs(better->y() - focus.y()), 0.85 * half);
    // A view that is already at least half content stays where it is.
    EXPECT_FALSE(map.bestCenter(0.8, 0.5, {0.8, 0.5}, 1.8, 0));
    // A focus at the far left keeps the view from reaching the content.
    EXPECT_FALSE(map.bestCenter(0.1, 0.5, {0.02, 0.5}, 1.8, 0));
}

TEST(ContentMap, ReadsFramesAtTheirTimesMaskingThePointer)
{
    // Each frame: a speck where the pointer is and a block of text-like detail.
    std::vector<double> asked;
    auto frames = [&](double seconds) -> std::optional<QImage> {
        asked.push_back(seconds);
        if (seconds == 4.0)
            return std::nullopt; // a frame that can't be had is skipped
        QImage picture(480, 270, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.setPixel(int(seconds * 40) + 5, 135, qRgb(0, 0, 0));
        for (int y = 20; y < 60; y += 3) {
            for (int x = 300; x < 400; ++x)
                picture.setPixel(x, y, qRgb(0, 0, 0));
        }
        return picture;
    };
    // The pointer moves along row 13 in step with the speck; samples come out of order.
    const std::vector<ZoomPlan::PointerSample> pointer {
        {10, 405.0 / 480, 0.5}, {0, 5.0 / 480, 0.5}};
    const auto map = ContentMap::read(frames, pointer, 10.0);
    ASSERT_TRUE(map);
    EXPECT_EQ(asked, (std::vector<double> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(map->times(), (std::vector<double> {0, 1, 2, 3, 5, 6, 7, 8, 9}));
    for (double t : {0.0, 3.0, 9.0}) {
        SCOPED_TRACE(t);
        // The speck under the pointer is gone: around it is blank, the block is not.
        EXPECT_TRUE(map->isBlank((t * 40 + 5) / 480, 0.5, t));
        EXPECT_FALSE(map->isBlank(350.0 / 480, 40.0 / 270, t));
    }
    // Without pointer samples the speck stays.
    const auto unmasked = ContentMap::read(frames, {}, 10.0);
    ASSERT_TRUE(unmasked);
    EXPECT_FALSE(unmasked->isBlank(45.0 / 480, 0.5, 1.0));

    struct Case {
        const char* name;
        std::optional<double> duration;
        bool frames;
    };
    for (const Case& c : {Case {"no duration", std::nullopt, true}, Case {"zero", 0.0, true},
             Case {"every frame fails", 5.0, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ContentMap::read(
            [&](double) -> std::optional<QImage> {
                if (!c.frames)
                    return std::nullopt;
                return QImage(480, 270, QImage::Format_RGB32);
            },
            {}, c.duration));
    }
    std::atomic<bool> cancel {true};
    EXPECT_FALSE(ContentMap::read(frames, {}, 10.0, &cancel));
}

// Cells taken while recording serve as the movie's own frames would: for each time asked, the
// one taken nearest it within the tolerance, the pointer's marks cleared.
TEST(ContentMap, CellsTakenWhileRecordingStandForTheMoviesFrames)
{
    // A block of detail that moves a cell to the right every second, and the pointer's speck.
    const auto cellsAt = [](double seconds) {
        QImage picture(480, 270, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.setPixel(int(seconds * 40) + 5, 135, qRgb(0, 0, 0));
        const int left = 100 + int(seconds) * 10;
        for (int y = 20; y < 60; y += 3) {
            for (int x = left; x < left + 30; ++x)
                picture.setPixel(x, y, qRgb(0, 0, 0));
        }
        return ContentMap::cells(picture);
    };
    // Taken every half second from 0.1 s, with nothing between 4.6 and 6 s.
    std::vector<std::pair<double, ContentMap::Cells>> taken;
    for (double t = 0.1; t < 10; t += 0.5) {
        if (t < 4.6 || t > 6)
            taken.emplace_back(t, cellsAt(t));
    }
    const std::vector<ZoomPlan::PointerSample> pointer {
        {0, 5.0 / 480, 0.5}, {10, 405.0 / 480, 0.5}};
    const auto map = ContentMap::fromTaken(taken, pointer, 10.0);
    ASSERT_TRUE(map);
    // 5 s has nothing within 0.4 s.
    EXPECT_EQ(map->times(), (std::vector<double> {0, 1, 2, 3, 4, 6, 7, 8, 9}));
    for (double t : {0.0, 3.0, 9.0}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(map->isBlank((t * 40 + 5) / 480, 0.5, t));
        // The block where the nearest cells taken had it (0.1 s after each second).
        EXPECT_FALSE(map->isBlank((115.0 + t * 10) / 480, 40.0 / 270, t));
        EXPECT_TRUE(map->isBlank((115.0 + t * 10 + 80) / 480, 40.0 / 270, t));
    }
    EXPECT_FALSE(ContentMap::fromTaken({}, pointer, 10.0));
    EXPECT_FALSE(ContentMap::fromTaken(taken, pointer, std::nullopt));
}

TEST(ContentMap, ReadsAMovieAtThumbnailSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("numbered.mp4");
    test::TestMovie movie;
    movie.size = QSize(1004, 540);
    movie.frames = 75; // 2.5 s
    ASSERT_FALSE(movie.write(path));
    const auto map = ContentMap::read(path, {}, 2.5);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->times(), (std::vector<double> {0, 1, 2}));
    // Picture 30 carries 000000011110: its black and white blocks meet after the 7th and the 11th
    // of twelve; above the blocks is plain grey.
    EXPECT_TRUE(map->isBlank(0.5, 0.1, 1));
    EXPECT_FALSE(map->isBlank(7.0 / 12, 0.5, 1));
    EXPECT_TRUE(map->isBlank(3.0 / 12, 0.5, 1)); // black on black
    EXPECT_FALSE(ContentMap::read(dir.filePath("missing.mp4"), {}, 2.5));
}

} // namespace
} // namespace ombrel
