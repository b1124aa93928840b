// Reading real pictures with the real recogniser: text drawn with Qt, read back by tesseract.
#include "markup/Markup.h"
#include "platform/TextRecognizer.h"
#include "reading/TextFinder.h"

#include "support/TestSupport.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace ombrel::textrecognitiontest {

QImage drawn(QSize size, const std::function<void(QPainter&)>& paint, QColor ground = Qt::white)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter);
    return image;
}

void write(QPainter& painter, QPointF at, const QString& text, int pixelSize = 16,
    QColor ink = QColor(30, 30, 30))
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(at, text);
}

// The smallest rectangle holding every pixel darker than mid grey.
QRect inkBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

QStringList texts(const std::vector<TextFinder::Line>& lines)
{
    QStringList result;
    for (const auto& line : lines)
        result.append(line.text);
    return result;
}

TEST(TextRecognition, FindingSaveFileGivesOneBoxOverBothWords)
{
    const QImage image = drawn({420, 120}, [](QPainter& p) { write(p, {60, 68}, "Save file"); });
    const QRect ink = inkBounds(image);
    for (bool careful : {false, true}) {
        const auto lines = TextFinder::read(image, careful);
        ASSERT_EQ(texts(lines), QStringList({"Save file"})) << "careful " << careful;
        EXPECT_GT(lines.front().candidate->confidence(), 0.5f);
        const auto boxes = TextFinder::find("save file", lines, image.size());
        ASSERT_EQ(boxes.size(), 1u);
        // The box is the words' own box grown by 8 pixels: it holds all the ink with room
        // to spare and not much more.
        EXPECT_TRUE(boxes.front().contains(QRectF(ink).adjusted(-6, -6, 6, 6)))
            << "careful " << careful;
        EXPECT_TRUE(QRectF(ink).adjusted(-11, -11, 11, 11).contains(boxes.front()))
            << "careful " << careful;
        // Part of the phrase: the box of "file" alone lies right of the box of "save".
        const auto save = TextFinder::find("save", lines, image.size());
        const auto file = TextFinder::find("file", lines, image.size());
        ASSERT_EQ(save.size(), 1u);
        ASSERT_EQ(file.size(), 1u);
        EXPECT_LT(save.front().center().x(), file.front().center().x());
    }
}

TEST(TextRecognition, ATwoColumnPageReadsWholeLinesColumnByColumn)
{
    constexpr int rows = 24;
    const QImage image = drawn({1000, 700}, [](QPainter& p) {
        for (int row = 0; row < rows; ++row) {
            write(p, {40, 40.0 + row * 26}, QStringLiteral("Left column line %1").arg(row + 1));
            write(p, {560, 40.0 + row * 26}, QStringLiteral("Right column line %1").arg(row + 1));
        }
    });
    QStringList left, right;
    for (int row = 0; row < rows; ++row) {
        left.append(QStringLiteral("Left column line %1").arg(row + 1));
        right.append(QStringLiteral("Right column line %1").arg(row + 1));
    }

    // The picture is read in bands and tiles; no tile crosses the gap between the columns.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const auto tiles = TextRecognizer::tiles(grey, 96);
    EXPECT_GE(tiles.size(), 4u);
    for (const QRect& tile : tiles)
        EXPECT_TRUE(tile.right() < 500 || tile.left() > 500) << tile.x() << " " << tile.width();

    for (bool careful : {false, true}) {
        const auto lines = TextFinder::read(image, careful);
        // No line is cut where the bands meet, and none is read twice.
        QStringList all = texts(lines);
        all.sort();
        QStringList expected = left + right;
        expected.sort();
        EXPECT_EQ(all, expected) << "careful " << careful;
        EXPECT_EQ(
            TextFinder::plainText(lines, image.size()), left.join('\n') + "\n\n" + right.join('\n'))
            << "careful " << careful;
    }
}

// A terminal's lines, where a lone "y" hangs into the gap below its line: the rows of its tail
// have so few edges that they count as blank, and a band cut through them read "Fridav".
TEST(TextRecognition, BandsAreNeverCutThroughADescender)
{
    const QStringList rows {
        "Friday was", "mini mum", "nun in room", "Monday ran", "same as", "one more", "as ever"};
    const QImage image = drawn({520, 30 + 34 * int(rows.size())}, [&](QPainter& p) {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(29);
        p.setFont(font);
        p.setPen(QColor(30, 30, 30));
        for (int row = 0; row < rows.size(); ++row)
            p.drawText(QPointF(20, 36 + 34 * row), rows[row]);
    });
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const auto inked = [&](int y) {
        const uchar* line = grey.constScanLine(y);
        return std::any_of(line, line + grey.width(), [](uchar v) { return v < 160; });
    };
    const auto tiles = TextRecognizer::tiles(grey, 60);
    ASSERT_GE(tiles.size(), 2u);
    for (const QRect& tile : tiles) {
        if (tile.top() > 0) {
            EXPECT_FALSE(inked(tile.top()) && inked(tile.top() - 1)) << "cut at " << tile.top();
        }
    }
    const QString read = texts(TextFinder::read(image, false)).join('\n');
    EXPECT_EQ(read, rows.join('\n'));
}

TEST(TextRecognition, LightTextOnADarkGroundIsRead)
{
    const QImage image = drawn(
        {360, 90},
        [](QPainter& p) {
            write(p, {30, 52}, "Dark mode window", 16, QColor(230, 230, 230));
        },
        QColor(30, 30, 34));
    EXPECT_EQ(texts(TextFinder::read(image, false)), QStringList({"Dark mode window"}));
}

// Tesseract must find the recogniser's entries for its parallel regions before the OpenMP
// runtime's: otherwise every step of its network makes and ends a one-thread team, a pass takes
// a sixth longer and the recognition still looks right.
TEST(TextRecognition, TesseractsParallelRegionsReachTheRecognisersOwnEntries)
{
    const QImage image = drawn({360, 60}, [](QPainter& p) {
        write(p, {20, 38}, "Parallel regions");
    });
    const auto before = TextRecognizer::regionsRunOnWorkers();
    ASSERT_FALSE(TextFinder::read(image, false).empty());
    EXPECT_GT(TextRecognizer::regionsRunOnWorkers(), before);
}

// A page that left, or an editor that closed, must not keep the cores busy: the recogniser asks
// whether to stop between tiles and while tesseract reads one, and a stopped pass gives nothing.
TEST(TextRecognition, AStoppedPassEndsInsideTesseractAndGivesNothing)
{
    const QImage image = drawn({900, 120}, [](QPainter& p) {
        write(p, {20, 50}, "The quick brown fox jumps over the lazy dog and keeps on running");
        write(p, {20, 90}, "far away from the farm and the farmer and the farmer's wife too");
    });
    TextRecognizer::Request request;
    ASSERT_TRUE(TextRecognizer::perform(image, request).has_value());

    // The pass asks once before its tiles and each tile once before and once after tesseract
    // reads it; every other ask comes from inside tesseract.
    const int tiles
        = int(TextRecognizer::tiles(image.convertToFormat(QImage::Format_Grayscale8), 96).size());
    std::atomic<int> asked {0};
    request.stopped = [&] {
        ++asked;
        return false;
    };
    ASSERT_TRUE(TextRecognizer::perform(image, request).has_value());
    EXPECT_GT(asked, 1 + 2 * tiles) << "tesseract never asked whether to stop";

    asked = 0;
    request.stopped = [&] { return ++asked > 1 + tiles; };
    EXPECT_FALSE(TextRecognizer::perform(image, request).has_value());

    request.stopped = [] { return true; };
    EXPECT_FALSE(TextRecognizer::perform(image, request).has_value());
}

// An idle program must not hold tesseract's models: an idle worker lets its engine go, and a pass
// afterwards, or a preparation for one, makes the engines again and reads as well as before.
TEST(TextRecognition, IdleWorkersLetTheirEnginesGoAndTheNextPassReadsAsBefore)
{
    const QImage image = drawn({420, 60}, [](QPainter& p) {
        write(p, {20, 38}, "Quarterly figures ready");
    });
    const auto text = [&] {
        const auto lines = TextFinder::read(image, false);
        return lines.empty() ? QString() : lines.front().text;
    };
    const auto restore = qScopeGuard([] { TextRecognizer::keepEnginesFor(10000); });
    const auto engines = [] { return TextRecognizer::enginesAlive(); };
    // Kept long, the engines stay after a pass; kept shortly, they go.
    TextRecognizer::keepEnginesFor(60000);
    const QString first = text();
    ASSERT_TRUE(first.contains("Quarterly")) << first.toStdString();
    test::spinEventLoop(std::chrono::milliseconds(300));
    EXPECT_GT(engines(), 0);
    // Making and ending an engine for each worker takes a good part of a second of processor
    // time each: on a busy machine, seconds.
    const auto enginesGo
        = [&] { return test::waitUntil([&] { return engines() == 0; }, std::chrono::seconds(60)); };
    TextRecognizer::keepEnginesFor(200);
    ASSERT_TRUE(enginesGo());

    TextRecognizer::keepEnginesFor(60000);
    TextFinder::prepare();
    EXPECT_TRUE(test::waitUntil([&] { return engines() > 0; }));
    TextFinder::prepare();
    // An engine on its way counts until it is made; one a starting worker makes for itself
    // meanwhile counts too, until the way is dropped: on a busy machine the count can stand
    // above the workers for a while, and must come down to them.
    EXPECT_TRUE(test::waitUntil(
        [&] { return engines() <= TextRecognizer::workerCount(); }, std::chrono::seconds(20)))
        << "one engine a worker at most: " << engines();
    TextRecognizer::keepEnginesFor(200);
    ASSERT_TRUE(enginesGo());
    EXPECT_EQ(text(), first);
}

// Pages read in the background hold only the background workers' engines, some 15 MB each; a
// pass a person waits on reads with every worker, and the engines it added go as soon as the
// wait is over, not only once they have been idle a while.
TEST(TextRecognition, OnlyAPassAPersonWaitsOnUsesEveryWorkerAndItsExtraEnginesGoAfter)
{
    if (TextRecognizer::workerCount() <= TextRecognizer::backgroundWorkerCount())
        GTEST_SKIP() << "too few cores for more workers than the background ones";
    // Many bands, so that every worker has tiles to read.
    const QImage image = drawn({700, 1600}, [](QPainter& p) {
        for (int line = 0; line < 40; ++line)
            write(p, {20, 30.0 + 38 * line},
                QStringLiteral("Line %1 of the yearly report").arg(line));
    });
    const auto restore = qScopeGuard([] { TextRecognizer::keepEnginesFor(10000); });
    TextRecognizer::keepEnginesFor(60000);
    std::atomic<int> most {0};
    TextRecognizer::Request request;
    // Asked on the workers while they read.
    request.stopped = [&] {
        const int now = TextRecognizer::enginesAlive();
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) { }
        return false;
    };

    const auto background = TextRecognizer::perform(image, request);
    ASSERT_TRUE(background.has_value());
    EXPECT_LE(most, TextRecognizer::backgroundWorkerCount());

    most = 0;
    std::optional<std::vector<TextRecognizer::Observation>> waited;
    {
        const TextRecognizer::Waiting waiting;
        waited = TextRecognizer::perform(image, request);
    }
    ASSERT_TRUE(waited.has_value());
    EXPECT_GT(most, TextRecognizer::backgroundWorkerCount());
    EXPECT_EQ(waited->size(), background->size());
    EXPECT_TRUE(test::waitUntil(
        [] { return TextRecognizer::enginesAlive() <= TextRecognizer::backgroundWorkerCount(); },
        std::chrono::seconds(30)))
        << "engines alive: " << TextRecognizer::enginesAlive();
}

// A picture with see-through parts is read as if laid on white, a band of rows at a time: lines
// across the seams between bands (every 64 rows) read as on the white picture.
TEST(TextRecognition, ASeeThroughPictureReadsAsOnWhite)
{
    const auto page = [](QColor ground) {
        return drawn(
            {520, 400},
            [](QPainter& painter) {
                int at = 72;
                for (const char* line : {"Invoices due this week", "Shipping labels printed",
                         "Refund requests answered", "Quarterly report drafted"}) {
                    write(painter, {20, double(at)}, QString::fromLatin1(line), 18);
                    at += 64;
                }
            },
            ground);
    };
    const QStringList onWhite = texts(TextFinder::read(page(Qt::white), false));
    ASSERT_EQ(onWhite.size(), 4) << onWhite.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(texts(TextFinder::read(page(Qt::transparent), false)), onWhite);
}

// Lines of screen text that the quick reading reads surely, and, in the last band, a status line
// so small (8 pixels) that it reads it unsurely and wrongly ("1 pictures", "a 9:41").
struct SmallPrint {
    QImage image;
    QStringList lines; // in reading order
};

SmallPrint smallPrint()
{
    SmallPrint made;
    for (int row = 0; row < 12; ++row)
        made.lines.append(
            QStringLiteral("Notes on the capture of window %1 are saved in the library")
                .arg(row + 1));
    const QString status = QStringLiteral("Exported 14 pictures to Documents at 09:41 yesterday");
    made.image = drawn({900, 40 + 24 * 12 + 30}, [&](QPainter& p) {
        for (int row = 0; row < 12; ++row)
            write(p, {40, 40.0 + 24 * row}, made.lines[row], 14);
        write(p, {40, 40.0 + 24 * 12}, status, 8);
    });
    made.lines.append(status);
    return made;
}

std::pair<std::uint64_t, std::uint64_t> tilesReadSoFar()
{
    return {TextRecognizer::tilesRead(TextRecognizer::Level::fast),
        TextRecognizer::tilesRead(TextRecognizer::Level::accurate)};
}

// The careful pass takes the quick reading of every tile tesseract was sure of, and reads again,
// enlarged, only the tile with the small print, which it then reads right.
TEST(TextRecognition, ACarefulPassReadsAgainOnlyWhatTheQuickReadingWasUnsureOf)
{
    const SmallPrint page = smallPrint();
    const int tiles = int(
        TextRecognizer::tiles(page.image.convertToFormat(QImage::Format_Grayscale8), 96).size());
    ASSERT_GE(tiles, 3);
    const auto [fast, accurate] = tilesReadSoFar();
    const auto lines = TextFinder::read(page.image, true);
    EXPECT_EQ(texts(lines), page.lines);
    EXPECT_EQ(tilesReadSoFar(), std::make_pair(fast + tiles, accurate + 1));
}

// A page is read quickly, then carefully: the careful pass starts from the quick readings of the
// same picture instead of reading its tiles again, takes them away, and never takes those of a
// picture that has changed since.
TEST(TextRecognition, ACarefulPassStartsFromTheQuickReadingsOfTheSamePictureOnly)
{
    const SmallPrint page = smallPrint();
    const int tiles = int(
        TextRecognizer::tiles(page.image.convertToFormat(QImage::Format_Grayscale8), 96).size());
    ASSERT_FALSE(TextFinder::read(page.image, false).empty());
    auto [fast, accurate] = tilesReadSoFar();
    const QImage copy = page.image; // what the editor hands to its careful task
    EXPECT_EQ(texts(TextFinder::read(copy, true)), page.lines);
    EXPECT_EQ(tilesReadSoFar(), std::make_pair(fast, accurate + 1));

    // Stopped after it began, a careful pass gives nothing, also where every tile's reading was
    // there (the picture without its small print).
    const QImage sure = page.image.copy(0, 0, page.image.width(), 316);
    ASSERT_EQ(texts(TextFinder::read(sure, false)), page.lines.mid(0, 12));
    TextRecognizer::Request stopped;
    stopped.level = TextRecognizer::Level::accurate;
    std::atomic<int> asked {0};
    stopped.stopped = [&] { return ++asked > 1; };
    EXPECT_FALSE(TextRecognizer::perform(sure, stopped).has_value());

    // Taken: the next careful pass reads the tiles itself.
    std::tie(fast, accurate) = tilesReadSoFar();
    EXPECT_EQ(texts(TextFinder::read(page.image, true)), page.lines);
    EXPECT_EQ(tilesReadSoFar(), std::make_pair(fast + tiles, accurate + 1));

    // A picture written over after its quick reading reads as it is now.
    QImage changed = page.image;
    ASSERT_FALSE(TextFinder::read(changed, false).empty());
    {
        QPainter painter(&changed);
        painter.fillRect(QRect(0, 20, 900, 26), Qt::white);
        write(painter, {40, 40}, QStringLiteral("Nothing was sent to the chat this morning"), 14);
    }
    const QStringList now = texts(TextFinder::read(changed, true));
    ASSERT_FALSE(now.isEmpty());
    EXPECT_EQ(now.front(), QStringLiteral("Nothing was sent to the chat this morning"));
}

TEST(TextRecognition, PicturesWithoutTextGiveNoLines)
{
    const QImage blank = drawn({300, 200}, [](QPainter&) {});
    EXPECT_TRUE(
        TextRecognizer::tiles(blank.convertToFormat(QImage::Format_Grayscale8), 96).empty());
    EXPECT_TRUE(TextFinder::read(blank, true).empty());
    EXPECT_TRUE(TextFinder::read(QImage(), false).empty());
}

TEST(TextRecognition, HiddenCardNumbersAndSecretsCannotBeReadBack)
{
    const QString card = QStringLiteral("4539 1488 0343 6467");
    const QImage image = drawn({720, 200}, [&](QPainter& p) {
        write(p, {40, 60}, QStringLiteral("Card number ") + card);
        write(p, {40, 110}, QStringLiteral("Name on card Ann Lee"));
        write(p, {40, 160}, QStringLiteral("password: hunter22"));
    });
    const auto lines = TextFinder::read(image, true);
    const QString before = texts(lines).join('\n');
    ASSERT_TRUE(before.contains(card)) << before.toStdString();
    ASSERT_TRUE(before.contains("hunter22")) << before.toStdString();
    const auto areas = TextFinder::privateAreas(lines, image.size());
    ASSERT_EQ(areas.size(), 2u);

    Markup markup(image);
    for (const QRectF& area : areas) {
        Markup::Box box;
        box.rect = area;
        box.hides = true;
        markup.boxes.push_back(box);
    }
    const QImage hidden = markup.flattened();
    hidden.save(test::outputDir("reading") + "/hidden-card-number.png");
    for (bool careful : {false, true}) {
        const auto reread = TextFinder::read(hidden, careful);
        const QString text = texts(reread).join('\n');
        // The rest of the picture still reads, so the reader did look.
        EXPECT_TRUE(text.contains("Ann Lee")) << text.toStdString();
        QString digits;
        for (QChar c : text) {
            if (c.isDigit())
                digits.append(c);
        }
        for (const QString& group : card.split(' '))
            EXPECT_FALSE(digits.contains(group)) << text.toStdString();
        EXPECT_FALSE(text.contains("hunter", Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_TRUE(TextFinder::privateAreas(reread, hidden.size()).empty()) << text.toStdString();
    }
}

// What someone trying to read a hidden area would do first: on a greyscale copy, the greys
// stretched so the darkest becomes black, or every pixel made black or white at the middle grey
// between the darkest and white.
QImage stretched(const QImage& image, bool twoTone)
{
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    int darkest = 255;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        darkest = std::min(darkest, int(*std::min_element(line, line + grey.width())));
    }
    const int range = std::max(1, 255 - darkest);
    for (int y = 0; y < grey.height(); ++y) {
        uchar* line = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            line[x] = twoTone ? (line[x] - darkest < range / 2 ? 0 : 255)
                              : uchar((line[x] - darkest) * 255 / range);
    }
    return grey;
}

// Hidden areas fitted closely around text of every size, on narrow and wide pictures, flattened
// through the real painting and read back by the real recogniser, also shrunk and with its greys
// stretched: none of the hidden text comes back, while a visible line above them still reads.
TEST(TextRecognition, HiddenTextOfAnySizeCannotBeReadBack)
{
    struct Line {
        int size;
        QString text;
    };
    const Line hiddenLines[] = {{10, "Ann 3917"}, {20, "Kim 5064"}, {40, "Lee 2389"},
        {80, "Max 7152"}, {130, "1488"}, {200, "6043"}};
    const QString visible = QStringLiteral("Total 2741");
    TextRecognizer::Request careful;
    careful.level = TextRecognizer::Level::accurate;
    for (int width : {800, 1800, 3000}) {
        QImage image(width, 1000, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        Markup::Box box;
        box.hides = true;
        std::vector<Markup::Box> boxes;
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::TextAntialiasing);
            write(painter, {20, 110}, visible, 100);
            qreal baseline = 140;
            for (const Line& line : hiddenLines) {
                baseline += line.size + 10;
                write(painter, {20, baseline}, line.text, line.size);
                const QRectF ink = QFontMetricsF(painter.font()).tightBoundingRect(line.text);
                const qreal margin = std::max(3.0, 0.12 * line.size);
                box.rect = ink.translated(20, baseline).adjusted(-margin, -margin, margin, margin);
                boxes.push_back(box);
            }
        }
        Markup markup(image);
        markup.boxes = boxes;
        const QImage hidden = markup.flattened();
        hidden.save(test::outputDir("reading") + QStringLiteral("/hidden-text-%1.png").arg(width));
        // Shrinking sharpens a blur: seen from afar, hidden text a person could still make out.
        std::vector<QImage> pictures {hidden};
        for (int shrink : {2, 4, 8}) {
            const QImage smaller = hidden.scaled(
                hidden.size() / shrink, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            pictures.push_back(smaller);
            pictures.push_back(stretched(smaller, false));
            pictures.push_back(stretched(smaller, true));
        }
        for (const QImage& picture : pictures) {
            const auto read = TextRecognizer::perform(picture, careful);
            ASSERT_TRUE(read.has_value());
            QStringList texts;
            for (const auto& observation : *read)
                texts.append(observation.text);
            // Blanks the recogniser puts inside a word do not make it unread.
            const QString text = texts.join('\n').remove(' ');
            const std::string where = QStringLiteral("%1 pixels wide, %2 pixels read:\n%3")
                                          .arg(width)
                                          .arg(picture.width())
                                          .arg(text)
                                          .toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("Total"))) << where;
            for (const Line& line : hiddenLines) {
                for (const QString& word : line.text.split(' '))
                    EXPECT_FALSE(text.contains(word, Qt::CaseInsensitive))
                        << line.size << " pixels high, " << where;
            }
        }
    }
}

} // namespace ombrel::textrecognitiontest
