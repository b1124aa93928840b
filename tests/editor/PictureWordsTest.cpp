/*
 * Drives the editor's find, copy-text and blur commands through a real window controller and
 * checks the toasts, status line, boxes and clipboard they leave. The fake serves accessibility
 * elements, a quick reading and a careful one, each set by the test, and closed gates hold a
 * reading back so that the state during the wait can be seen. Find tries elements, then quick
 * words, then careful ones; copying and blurring want the careful reading and fall back to the
 * quick one when it is late. A toast marks the end of a command, so toasts are cleared before the
 * next one is awaited.
 */
#include "../reading/ReadingCorpus.h"
#include "EditorFixture.h"

#include "editor/EditorWindowController.h"
#include "editor/PictureWords.h"
#include "markup/canvas/CanvasView.h"
#include "reading/TextFinder.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

class PictureWordsTest : public EditorFixture {
protected:
    // Only words, unless a test gives elements.
    PictureWordsTest() { reading->picturesHaveElements = false; }

    // Opens an editor on the picture, with the fake's readings unless a test passes readers of its
    // own. Tests set the lines and close the gates they need before calling this, because the page
    // may be read in the background once it is shown. Copied text is collected in the clipboard
    // list instead of reaching the system clipboard.
    void open(std::optional<AccessibilityReader::Source> source = std::nullopt,
        std::shared_ptr<const EditorReaders> readers = nullptr, QImage picture = test::picture())
    {
        EditorWindowController::Services made = services(std::move(readers));
        made.copyText = [this](const QString& text) { clipboard << text; };
        editor = std::make_unique<EditorWindowController>(picture, QGuiApplication::primaryScreen(),
            CaptureStyle::miniPanel, QRect(), source, made);
        editor->present();
    }

    // Types the text into the find field and presses Return.
    void find(const QString& text)
    {
        QLineEdit* field = editor->words().findField();
        field->setText(text);
        // Setting the text starts no search by itself; emitting the signal does, without needing
        // keyboard focus.
        emit field->returnPressed();
    }

    // Waits for a toast. One left from an earlier command makes this return at once, so clear the
    // list before starting the next command.
    bool told()
    {
        return waitUntil([&] { return !toasts.isEmpty(); });
    }
    const std::vector<Markup::Box>& boxes() { return editor->canvas().markup().boxes; }
    QString status() { return editor->status().text(); }

    QStringList clipboard;
};

// The status line's resting text; seeing it again means no command is still showing its progress
// there.
const QString hint = QStringLiteral("Drag to draw a box.");

} // namespace

TEST_F(PictureWordsTest, ElementsWinOverWordsAndBecomeLabelledBoxesInOrder)
{
    reading->accessibility = {FakeReading::element("Log in", QRectF(100, 20, 50, 20)),
        FakeReading::element("Log out", QRectF(100, 60, 50, 20))};
    // This line matches the search too, so a result of two boxes rather than three shows that
    // words are not added to elements.
    reading->quickLines = EditorReaders::Lines {placedLine("log", QRectF(0.1, 0.8, 0.2, 0.1))};
    open(someSource());
    find("log");
    ASSERT_TRUE(told());
    EXPECT_EQ(toasts, QStringList {"Found 2. Add a comment below."});
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].rect, QRectF(100, 20, 50, 20));
    EXPECT_EQ(boxes()[0].element, reading->accessibility[0].label());
    EXPECT_EQ(boxes()[1].element, reading->accessibility[1].label());
    EXPECT_FALSE(boxes()[0].hides);
    EXPECT_EQ(editor->canvas().selected(), 1) << "the last box found is selected";
    EXPECT_EQ(status(), hint);
}

TEST_F(PictureWordsTest, WordsOfTheQuickReadingNeedNoCarefulOne)
{
    // Stays closed for the whole test, so a search that waited for the careful reading would never
    // tell its result.
    reading->carefulGate.close();
    reading->quickLines = EditorReaders::Lines {
        placedLine("Settings", QRectF(0.1, 0.1, 0.4, 0.1)),
        placedLine("a.*(b", QRectF(0.1, 0.3, 0.4, 0.1)),
        placedLine("aXXb", QRectF(0.1, 0.5, 0.4, 0.1)),
    };
    open();
    // Gathers the status at each poll, so a passing change to the closer look is noticed as well
    // as the final text.
    QStringList seen;
    find("settings");
    ASSERT_TRUE(waitUntil([&] {
        seen << status();
        return !toasts.isEmpty();
    }));
    EXPECT_FALSE(seen.contains(PictureWords::lookingCloser));
    EXPECT_EQ(toasts, QStringList {"Found 1. Add a comment below."});
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_FALSE(boxes()[0].element);

    // Typed pattern characters are words to find, never a pattern: only their own line.
    toasts.clear();
    // Taken as a pattern, the dots and star could also reach the "aXXb" line, and the open bracket
    // would make the pattern invalid.
    find("a.*(b");
    ASSERT_TRUE(told());
    EXPECT_EQ(toasts, QStringList {"Found 1. Add a comment below."});
    ASSERT_EQ(boxes().size(), 2u);
    // The first box is still the one from the search before. The matching line spans 0.3 to 0.4 of
    // a picture 160 high, so its centre is at 0.35 * 160 = 56; the "aXXb" line would give 88.
    EXPECT_NEAR(boxes()[1].rect.center().y(), 0.35 * 160, 1);
    EXPECT_EQ(reading->carefulReads, 0);
}

// A long page is read in parts: the part holding the words answers before the rest of the page
// is read, and the matches further down are added once it is.
TEST_F(PictureWordsTest, FindAnswersFromTheFirstPartReadThenAddsTheRest)
{
    reading->quickLines = EditorReaders::Lines {
        placedLine("Settings", QRectF(0.1, 0.1, 0.4, 0.1)),
        placedLine("other", QRectF(0.1, 0.3, 0.4, 0.1)),
        placedLine("more settings", QRectF(0.1, 0.6, 0.4, 0.1)),
        placedLine("last", QRectF(0.1, 0.8, 0.4, 0.1)),
    };
    // Splits the four lines in two: the first part holds one match and answers at once, while the
    // rest gate keeps back the part with "more settings".
    reading->quickPartCount = 2;
    reading->restGate.close();
    reading->carefulGate.close();
    open();
    find("settings");
    ASSERT_TRUE(told());
    EXPECT_EQ(toasts, QStringList {"Found 1. Add a comment below."});
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NEAR(boxes()[0].rect.center().y(), 0.15 * 160, 1);
    EXPECT_FALSE(editor->page().quickReading->isFinished());

    reading->restGate.open();
    ASSERT_TRUE(waitUntil([&] { return toasts.size() == 2; }));
    // The second toast gives the total for the search, not the number just added: one match from
    // the first part and one from the rest make 2.
    EXPECT_EQ(toasts.last(), "Found 2. Add a comment below.");
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_NEAR(boxes()[1].rect.center().y(), 0.65 * 160, 1);
    EXPECT_EQ(reading->carefulReads, 0);

    // Words in no part: the whole quick reading, then the careful one, as for any search.
    toasts.clear();
    find("nowhere");
    reading->carefulGate.open();
    ASSERT_TRUE(told());
    EXPECT_EQ(toasts, QStringList {"Couldn't see \"nowhere\". Try the words on it.!"});
    EXPECT_EQ(boxes().size(), 2u);
}

TEST_F(PictureWordsTest, WordsFoundNowhereLookCloserThenWarnQuotingTheTextAsTyped)
{
    // With both gates closed the search stops at each stage, so both status texts can be checked
    // in turn.
    reading->quickGate.close();
    reading->carefulGate.close();
    open();
    find("  nowhere ");
    EXPECT_EQ(status(), PictureWords::looking);
    reading->quickGate.open();
    ASSERT_TRUE(waitUntil([&] { return status() == PictureWords::lookingCloser; }));
    reading->carefulGate.open();
    ASSERT_TRUE(told());
    EXPECT_EQ(toasts, QStringList {"Couldn't see \"  nowhere \". Try the words on it.!"});
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(status(), hint);

    // Blank text does nothing at all.
    toasts.clear();
    find(" \t ");
    EXPECT_EQ(status(), hint);
    // Something that must not happen can't be waited for, so the event loop gets some time in
    // which a late toast could still arrive.
    spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(PictureWordsTest, AResultForChangedTextOrARemovedPageIsDropped)
{
    reading->carefulGate.close();
    open();
    find("zebra");
    // The search must already be waiting for the careful reading when the text changes; otherwise
    // the test would not reach the case of a late result.
    ASSERT_TRUE(waitUntil([&] { return status() == PictureWords::lookingCloser; }));
    editor->words().findField()->setText("zebras"); // typed, Return not pressed
    reading->carefulGate.open();
    // The status goes back to rest even though the result is dropped, and not even the warning
    // about words not found is shown.
    ASSERT_TRUE(waitUntil([&] { return status() == hint; }));
    spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(boxes().empty());

    // A page that left the set gets nothing, and says nothing.
    reading->carefulLines = EditorReaders::Lines {placedLine("zebra", QRectF(0.1, 0.1, 0.4, 0.1))};
    reading->carefulGate.close();
    editor->receiveCapture(test::picture(), std::nullopt);
    find("zebra");
    // Taken before the removal, because afterwards the editor's canvas is that of the page that
    // remains.
    CanvasView* searched = &editor->canvas();
    ASSERT_TRUE(waitUntil([&] { return status() == PictureWords::lookingCloser; }));
    editor->removeCurrentPage();
    // Cleared after the removal, so that any toast found below can only come from the abandoned
    // search.
    toasts.clear();
    reading->carefulGate.open();
    spinEventLoop(std::chrono::milliseconds(100));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(searched->markup().boxes.empty());
    EXPECT_EQ(status(), hint);
}

TEST_F(PictureWordsTest, CopyTextCopiesInReadingOrderWithinTheCropAndCountsLines)
{
    // A column of three lines and two lines apart: two paragraphs, five lines.
    reading->carefulLines = EditorReaders::Lines {
        placedLine("one", QRectF(0.05, 0.10, 0.3, 0.08)),
        placedLine("two", QRectF(0.05, 0.20, 0.3, 0.08)),
        placedLine("three", QRectF(0.05, 0.30, 0.3, 0.08)),
        placedLine("four", QRectF(0.60, 0.60, 0.3, 0.08)),
        placedLine("five", QRectF(0.60, 0.75, 0.3, 0.08)),
    };
    reading->carefulGate.close();
    open();
    editor->words().copyText();
    EXPECT_EQ(status(), PictureWords::readingWords);
    reading->carefulGate.open();
    ASSERT_TRUE(told());
    ASSERT_EQ(clipboard.size(), 1);
    // Lines of one paragraph are joined by a single line break and paragraphs by an empty line,
    // which the count of 5 in the toast leaves out.
    EXPECT_EQ(clipboard[0], "one\ntwo\nthree\n\nfour\nfive");
    EXPECT_EQ(toasts, QStringList {"Copied 5 lines of text. Paste it anywhere."});
    EXPECT_EQ(status(), hint);

    // Within the crop only; one line is "line".
    toasts.clear();
    // The crop covers heights 110 to 130. "five" spans 120 to 132.8 (0.75 and 0.83 of 160) and is
    // copied though it reaches past the edge; "four" ends at 108.8, just above the crop.
    editor->canvas().setCrop(QRectF(130, 110, 110, 20));
    // Cleared again after the crop is set, so that told() can't be satisfied by a toast about the
    // crop itself.
    toasts.clear();
    editor->words().copyText();
    ASSERT_TRUE(told());
    EXPECT_EQ(clipboard.last(), "five");
    EXPECT_EQ(toasts, QStringList {"Copied 1 line of text. Paste it anywhere."});

    // A crop with no words in it.
    toasts.clear();
    // This crop starts at height 140, below the end of the lowest line at 132.8, so no line falls
    // inside it.
    editor->canvas().setCrop(QRectF(0, 140, 50, 20));
    toasts.clear();
    editor->words().copyText();
    ASSERT_TRUE(told());
    EXPECT_EQ(toasts, QStringList {PictureWords::noWordsToCopy + "!"});
    // Still the two earlier copies: a command that finds no words leaves the clipboard as it was.
    EXPECT_EQ(clipboard.size(), 2);
}

// The page's reading runs in the background with part of the recogniser; a command a person waits
// on has it read with everything it has, only for as long as the command waits.
TEST_F(PictureWordsTest, CommandsHaveTheReadingHurryOnlyWhileTheyWaitForIt)
{
    reading->quickLines = EditorReaders::Lines {placedLine("Settings", QRectF(0.1, 0.1, 0.4, 0.1))};
    reading->carefulLines
        = EditorReaders::Lines {placedLine("Careful", QRectF(0.1, 0.1, 0.4, 0.1))};
    reading->quickGate.close();
    reading->carefulGate.close();
    open();
    EXPECT_EQ(reading->textWaiters, 0) << "nobody waits on a page that is only shown";

    find("settings");
    // Checked before the event loop runs again, so the request to hurry must be made within the
    // key press itself, not in a later step.
    EXPECT_EQ(reading->textWaiters, 1);
    reading->quickGate.open();
    ASSERT_TRUE(told());
    EXPECT_EQ(toasts, QStringList {"Found 1. Add a comment below."});
    EXPECT_EQ(reading->textWaiters, 0);

    toasts.clear();
    editor->words().copyText();
    // The quick reading is already in by now, so this waiter is there for the careful one.
    EXPECT_EQ(reading->textWaiters, 1);
    reading->carefulGate.open();
    ASSERT_TRUE(told());
    EXPECT_EQ(clipboard, QStringList {"Careful"});
    EXPECT_EQ(reading->textWaiters, 0);
}

// While Copy Text waits for the careful reading, the quick reading's lines light up part by part
// as they are read; the clipboard gets the whole careful text once, at the end.
TEST_F(PictureWordsTest, CopyTextLightsTheLinesAsTheyAreReadAndCopiesOnceAtTheEnd)
{
    reading->quickLines = EditorReaders::Lines {
        placedLine("top", QRectF(0.1, 0.1, 0.4, 0.1)),
        placedLine("bottom", QRectF(0.1, 0.6, 0.4, 0.1)),
    };
    reading->carefulLines = EditorReaders::Lines {
        placedLine("top line", QRectF(0.1, 0.1, 0.4, 0.1)),
        placedLine("bottom line", QRectF(0.1, 0.6, 0.4, 0.1)),
    };
    reading->quickPartCount = 2;
    reading->quickGate.close();
    reading->restGate.close();
    reading->carefulGate.close();
    open();
    editor->canvas().model().isStill = [] { return false; };
    editor->words().copyText();
    reading->quickGate.open();
    const auto lit = [&] { return editor->canvas().model().litRects(); };
    // Each part holds one of the two lines, so a single lit area means the first part has arrived
    // while the second is still held at its gate.
    ASSERT_TRUE(waitUntil([&] { return lit().size() == 1; }));
    EXPECT_NEAR(lit()[0].center().y(), 0.15 * 160, 1);
    reading->restGate.open();
    ASSERT_TRUE(waitUntil([&] { return lit().size() == 2; }));
    // Every quick line has been read by now, yet nothing is copied, because the command is still
    // waiting for the careful text.
    EXPECT_TRUE(clipboard.isEmpty());
    EXPECT_EQ(status(), PictureWords::readingWords);

    reading->carefulGate.open();
    ASSERT_TRUE(told());
    // A single entry shows that the text was copied once, and the longer wording that it came from
    // the careful reading, not from the lines that were lit.
    EXPECT_EQ(clipboard, QStringList {"top line\nbottom line"});
}

TEST_F(PictureWordsTest, ACarefulReadingLaterThanThePatienceGivesTheQuickOneAndAWarning)
{
    reading->carefulGate.close();
    reading->quickLines = EditorReaders::Lines {
        placedLine("ann@example.com", QRectF(0.1, 0.1, 0.6, 0.1)),
    };
    reading->carefulLines = EditorReaders::Lines {
        placedLine("ann@example.com", QRectF(0.1, 0.1, 0.6, 0.1)),
        placedLine("bob@example.com", QRectF(0.1, 0.4, 0.6, 0.1)),
    };
    open();
    editor->words().pace = 0.005; // the patience of 4 s becomes 20 ms
    const QSizeF size = editor->canvas().markup().imageSize();
    // The expected counts come from the finder itself, so this test doesn't fix what counts as
    // private. The careful reading must give more areas than the quick one, or the results below
    // could not show which reading was used.
    const size_t quickAreas = TextFinder::privateAreas(*reading->quickLines, size).size();
    const size_t carefulAreas = TextFinder::privateAreas(*reading->carefulLines, size).size();
    ASSERT_GT(carefulAreas, quickAreas);
    editor->words().hidePrivate();
    EXPECT_EQ(status(), PictureWords::readingCarefully);
    ASSERT_TRUE(told());
    EXPECT_EQ(toasts,
        QStringList {QStringLiteral("Blurred %1 with a quick read, as your computer is busy. "
                                    "Have a careful look yourself.!")
                         .arg(quickAreas)});
    ASSERT_EQ(boxes().size(), quickAreas);
    EXPECT_TRUE(boxes()[0].hides);
    EXPECT_FALSE(editor->canvas().selected()) << "a hidden area selects nothing";

    // Copy Text says the same of its quick read.
    toasts.clear();
    editor->words().copyText();
    ASSERT_TRUE(told());
    EXPECT_EQ(toasts,
        QStringList {"Copied 1 line of text. Paste it anywhere. Your computer is busy, so give "
                     "it a quick check.!"});

    // Once the careful reading is in, both use it at once.
    reading->carefulGate.open();
    // Without this wait the shortened patience could run out again and the command would fall back
    // to the quick reading a second time.
    ASSERT_TRUE(waitUntil([&] { return editor->page().carefulReading->isFinished(); }));
    toasts.clear();
    editor->words().hidePrivate();
    ASSERT_TRUE(told());
    EXPECT_EQ(toasts,
        QStringList {QStringLiteral("Blurred %1. It can miss things, so have a quick look.")
                         .arg(carefulAreas)});
    // The second run adds its boxes to those of the first instead of replacing them. With one
    // quick area and two careful ones, for example, three boxes would remain.
    EXPECT_EQ(boxes().size(), quickAreas + carefulAreas);
}

TEST_F(PictureWordsTest, NothingToBlurAddsNoUndoStep)
{
    // The line is read successfully but holds nothing private, so the command ends with a message
    // and must leave the undo history untouched.
    reading->carefulLines = EditorReaders::Lines {placedLine("hello", QRectF(0.1, 0.1, 0.3, 0.1))};
    open();
    editor->words().hidePrivate();
    ASSERT_TRUE(told());
    EXPECT_EQ(toasts, QStringList {PictureWords::nothingToBlur + "!"});
    EXPECT_EQ(editor->canvas().undoCount(), 0);
}

// A captured screen with a window of large words, read by the program's own recogniser: Copy
// Text gives every word, in order, one space apart.
TEST_F(PictureWordsTest, CopyTextOfACapturedWindowOfLargeWordsGivesEveryWord)
{
    const readingcorpus::Picture window = readingcorpus::windowOnScreen();
    // No accessibility source is given and the standard readers replace the fake, so the copied
    // words can only come from reading the picture.
    open(std::nullopt, std::make_shared<const EditorReaders>(EditorReaders::standard()),
        window.image);
    editor->words().copyText();
    // Real recognition takes far longer than the fake's prepared answers, hence the wait of up to
    // a minute.
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }, std::chrono::seconds(60)));
    // If nothing was copied, the toasts are printed with the failure, as they hold the editor's
    // own account of what happened.
    ASSERT_EQ(clipboard.size(), 1) << toasts.join(' ').toStdString();
    EXPECT_EQ(clipboard[0], window.text);
}
