#include "overlays/ScrollStitcher.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <random>

namespace ombrel {
namespace {

using Step = ScrollStitcher::Step;

// A long page of noise, every row unlike every other, in blocks wide enough to survive the
// squeeze to 64 columns.
QImage noisePage(int width, int height, unsigned seed = 7)
{
    QImage page(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grey(0, 255);
    const int blocks = 16;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int b = 0; b < blocks; ++b) {
            const int v = grey(random);
            for (int x = b * width / blocks; x < (b + 1) * width / blocks; ++x)
                line[x] = qRgb(v, v / 2 + 64, 255 - v);
        }
    }
    return page;
}

// A window of `height` rows showing the page from `offset`, with fixed bars of solid colour
// above and below the moving part.
QImage frameOf(const QImage& page, int offset, int height, int header = 0, int footer = 0)
{
    QImage frame(page.width(), height, QImage::Format_RGB32);
    frame.fill(QColor(30, 60, 200));
    const int band = height - header - footer;
    for (int y = 0; y < band; ++y)
        std::memcpy(frame.scanLine(header + y), page.constScanLine(offset + y), page.width() * 4);
    for (int y = height - footer; y < height; ++y)
        frame.setPixelColor(0, y, Qt::yellow); // a footer unlike the header
    return frame;
}

bool sameRows(const QImage& a, int fromA, const QImage& b, int fromB, int count)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int r = 0; r < count; ++r) {
        if (std::memcmp(x.constScanLine(fromA + r), y.constScanLine(fromB + r), x.width() * 4))
            return false;
    }
    return true;
}

TEST(ScrollStitcher, FirstFrameStartsThePictureAndTheSameFrameIsStill)
{
    ScrollStitcher stitcher;
    EXPECT_FALSE(stitcher.finished());
    const QImage page = noisePage(200, 1200);
    const QImage frame = frameOf(page, 0, 600);
    EXPECT_EQ(stitcher.add(frame), 600);
    EXPECT_EQ(stitcher.lastStep(), Step::first());
    EXPECT_EQ(stitcher.add(frame), 0);
    EXPECT_EQ(stitcher.lastStep(), Step::still());

    // A blinking caret: 20 changed rows are still, 21 are not.
    QImage caret = frame;
    for (int y = 300; y < 320; ++y)
        for (int x = 0; x < 200; ++x)
            caret.setPixel(x, y, qRgb(255, 255, 255));
    EXPECT_EQ(stitcher.add(caret), 0);
    EXPECT_EQ(stitcher.lastStep(), Step::still());
    for (int x = 0; x < 200; ++x)
        caret.setPixel(x, 320, qRgb(255, 255, 255));
    stitcher.add(caret);
    EXPECT_NE(stitcher.lastStep(), Step::still());

    const auto picture = stitcher.finished();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->height(), stitcher.height());
}

TEST(ScrollStitcher, FindsAFiftyRowMoveInASixHundredRowBandAndKeepsTheNewRows)
{
    const QImage page = noisePage(320, 3000);
    ScrollStitcher stitcher;
    stitcher.add(frameOf(page, 0, 600));
    EXPECT_EQ(stitcher.add(frameOf(page, 50, 600)), 50);
    EXPECT_EQ(stitcher.lastStep(), Step::moved(50, 600));
    EXPECT_EQ(stitcher.height(), 650);

    // Moves of several sizes, up to just under nine tenths of the band.
    int offset = 50;
    for (int move : {1, 7, 120, 300, 539}) {
        offset += move;
        EXPECT_EQ(stitcher.add(frameOf(page, offset, 600)), move);
        EXPECT_EQ(stitcher.lastStep(), Step::moved(move, 600));
    }
    const auto picture = stitcher.finished();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->height(), 600 + offset);
    EXPECT_TRUE(sameRows(*picture, 0, page, 0, picture->height()));
}

TEST(ScrollStitcher, KeepsAFixedHeaderOnceAndTrimsAFixedFooter)
{
    const QImage page = noisePage(256, 4000, 11);
    const int header = 60, footer = 40, h = 700;
    ScrollStitcher stitcher;
    stitcher.add(frameOf(page, 0, h, header, footer));
    EXPECT_EQ(stitcher.height(), h);
    const int band = h - header - footer;
    EXPECT_EQ(stitcher.add(frameOf(page, 80, h, header, footer)), 80);
    EXPECT_EQ(stitcher.lastStep(), Step::moved(80, band));
    // The footer went before the new rows were added.
    EXPECT_EQ(stitcher.height(), h - footer + 80);
    EXPECT_EQ(stitcher.add(frameOf(page, 200, h, header, footer)), 120);

    const auto picture = stitcher.finished();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->height(), header + band + 200);
    const QImage first = frameOf(page, 0, h, header, footer);
    EXPECT_TRUE(sameRows(*picture, 0, first, 0, header));
    EXPECT_TRUE(sameRows(*picture, header, page, 0, band + 200));
}

TEST(ScrollStitcher, LosesNoRowWhenTheBandsLastRowsMerelyLookedAlike)
{
    // Page rows 599 and 699 are alike: the second frame's band seems to end a row early, the
    // third frame's does not. Every page row must still be in the picture once.
    QImage page = noisePage(200, 2000, 13);
    std::memcpy(page.scanLine(699), page.constScanLine(599), page.width() * 4);
    ScrollStitcher stitcher;
    stitcher.add(frameOf(page, 0, 600));
    EXPECT_EQ(stitcher.add(frameOf(page, 100, 600)), 100);
    EXPECT_EQ(stitcher.lastStep(), Step::moved(100, 599));
    EXPECT_EQ(stitcher.add(frameOf(page, 200, 600)), 100);
    EXPECT_EQ(stitcher.add(frameOf(page, 300, 600)), 100);
    const auto picture = stitcher.finished();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->height(), 900);
    EXPECT_TRUE(sameRows(*picture, 0, page, 0, 900));
}

TEST(ScrollStitcher, APictureHandedOutStaysAsItWasWhileStitchingGoesOn)
{
    // The next frame cuts the first frame's footer and writes new rows where it was: the
    // picture handed out before must not change under its holder.
    const QImage page = noisePage(160, 2000, 21);
    ScrollStitcher stitcher;
    stitcher.add(frameOf(page, 0, 500, 0, 40));
    const QImage before = *stitcher.finished();
    const QImage kept = before.copy();
    stitcher.add(frameOf(page, 90, 500, 0, 40));
    EXPECT_EQ(before, kept);
    const auto after = stitcher.finished();
    ASSERT_TRUE(after);
    ASSERT_EQ(after->height(), 460 + 90);
    EXPECT_TRUE(sameRows(*after, 0, page, 0, 550));
}

TEST(ScrollStitcher, LostFramesAddNothingAndTheNextIsComparedWithTheLastAccepted)
{
    const QImage page = noisePage(200, 3000, 3);
    ScrollStitcher stitcher;
    stitcher.add(frameOf(page, 500, 600));
    struct Case {
        const char* what;
        int offset;
    };
    const Case cases[] = {
        {"scrolled up", 440}, {"jumped past nine tenths", 500 + 560}, {"a different page", 2300}};
    for (const Case& c : cases) {
        EXPECT_EQ(stitcher.add(frameOf(page, c.offset, 600)), 0) << c.what;
        EXPECT_EQ(stitcher.lastStep(), Step::lost()) << c.what;
        EXPECT_EQ(stitcher.height(), 600) << c.what;
    }
    // 100 rows on from the last accepted frame, not from the lost ones.
    EXPECT_EQ(stitcher.add(frameOf(page, 600, 600)), 100);
    EXPECT_EQ(stitcher.lastStep(), Step::moved(100, 600));
}

TEST(ScrollStitcher, AFrameOfAnotherSizeStartsAfresh)
{
    const QImage page = noisePage(300, 3000, 5);
    ScrollStitcher stitcher;
    stitcher.add(frameOf(page, 0, 600));
    stitcher.add(frameOf(page, 100, 600));
    ASSERT_EQ(stitcher.height(), 700);

    const QImage narrower = frameOf(page, 100, 600).copy(0, 0, 280, 600);
    EXPECT_EQ(stitcher.add(narrower), 600);
    EXPECT_EQ(stitcher.lastStep(), Step::first());
    EXPECT_EQ(stitcher.height(), 600);
    const QImage shorter = frameOf(page, 400, 500);
    EXPECT_EQ(stitcher.add(shorter), 500);
    EXPECT_EQ(stitcher.lastStep(), Step::first());
    const auto picture = stitcher.finished();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(300, 500));
    EXPECT_TRUE(sameRows(*picture, 0, shorter, 0, 500));
}

TEST(ScrollStitcher, StopsAtTheSizeLimit)
{
    // A first frame 10 rows short of the limit: a 10-row move reaches it, a 20-row move does
    // not fit.
    const int h = ScrollStitcher::maxHeight - 10;
    const QImage page = noisePage(64, h + 40, 9);
    struct Case {
        int move;
        Step step;
        int height;
    };
    const Case cases[]
        = {{10, Step::moved(10, h), ScrollStitcher::maxHeight}, {20, Step::full(), h}};
    for (const Case& c : cases) {
        ScrollStitcher stitcher;
        stitcher.add(frameOf(page, 0, h));
        EXPECT_EQ(stitcher.add(frameOf(page, c.move, h)), c.step == Step::full() ? 0 : c.move);
        EXPECT_EQ(stitcher.lastStep(), c.step);
        EXPECT_EQ(stitcher.height(), c.height);
        EXPECT_EQ(stitcher.finished()->height(), c.height);
    }
}

TEST(ScrollStitcher, SignaturesSqueezeEachRowToSixtyFourGreyBytes)
{
    QImage frame(128, 3, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::black);
    for (int x = 0; x < 128; ++x) {
        frame.setPixel(x, 1, qRgb(255, 255, 255));
        frame.setPixel(x, 2, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    const auto rows = ScrollStitcher::rowSignatures(frame);
    ASSERT_EQ(rows.size(), size_t(3 * 64));
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[64], 255);
    // Two pixels a column, one white: mid grey.
    EXPECT_NEAR(rows[128], 127, 1);
    EXPECT_EQ(ScrollStitcher::difference(rows.data(), rows.data() + 64), 64 * 255);
}

// A terminal's page: one line of text every 13 rows, black on white, from `lines`.
QImage textPage(const QStringList& lines)
{
    QImage page(300, 13 * int(lines.size()), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QRect(16, 13 * i, 280, 13), Qt::AlignVCenter, lines[i]);
    return page;
}

// The terminal's window at `offset` rows down its page: 24 lines, and on the left a scroll bar
// whose thumb moves with the page, but not as far.
QImage terminalFrame(const QImage& page, int offset)
{
    const int h = 24 * 13;
    QImage frame = page.copy(0, offset, page.width(), h);
    QPainter painter(&frame);
    painter.fillRect(QRect(0, 0, 14, h), QColor(220, 220, 220));
    const int thumb = std::max(10, h * h / page.height());
    painter.fillRect(
        QRect(1, offset * (h - thumb) / (page.height() - h), 12, thumb), QColor(90, 90, 90));
    return frame;
}

// Whether the picture holds the page's rows once each, in order, right of the scroll bar.
bool pageRows(const QImage& picture, const QImage& page, int rows)
{
    if (picture.height() != rows)
        return false;
    const QImage x = picture.convertToFormat(QImage::Format_RGB32);
    for (int r = 0; r < rows; ++r) {
        if (std::memcmp(x.constScanLine(r) + 14 * 4, page.constScanLine(r) + 14 * 4,
                (page.width() - 14) * 4))
            return false;
    }
    return true;
}

TEST(ScrollStitcher, LinesThatLookAlikeAreStitchedOnceEachAndInOrder)
{
    // Lines that differ in a digit or two squeeze to nearly the same grey signature; a scroll
    // bar beside them changes at every move. Lines of repeated text, with a numbered line
    // every eighth, look alike at many shifts.
    QStringList numbered, repeated;
    for (int n = 1; n <= 500; ++n) {
        numbered << QString::number(n);
        repeated << (n % 8 == 0 ? QStringLiteral("line %1").arg(n)
                                : QStringList {"alpha", "beta", "gamma"}.at(n % 3));
    }
    struct Case {
        const char* what;
        QStringList lines;
        std::vector<int> moves; // rows, each less than nine tenths of the 312-row window
    };
    const Case cases[] = {
        {"numbered lines, moved by whole lines", numbered, {65, 130, 195, 260, 13, 26, 273}},
        {"numbered lines, moved by any rows", numbered, {7, 33, 100, 250, 1, 64, 199}},
        {"repeated lines", repeated, {13, 65, 130, 156, 39, 117, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage page = textPage(c.lines);
        ScrollStitcher stitcher;
        int offset = 0;
        stitcher.add(terminalFrame(page, offset));
        for (size_t i = 0; offset + 312 < page.height(); ++i) {
            const int move = std::min(c.moves[i % c.moves.size()], page.height() - 312 - offset);
            offset += move;
            EXPECT_EQ(stitcher.add(terminalFrame(page, offset)), move) << "at " << offset;
            // A move that left the changed rows' span the same size is still a move.
            EXPECT_EQ(stitcher.lastStep().kind, Step::Kind::moved) << "at " << offset;
        }
        EXPECT_EQ(stitcher.add(terminalFrame(page, offset)), 0);
        EXPECT_EQ(stitcher.lastStep(), Step::still());
        const auto picture = stitcher.finished();
        ASSERT_TRUE(picture);
        EXPECT_TRUE(pageRows(*picture, page, page.height()));
    }
}

TEST(ScrollStitcher, ATerminalThatJumpedAWholeScreenIsLostNotPastedWrong)
{
    // Past the end of what the frame shows, lines that look alike must not pass for a match:
    // the picture would then skip or repeat lines.
    QStringList numbered;
    for (int n = 1; n <= 200; ++n)
        numbered << QString::number(n);
    const QImage page = textPage(numbered);
    ScrollStitcher stitcher;
    stitcher.add(terminalFrame(page, 0));
    for (const int offset : {312, 25 * 13, 40 * 13}) {
        EXPECT_EQ(stitcher.add(terminalFrame(page, offset)), 0) << offset;
        EXPECT_EQ(stitcher.lastStep(), Step::lost()) << offset;
    }
    // Back within reach of the last frame taken, it goes on.
    EXPECT_EQ(stitcher.add(terminalFrame(page, 20 * 13)), 20 * 13);
    // Rows that stayed blank at the bottom wait for the next move.
    const QImage picture = *stitcher.finished();
    EXPECT_NEAR(picture.height(), 44 * 13, 13);
    EXPECT_TRUE(pageRows(picture, page, picture.height()));
}

} // namespace
} // namespace ombrel
