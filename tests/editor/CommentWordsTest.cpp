/*
 * Checks how CommentWords puts dictated and reworded text into a comment, with the recogniser, the
 * rewriting model and the spelling check replaced by callbacks the fixture controls. For
 * dictation, the start request hands over callbacks that FakeSpeech keeps and the test later runs.
 * For rewording, the writer awaits a QPromise that the test finishes, so a test can act while an
 * answer is pending. Results are read from the field, the status line, and the toasts and chimes
 * collected by the host callbacks.
 */
#include "EditorFakes.h"

#include "editor/CommentWords.h"
#include "editor/EditorStatus.h"
#include "kit/ActionButton.h"
#include "kit/OMVoiceBar.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Defaults.h"
#include "reading/CommentDictation.h"
#include "support/TestSupport.h"

#include <QCoroFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>

#include <gtest/gtest.h>
#include <list>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Dictation whose callbacks the test runs, as the recogniser would.
struct FakeSpeech {
    bool listening = false;
    int starts = 0;
    int stops = 0;
    QString after;
    std::function<void()> onStart, onStop;
    std::function<void(const QString&)> onWords, problem;
    std::function<void(float)> onLevel;

    // Packs start, stop, the listening query and the level setter into one Speech. Starting just
    // stores the callbacks, so a test decides whether start() or problem() follows. The lambdas
    // capture this, so the FakeSpeech must outlive the CommentWords that uses it.
    CommentWords::Speech speech()
    {
        return {[this](const QString& text, std::function<void()> started,
                    std::function<void(const QString&)> words, std::function<void()> stopped,
                    std::function<void(const QString&)> trouble) {
                    ++starts;
                    after = text;
                    onStart = std::move(started);
                    onWords = std::move(words);
                    onStop = std::move(stopped);
                    problem = std::move(trouble);
                },
            [this] {
                // Stopping when not listening must not reach onStop, which is empty until a first
                // start; calling an empty std::function throws.
                if (!listening)
                    return;
                ++stops;
                listening = false;
                onStop();
            },
            [this] { return listening; },
            [this](std::function<void(float)> level) { onLevel = std::move(level); }};
    }
    // Plays the recogniser reporting that it has begun. It needs an earlier start request, since
    // that is what fills onStart.
    void start()
    {
        listening = true;
        onStart();
    }
};

class CommentWordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().clear();
        // The tool is fixed to mark, so the idle line reads "Drag to draw a box." A toast that
        // reports a problem is stored with "!" added, which is how the tests tell the two kinds
        // apart.
        status = std::make_unique<EditorStatus>(&home,
            EditorStatus::Host {[] { return CanvasModel::Tool::mark; },
                [this](
                    const QString& text, bool problem) { toasts << text + (problem ? "!" : ""); },
                {}});
        status->statusLine()->show();
        field = new QLineEdit(&home);
        mic = new ActionButton(QStringLiteral("mic"), CommentWords::speakTip, {}, &home);
        words = std::make_unique<CommentWords>(status.get(), speaking.speech(), writer(),
            CommentWords::Host {[this] { return field; }, [this] { return &canvas; }, {}, {},
                [this](QWidget* of) -> QAbstractButton* { return of == field ? mic : nullptr; }, {},
                [this](bool starting) { chimes << starting; }});
        home.show();
    }
    void TearDown() override { Defaults::standard().clear(); }

    CommentWords::Writer writer()
    {
        return {[this] { return canRewrite; },
            [this](QString text) -> QCoro::Task<std::optional<QString>> {
                // A coroutine lambda's captures live in the closure, not in the coroutine frame,
                // so the closure must last until the answer arrives. answers must already hold a
                // promise, since front() on an empty list is undefined.
                asked << text;
                QFuture<std::optional<QString>> answer = answers.front().future();
                std::optional<QString> result = co_await answer;
                co_return result;
            },
            [this](const QString&) { return misspelled; },
            [this](QWidget*) {
                ++spellingChecks;
                return true;
            }};
    }
    // The next rewrite's answer, given at once.
    void answer(std::optional<QString> text)
    {
        // Drops the promise of an earlier request first, because the writer takes the front one.
        // The result goes in before finish(), as results added later are ignored.
        answers.clear();
        answers.emplace_back();
        answers.front().start();
        answers.front().addResult(std::move(text));
        answers.front().finish();
    }

    QWidget home;
    QLineEdit* field = nullptr;
    ActionButton* mic = nullptr;
    CanvasView canvas {Markup(test::picture())};
    std::unique_ptr<EditorStatus> status;
    FakeSpeech speaking;
    bool canRewrite = true;
    int misspelled = 0;
    int spellingChecks = 0;
    std::list<QPromise<std::optional<QString>>> answers;
    QStringList asked;
    QStringList toasts;
    QList<bool> chimes;
    // Declared last so that it is destroyed first, while the status, canvas, fake speech and
    // answers it works with still exist.
    std::unique_ptr<CommentWords> words;
};

} // namespace

TEST_F(CommentWordsTest, DictationWritesTheWordsAndTheSameCommandStopsIt)
{
    words->dictateCurrentComment();
    EXPECT_EQ(speaking.starts, 1);
    EXPECT_EQ(speaking.after, "");
    speaking.start();
    EXPECT_TRUE(status->voiceBar()->isVisibleTo(&home));
    EXPECT_FALSE(status->statusLabel()->isVisibleTo(&home));
    EXPECT_EQ(mic->symbol(), "mic.fill");
    EXPECT_TRUE(mic->isLit());
    EXPECT_EQ(words->listeningButton(), mic);
    ASSERT_TRUE(speaking.onLevel);
    speaking.onWords("The button is hidden");
    EXPECT_EQ(field->text(), "The button is hidden");

    // The fake is listening now, so this call takes the stop path: stops becomes 1, starts stays
    // 1, and the level callback is taken away again.
    words->dictateCurrentComment();
    EXPECT_EQ(speaking.stops, 1);
    EXPECT_EQ(speaking.starts, 1) << "the same command is the off switch";
    EXPECT_FALSE(status->voiceBar()->isVisibleTo(&home));
    EXPECT_TRUE(status->statusLabel()->isVisibleTo(&home));
    EXPECT_EQ(mic->symbol(), "mic");
    EXPECT_FALSE(mic->isLit());
    EXPECT_FALSE(words->listeningButton());
    EXPECT_FALSE(speaking.onLevel);
    EXPECT_EQ(chimes, (QList<bool> {true, false}));

    // A dictation that cannot start says why and shows nothing.
    words->dictate(field);
    speaking.problem(CommentDictation::unavailableText);
    EXPECT_EQ(toasts.last(), QString(CommentDictation::unavailableText) + "!");
    EXPECT_FALSE(status->voiceBar()->isVisibleTo(&home));
}

TEST_F(CommentWordsTest, TheWandRewordsThenPutsTheOwnWordsBack)
{
    field->setText("button no work");
    answer("The button does not work.");
    words->improveWording(field);
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(field->text(), "The button does not work.");
    EXPECT_EQ(toasts.last(), "Rewritten on your computer. Press the wand again to undo.");

    // The field still holds exactly the reworded text, so this press is an undo. It finishes
    // within the call and asks the model nothing, which keeps asked at 1.
    words->improveWording(field);
    EXPECT_EQ(field->text(), "button no work");
    EXPECT_EQ(toasts.last(), "Your own words are back.");
    EXPECT_EQ(asked.size(), 1);

    answer("The button does not work.");
    words->improveWording(field);
    ASSERT_TRUE(waitUntil([&] { return toasts.size() == 3; }));
    EXPECT_EQ(field->text(), "The button does not work.");

    // Edited after the rewording: the edited text is reworded, not restored.
    field->setText("The button does not work!");
    answer("The button does not work at all.");
    words->improveWording(field);
    ASSERT_TRUE(waitUntil([&] { return toasts.size() == 4; }));
    EXPECT_EQ(asked.last(), "The button does not work!");
    EXPECT_EQ(field->text(), "The button does not work at all.");
}

TEST_F(CommentWordsTest, WhatIsTypedWhileRewordingStays)
{
    field->setText("slow words");
    // The promise is started but not finished, so the rewrite stays suspended while the field
    // changes underneath it.
    answers.emplace_back();
    answers.front().start();
    words->improveWording(field);
    EXPECT_EQ(status->text(), CommentWords::rewriting);
    field->setText("slow words, typed on");
    answers.front().addResult(QString("Quick words."));
    answers.front().finish();
    // The line going back to the mark hint shows the rewrite has ended; the extra 50 ms would
    // reveal a late write to the field.
    ASSERT_TRUE(waitUntil([&] { return status->text() == "Drag to draw a box."; }));
    spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_EQ(field->text(), "slow words, typed on");
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(CommentWordsTest, Outcomes)
{
    // A trailing "!" in told marks a problem toast. Without a model, the spelling count picks the
    // message: 0 says none were found, 2 opens the check and names the number.
    const struct {
        const char* name;
        const char* text;
        bool model;
        std::optional<QString> rewrite;
        int misspelled;
        const char* told;
    } cases[] = {
        {"blank", " \n ", true, std::nullopt, 0, "Type a comment first.!"},
        {"failed", "some words", true, std::nullopt, 0,
            "Couldn't rewrite that one. Red underlines still show any spelling mistakes.!"},
        {"already good", "Fine words.", true, QString("Fine words."), 0,
            "That comment already reads well."},
        {"no model, no mistakes", "fine words", false, std::nullopt, 0,
            "No spelling mistakes found. Rewriting isn't available on this computer."},
        {"no model, two mistakes", "teh wrods", false, std::nullopt, 2,
            "2 words to check. Pick the right spelling in the window that opened. Rewriting "
            "isn't available on this computer."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        toasts.clear();
        field->setText(QString::fromUtf8(each.text));
        canRewrite = each.model;
        misspelled = each.misspelled;
        answer(each.rewrite);
        words->improveWording(field);
        ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
        EXPECT_EQ(toasts, QStringList {each.told});
        EXPECT_EQ(field->text(), QString::fromUtf8(each.text));
    }
    // Of the five cases, the one with two misspellings opens the spelling window; a count of zero
    // does not.
    EXPECT_EQ(spellingChecks, 1);
    // "1 word to check. " is 17 characters including the final space, so this compares the
    // singular form alone.
    EXPECT_EQ(CommentWords::spellingText(1).left(17), "1 word to check. ");

    // The note on the canvas needs a mark.
    toasts.clear();
    words->improveCurrentNote();
    EXPECT_EQ(toasts, QStringList {"Click a comment on the picture first.!"});
}

TEST_F(CommentWordsTest, TheCanvasNoteOfTheSelectedMarkIsReworded)
{
    Markup::Box box;
    box.rect = QRectF(10, 10, 50, 30);
    box.note = "fix this";
    canvas.add({box});
    // improveCurrentNote works on the selected mark; with none selected it would ask for a comment
    // to be clicked, as in the test above.
    canvas.setSelected(0);
    answer("Please fix this.");
    words->improveCurrentNote();
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(canvas.markup().boxes[0].note, "Please fix this.");
}
