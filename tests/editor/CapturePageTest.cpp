/*
 * Drives CapturePage with counted, gated fake readers to pin how one page reads its picture.
 * startReading launches a quick pass and then a careful one; each yields text lines, the canvas
 * elements are merged after each, and elementsReady carries the refined list. Leaving the set or
 * losing the last reference stops an unfinished reading, while a finished one is kept. Later tests
 * cover restoring saved marks, choosing the save file once, and a run with the real readers.
 * Reading happens on workers, so results are awaited with waitUntil, and absences are checked
 * after spinning the event loop.
 */
#include "EditorFakes.h"

#include "editor/CapturePage.h"
#include "markup/canvas/CanvasView.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Holds the fakes that a test shares with its pages, so counts add up across pages: three pages
// that each choose a file bring library.asks to 3.
class CapturePageTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Nothing may stay blocked on a worker when the test ends.
        reading->openAll();
    }

    // Builds a page on the shared fakes and puts it in its set, but does not start reading, so a
    // test can still switch off readsElements. Passing std::nullopt makes a page with no
    // accessibility source.
    std::shared_ptr<CapturePage> makePage(
        std::optional<AccessibilityReader::Source> source = someSource())
    {
        auto page = std::make_shared<CapturePage>(
            test::picture(), source, library.services(reading->readers()));
        page->setInSet(true);
        return page;
    }

    std::vector<QString> titles(const std::vector<ScreenElement>& elements)
    {
        std::vector<QString> out;
        for (const ScreenElement& element : elements)
            out.push_back(element.title);
        return out;
    }

    std::shared_ptr<FakeReading> reading = std::make_shared<FakeReading>();
    FakeLibrary library;
};

} // namespace

TEST_F(CapturePageTest, ReadsOnceAndRefinesItsElementsWithTheCarefulLines)
{
    reading->accessibility = {FakeReading::element("Sign in", QRectF(10, 10, 40, 20)),
        FakeReading::element("Help", QRectF(100, 10, 40, 20))};
    // Closed before the page starts: otherwise the careful element could arrive between two polls,
    // the list would go from none to three, and the wait for exactly two would time out.
    reading->carefulGate.close();
    auto page = makePage();
    EXPECT_FALSE(page->quickReading);
    page->startReading();
    page->startReading(); // starts nothing

    // The quick elements arrive while the careful pass still waits. The accessibility element
    // wins over the picture's element at the same place.
    ASSERT_TRUE(waitUntil([&] { return page->canvas().elements().size() == 2; }));
    EXPECT_EQ(titles(page->canvas().elements()), (std::vector<QString> {"Sign in", "Help"}));
    EXPECT_EQ(reading->quickReads, 1);

    reading->carefulGate.open();
    ASSERT_TRUE(waitUntil([&] { return page->canvas().elements().size() == 3; }));
    const std::vector<QString> refined {"Sign in", "Help", "careful"};
    EXPECT_EQ(titles(page->canvas().elements()), refined);
    // Later waiters get the refined list at once.
    ASSERT_TRUE(page->elementsReady->isFinished());
    EXPECT_EQ(titles(page->elementsReady->result()), refined);
    EXPECT_EQ(reading->quickReads, 1);
    EXPECT_EQ(reading->carefulReads, 1);
    EXPECT_EQ(reading->accessibilityReads, 1);
}

TEST_F(CapturePageTest, APictureWithoutSourceGetsElementsFromThePictureAlone)
{
    auto page = makePage(std::nullopt);
    page->startReading();
    // Two visual reads are one for the quick lines and one for the careful lines. With no
    // accessibility element to compete, the list holds a single picture element, and its title
    // shows that the careful result replaced the quick one. The size is tested before index 0 is
    // read because the list starts empty.
    ASSERT_TRUE(waitUntil([&] {
        return reading->visualReads == 2 && page->canvas().elements().size() == 1
            && page->canvas().elements()[0].title == "careful";
    }));
    EXPECT_EQ(reading->accessibilityReads, 0);
}

TEST_F(CapturePageTest, ATileSheetReadsTextButNoElements)
{
    auto page = makePage();
    // Must be set before startReading, which settles there whether elementsReady is created. Both
    // text passes still run, but the elements future stays unset, so it must not be dereferenced
    // for a tile sheet.
    page->readsElements = false;
    page->startReading();
    EXPECT_TRUE(page->quickReading);
    EXPECT_TRUE(page->carefulReading);
    EXPECT_FALSE(page->elementsReady);
    ASSERT_TRUE(waitUntil([&] { return page->carefulReading->isFinished(); }));
    spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_TRUE(page->canvas().elements().empty());
    EXPECT_EQ(reading->accessibilityReads, 0);
}

TEST_F(CapturePageTest, TheCarefulPassWaitsForTheQuickOne)
{
    reading->quickGate.close();
    auto page = makePage();
    page->startReading();
    // On two cores the quick pool has one thread, which the held quick pass keeps: the screen's
    // elements are read after it, so only the quick pass's start can be waited for here.
    ASSERT_TRUE(waitUntil([&] { return reading->quickStarts == 1; }));
    // Gives a careful pass that ignored the order time to start; without this pause the zero below
    // could hold simply because its worker had not run yet.
    spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_EQ(reading->carefulStarts, 0) << "the careful pass competed with the quick one";
    reading->quickGate.open();
    ASSERT_TRUE(waitUntil([&] { return page->carefulReading->isFinished(); }));
    EXPECT_EQ(reading->quickReads, 1);
    EXPECT_EQ(reading->carefulReads, 1);
}

TEST_F(CapturePageTest, APageLeavingItsSetStopsItsReadingAndReadsAgainOnReturn)
{
    reading->accessibility = {FakeReading::element("Sign in", QRectF(10, 10, 40, 20))};
    reading->quickGate.close();
    auto page = makePage();
    page->startReading();
    // Copies are taken now because setInSet(false) clears the page's own future. QFuture copies
    // share their state, so these still report when the stopped passes end.
    const QFuture<CapturePage::Lines> quick = *page->quickReading;
    const QFuture<CapturePage::Lines> careful = *page->carefulReading;
    page->setInSet(false); // removed while the quick pass is under way
    EXPECT_FALSE(page->quickReading) << "a stopped reading must start afresh";
    reading->quickGate.open();
    ASSERT_TRUE(waitUntil([&] { return quick.isFinished() && careful.isFinished(); }));
    spinEventLoop(std::chrono::milliseconds(50));
    // The quick pass had started, so it counts as the one stopped read. The careful pass was still
    // waiting for it and ends without reading.
    EXPECT_EQ(reading->stoppedReads, 1) << "the quick pass was not told to stop";
    EXPECT_EQ(reading->carefulReads, 0) << "the careful pass ran for a page that left";
    EXPECT_EQ(reading->visualReads, 0) << "elements were looked for on a page that left";
    EXPECT_TRUE(page->canvas().elements().empty()) << "a removed page changed";

    page->setInSet(true); // brought back by Undo
    // Two is a count the quick merge does not reach: with one accessibility element it yields just
    // "Sign in", and the careful lines add the second.
    ASSERT_TRUE(waitUntil([&] { return page->canvas().elements().size() == 2; }));
    EXPECT_EQ(titles(page->canvas().elements()), (std::vector<QString> {"Sign in", "careful"}));
    EXPECT_EQ(reading->quickReads, 2);
    EXPECT_EQ(reading->carefulReads, 1);
}

TEST_F(CapturePageTest, AFinishedReadingIsKeptOutOfTheSetAndComesBackWithThePage)
{
    reading->accessibility = {FakeReading::element("Sign in", QRectF(10, 10, 40, 20))};
    auto page = makePage();
    page->startReading();
    ASSERT_TRUE(waitUntil([&] { return page->canvas().elements().size() == 2; }));
    page->setInSet(false);
    // Wiping the canvas shows that the page keeps the result itself: setInSet(true) puts the
    // elements back during the call, so no wait is needed before the next check.
    page->canvas().setElements({});
    page->setInSet(true);
    EXPECT_EQ(titles(page->canvas().elements()), (std::vector<QString> {"Sign in", "careful"}));
    EXPECT_EQ(reading->quickReads, 1) << "a finished reading was read again";
}

TEST_F(CapturePageTest, AReleasedPageStopsItsReading)
{
    reading->carefulGate.close();
    auto page = makePage();
    page->startReading();
    const QFuture<CapturePage::Lines> careful = *page->carefulReading;
    // One visual read means the quick elements were looked for, so the page is released with the
    // careful pass held at its gate.
    ASSERT_TRUE(waitUntil([&] { return reading->visualReads == 1; }));
    page.reset();
    reading->carefulGate.open();
    ASSERT_TRUE(waitUntil([&] { return careful.isFinished(); }));
    spinEventLoop(std::chrono::milliseconds(50));
    // Holds in both orders the workers may take: a careful pass that never began gives 0 and 0,
    // one that began and was told to stop gives 1 and 1. A pass that ran on would give 1 and 0.
    EXPECT_EQ(reading->carefulReads, reading->stoppedReads) << "a careful pass ran on";
    EXPECT_EQ(reading->visualReads, 1) << "the careful elements were looked for with no page";
}

// A closed editor's pages must let go of their full-screen pictures: nothing the reading leaves
// behind (a finished task, a merge, a waiting coroutine) may keep one, however far it got.
TEST_F(CapturePageTest, AGonePageLetsGoOfItsPictureWhereverItsReadingWas)
{
    enum class Ending { readToTheEnd, leftDuringTheQuickPass, goneDuringTheCarefulPass, neverRead };
    const struct {
        const char* name;
        Ending ending;
        bool readsElements;
    } cases[] = {
        {"read to the end", Ending::readToTheEnd, true},
        {"a tile sheet read to the end", Ending::readToTheEnd, false},
        {"left its set during the quick pass", Ending::leftDuringTheQuickPass, true},
        {"gone during the careful pass", Ending::goneDuringTheCarefulPass, true},
        {"never read", Ending::neverRead, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Releases workers held by the previous case before its reader is swapped out; TearDown
        // opens the gates of the last reader alone.
        reading->openAll();
        reading = std::make_shared<FakeReading>();
        reading->accessibility = {FakeReading::element("Sign in", QRectF(10, 10, 40, 20))};
        // Each case needs its own picture. QImage shares its pixels between copies, and
        // isDetached() is true when this variable is the last to refer to them, which is what the
        // final check relies on.
        QImage picture(320, 200, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::darkCyan);
        auto page = std::make_shared<CapturePage>(
            picture, someSource(), library.services(reading->readers()));
        page->readsElements = c.readsElements;
        page->setInSet(true);
        std::optional<QFuture<CapturePage::Lines>> careful;
        if (c.ending == Ending::leftDuringTheQuickPass)
            reading->quickGate.close();
        if (c.ending == Ending::goneDuringTheCarefulPass)
            reading->carefulGate.close();
        if (c.ending != Ending::neverRead) {
            page->startReading();
            careful = page->carefulReading;
        }
        switch (c.ending) {
        case Ending::readToTheEnd:
            ASSERT_TRUE(waitUntil([&] {
                // A tile sheet gets no elements, so for it the finished lines are enough;
                // otherwise both merged elements are awaited too.
                return careful->isFinished()
                    && (!c.readsElements || page->canvas().elements().size() == 2);
            }));
            break;
        case Ending::leftDuringTheQuickPass:
            ASSERT_TRUE(waitUntil([&] { return reading->quickStarts == 1; }));
            page->setInSet(false);
            break;
        case Ending::goneDuringTheCarefulPass:
            ASSERT_TRUE(waitUntil([&] { return reading->carefulStarts == 1; }));
            break;
        case Ending::neverRead:
            break;
        }
        // The page goes while a closed gate is still closed, and the gates open afterwards, so a
        // held pass finishes with no page to report to. The other order would let it end normally
        // first.
        page.reset();
        reading->openAll();
        if (careful) {
            ASSERT_TRUE(waitUntil([&] { return careful->isFinished(); }));
        }
        // Polled rather than checked once, since a task can drop its copy a moment after its
        // future reports finished. EXPECT lets the remaining cases run.
        EXPECT_TRUE(waitUntil([&] { return picture.isDetached(); }))
            << "the picture is still held after the page went";
    }
}

TEST_F(CapturePageTest, RestoresStoredMarks)
{
    Markup::Box box;
    box.rect = QRectF(5, 5, 20, 20);
    box.note = "Press here";
    Markup::Drawing arrow;
    arrow.start = {1, 1};
    arrow.end = {30, 30};
    const std::vector<Markup::PageLink> twoLinks {
        {"https://a.example", true}, {"https://b", false}};
    struct Case {
        const char* name;
        std::optional<QString> address;
        std::optional<std::vector<Markup::PageLink>> links;
        std::optional<std::vector<Markup::Drawing>> drawings;
        std::vector<Markup::PageLink> wantLinks;
        size_t wantDrawings;
    } cases[] = {
        {"address only", QString("https://x.example/page"), std::nullopt, std::nullopt,
            {{"https://x.example/page", true}}, 0},
        {"links win over the address", QString("https://x.example"), twoLinks,
            std::vector<Markup::Drawing> {arrow}, twoLinks, 1},
        {"neither", std::nullopt, std::nullopt, std::nullopt, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = makePage();
        // Fills the page with marks that restore must replace. With no stored drawings the two
        // arrows have to go, from 2 to 0; with one stored drawing the count becomes 1.
        page->canvas().updateMarkup([&](Markup& markup) {
            markup.drawings = {arrow, arrow};
            markup.links = {{"https://old", true}};
        });
        MarkStore::Saved saved;
        saved.boxes = {box};
        saved.comment = "Steps";
        saved.crop = QRectF(0, 0, 100, 80);
        saved.address = c.address;
        saved.links = c.links;
        saved.drawings = c.drawings;
        page->restore(saved, "/library/kept.png");
        const Markup& markup = page->canvas().markup();
        EXPECT_EQ(markup.boxes, saved.boxes);
        EXPECT_EQ(markup.comment, "Steps");
        EXPECT_EQ(markup.crop, saved.crop);
        EXPECT_EQ(markup.links, c.wantLinks);
        EXPECT_EQ(markup.drawings.size(), c.wantDrawings);
        // The restored file is kept even though the marks have a crop.
        EXPECT_EQ(page->saveURL(), "/library/kept.png");
    }
    EXPECT_EQ(*library.asks, 0);
}

TEST_F(CapturePageTest, TheSaveFileIsChosenOnceByTheKindOfPage)
{
    auto plain = makePage();
    // The first call picks the name and the page keeps it, so the later call returns the same path
    // and asks stays at 1.
    const QString first = plain->saveURL();
    EXPECT_TRUE(first.contains("Image")) << first.toStdString();
    plain->canvas().setCrop(QRectF(0, 0, 50, 50)); // too late to change the name
    EXPECT_EQ(plain->saveURL(), first);
    EXPECT_EQ(*library.asks, 1);

    auto cropped = makePage();
    cropped->canvas().setCrop(QRectF(0, 0, 50, 50));
    EXPECT_TRUE(cropped->saveURL().contains("Crop"));

    auto sheet = makePage(std::nullopt);
    // The sheet has no crop of its own, so it is tilesSource that gives it the "Crop" name. It
    // makes the third request, after one each for plain and cropped.
    sheet->tilesSource = plain;
    EXPECT_TRUE(sheet->saveURL().contains("Crop"));
    EXPECT_EQ(*library.asks, 3);
}

// The standard services reach the program's own readers: a pasted picture of a button gets its
// words from text recognition and elements found in the picture itself.
TEST(CapturePageReading, TheProgramsOwnReadersFindTheWordsOfAPicture)
{
    QImage image(480, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(79, 91, 255));
        painter.drawRoundedRect(QRectF(60, 40, 300, 80), 10, 10);
        QFont font = painter.font();
        font.setPixelSize(36);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(60, 40, 300, 80), Qt::AlignCenter, QStringLiteral("Sign in"));
    }
    CapturePage::Services services = CapturePage::Services::standard();
    services.newFileURL = [](bool) { return QStringLiteral("/nowhere/page.png"); };
    auto page = std::make_shared<CapturePage>(image, std::nullopt, services);
    page->setInSet(true);
    page->startReading();

    ASSERT_TRUE(page->quickReading);
    ASSERT_TRUE(
        waitUntil([&] { return page->quickReading->isFinished(); }, std::chrono::seconds(30)));
    QStringList words;
    for (const TextFinder::Line& line : page->quickReading->result())
        words.append(line.text);
    // Joined with a space so that "Sign" and "in" reported as two lines still match.
    EXPECT_TRUE(words.join(' ').contains(QStringLiteral("Sign in")))
        << words.join('|').toStdString();

    ASSERT_TRUE(
        waitUntil([&] { return page->elementsReady->isFinished(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(
        waitUntil([&] { return !page->canvas().elements().empty(); }, std::chrono::seconds(30)));
    QStringList found;
    for (const ScreenElement& element : page->canvas().elements())
        found.append(ScreenElement::rawValue(element.kind) + ":" + element.title);
    EXPECT_TRUE(found.join('|').contains(QStringLiteral("Sign"))) << found.join('|').toStdString();
}
