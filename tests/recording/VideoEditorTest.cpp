/*
 * These tests drive the real editor window and its overlay the way a user would, on short movies
 * generated for the run. A fixture makes the source movies once, gives each test its own copy
 * inside a temporary library, and deletes every open editor afterwards. Loading, transcribing and
 * rendering finish later through the event loop, so tests start an action, wait for a picture, a
 * status text or a file name, and only then look at the edit or the disk. The chosen caption
 * style, note style and language are shared by the whole process, so tests that change them set
 * them back at the end.
 */
#include "library/CaptureStore.h"
#include "platform/Movie.h"
#include "recording/CaptionPainter.h"
#include "recording/RecordingClock.h"
#include "recording/SpeechReader.h"
#include "recording/VideoEditorWindow.h"
#include "recording/VideoOverlayView.h"
#include "recording/VideoPlayer.h"
#include "support/SpeechTestSupport.h"
#include "support/TestMovie.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ombrel;
using test::TestMovie;
using test::waitUntil;

namespace videoeditortest {

// Looks at one menu level only and needs the exact title; entries in a submenu are reached by
// calling this again on that submenu. Gives null when nothing matches, and callers that chain
// straight onto the result rely on the title being there.
QAction* find(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Qt reports the buttons still held after the event, so a release carries none. The event is sent,
// not posted: the widget has handled it before this returns, which also lets it live on the stack.
void mouse(QWidget* widget, QEvent::Type type, QPointF at)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Goes by way of the midpoint, so the widget sees a movement in progress as well as its final
// position.
void drag(QWidget* widget, QPointF from, QPointF to)
{
    mouse(widget, QEvent::MouseButtonPress, from);
    mouse(widget, QEvent::MouseMove, (from + to) / 2);
    mouse(widget, QEvent::MouseMove, to);
    mouse(widget, QEvent::MouseButtonRelease, to);
}

// A copy of `movie` with `words` spoken over it, as a recording with a voice.
bool withSpeech(const QString& movie, const QString& words, const QString& out)
{
    // The voice is written beside the result, under the result's name with ".wav" added.
    const QString wav = out + QStringLiteral(".wav");
    if (!test::speak(words, wav))
        return false;
    QProcess ffmpeg;
    // The pictures are copied unchanged and only the sound is encoded; the result ends with the
    // shorter of the two. An existing output is overwritten, and ffmpeg is kept from reading the
    // terminal.
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {"-nostdin", "-loglevel", "error", "-y", "-i", movie, "-i", wav, "-c:v", "copy", "-c:a",
            "aac", "-shortest", out});
    // After a minute without an end this gives false, and the process is killed as the object goes
    // away.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// Finds a field by what a screen reader would announce; null if there is none.
QLineEdit* fieldNamed(QWidget* window, const QString& name)
{
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
        if (field->accessibleName() == name)
            return field;
    }
    return nullptr;
}

// Sends one key press per character, so whatever the field does after each letter happens here
// too. The key code is 0, since a line edit inserts the event's text.
void type(QWidget* field, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
    }
}

} // namespace videoeditortest

using namespace videoeditortest;

TEST(VideoEditorFigures, FittedRectanglesListHeightsTimesAndProgress)
{
    // The height is the limit: 400 × 1920 / 1080 = 711.1 wide, and the 188.9 left over is split
    // into 94.4 on either side.
    const QRectF wide = VideoEditorWindow::fittedVideoRect({1920, 1080}, {0, 0, 900, 400});
    EXPECT_NEAR(wide.x(), 94.4, 0.1);
    EXPECT_NEAR(wide.y(), 0, 1e-9);
    EXPECT_NEAR(wide.width(), 711.1, 0.1);
    EXPECT_NEAR(wide.height(), 400, 1e-9);
    // Before the picture's size is known the whole holder stands in for it.
    EXPECT_EQ(VideoEditorWindow::fittedVideoRect({}, {0, 0, 900, 400}), QRectF(0, 0, 900, 400));

    // The figures fit rows of 34 with 5 between them: three rows take 102 + 10 = 112. Four would
    // take 151 and are held at 150, where the list stops growing. No notes take no room at all.
    const std::vector<std::pair<int, int>> heights {{0, 0}, {1, 34}, {3, 112}, {4, 150}, {9, 150}};
    for (const auto& [count, height] : heights)
        EXPECT_EQ(VideoEditorWindow::notesListHeight(count), height) << count;

    // Fractions of a second are dropped, and hours appear only once there are any: 3725 s is 1 h,
    // 2 min and 5 s.
    const std::vector<std::pair<double, QString>> times {
        {12.4, "00:12"}, {3725, "1:02:05"}, {4500, "1:15:00"}, {0, "00:00"}};
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(RecordingClock::formatTime(seconds), text) << seconds;

    // 42.5 % shows as 42.
    EXPECT_EQ(VideoEditorWindow::gifProgressText(0.425), QStringLiteral("Making your GIF… 42%"));
    EXPECT_EQ(VideoEditorWindow::gifProgressText(1.0), QStringLiteral("Making your GIF… 100%"));
}

TEST(VideoOverlay, SizesNotesAndTurnsDragsIntoRequests)
{
    // The size follows the width of the shown picture. Widths of 480 and 100 both give 12, the
    // smallest size.
    EXPECT_EQ(VideoOverlayView::notePointSize(960), 20);
    EXPECT_EQ(VideoOverlayView::notePointSize(480), 12);
    EXPECT_EQ(VideoOverlayView::notePointSize(100), 12);

    VideoOverlayView overlay;
    overlay.resize(1000, 550);
    overlay.setVideoRect({100, 50, 800, 450});
    // Unit values are fractions of the video's rectangle, not of the widget: 100 + 0.25 × 800 =
    // 300 and 50 + 0.25 × 450 = 162.5. The way back clamps: (950 − 100) / 800 is over 1 and
    // becomes 1, and 20 lies above the top edge and becomes 0.
    EXPECT_EQ(overlay.fromUnit({0.25, 0.25, 0.5, 0.5}), QRectF(300, 162.5, 400, 225));
    // A point outside the picture is clamped to its nearest edge.
    EXPECT_EQ(overlay.unit({950, 20}), QPointF(1, 0));

    std::vector<QRectF> crops;
    std::vector<QPointF> places;
    std::vector<int> moved;
    // The overlay doesn't change the edit itself; it reports what the user asked for through these
    // callbacks, and here they only record it.
    overlay.onCrop = [&](const QRectF& r) { crops.push_back(r); };
    overlay.onPlaceText = [&](const QPointF& p) { places.push_back(p); };
    overlay.onMoveNote = [&](int i, const QPointF&) { moved.push_back(i); };

    overlay.setMode(VideoOverlayView::Mode::crop);
    drag(&overlay, {500, 100}, {516, 280}); // 2 % by 40 %: too thin, dropped
    EXPECT_TRUE(crops.empty());
    drag(&overlay, {500, 100}, {990, 280}); // beyond the right edge
    ASSERT_EQ(crops.size(), 1u);
    // The drag ends at x = 990 while the video ends at 900, so the crop stops at the edge.
    EXPECT_DOUBLE_EQ(crops[0].right(), 1.0);

    VideoEdit edit;
    VideoEdit::TextNote note;
    note.text = QStringLiteral("first");
    note.x = 0.1;
    note.y = 0.1;
    // Two identical notes lie exactly on top of each other, so a press hits both and the rule for
    // choosing one is put to the test.
    edit.notes = {note, note};
    overlay.setEdit(edit);
    const QPointF onNotes = overlay.noteFrame(note).center();
    // 30 pixels are 3.75 % of the width and 6.7 % of the height, enough for a crop, so the same
    // drag adds a second one to the list.
    drag(&overlay, onNotes, onNotes + QPointF(30, 30)); // crop mode never moves a note
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(crops.size(), 2u);

    overlay.setMode(VideoOverlayView::Mode::addText);
    drag(&overlay, onNotes, onNotes + QPointF(30, 30)); // the earlier note of two moves
    // A drag can report several moves, so only the index of the first is compared.
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.front(), 0);
    EXPECT_TRUE(places.empty());
    // A click left of the video and exactly on its bottom line, 50 + 450 = 500. It still places
    // text, clamped to the corner (0, 1).
    mouse(&overlay, QEvent::MouseButtonPress, {50, 500});
    mouse(&overlay, QEvent::MouseButtonRelease, {50, 500});
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0], QPointF(0, 1));
}

// Gives each test a fresh copy of a short silent movie in a library of its own. The source movies
// belong to the whole suite and are only copied from, never edited.
class VideoEditing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        TestMovie movie;
        // At 30 pictures a second this is a movie of 2 s; the longer one below lasts 5 s and
        // serves as the base for the spoken one.
        movie.frames = 60;
        QDir().mkpath(s_dir->filePath("library/day"));
        ASSERT_EQ(movie.write(s_dir->filePath("movie.mp4")), std::nullopt);
        movie.frames = 150;
        ASSERT_EQ(movie.write(s_dir->filePath("long.mp4")), std::nullopt);
        // An assertion in here needs ffmpeg and a voice on the machine, or the suite stops before
        // its first test.
        ASSERT_TRUE(withSpeech(s_dir->filePath("long.mp4"),
            QStringLiteral("hello there, this is a short test of captions"),
            s_dir->filePath("spoken.mp4")));
    }
    static void TearDownTestSuite()
    {
        // Deleting the object removes the folder with everything the tests wrote into it.
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        CaptureStore::setFolder(s_dir->filePath("library"));
        // The running number keeps tests from seeing each other's versions, since the next
        // version's name depends on what already lies in the folder. Tests build expected names by
        // cutting the three characters "_V1" off the end.
        m_video = s_dir->filePath(QStringLiteral("library/day/clip %1_V1.mp4").arg(++s_count));
        ASSERT_TRUE(QFile::copy(s_dir->filePath("movie.mp4"), m_video));
        // Replaced by a function that does nothing, so that saving has no effect outside the test.
        VideoEditorWindow::reveal = [](const QString&) {};
    }
    void TearDown() override
    {
        // Loops over a copy of the list, because an editor that leaves the list while being
        // deleted would upset a loop over the original.
        for (VideoEditorWindow* editor : std::vector(VideoEditorWindow::openEditors()))
            delete editor;
        CaptureStore::setFolder({});
    }
    // Opens this test's movie and waits until its length is known. The two questions the window
    // could ask get fixed answers, as a dialog would hold up the test for ever.
    VideoEditorWindow* opened()
    {
        VideoEditorWindow* editor = VideoEditorWindow::open(m_video);
        editor->confirmReset = [] { return true; };
        editor->askToSaveOnClose = [] { return 1; };
        // Expected and not asserted, because gtest's assertions can only return from functions
        // without a result.
        EXPECT_TRUE(waitUntil([&] { return editor->duration() > 0; }));
        return editor;
    }

    // Static, since gtest makes a new fixture object for each test while the folder and the
    // counter must outlast them.
    static inline QTemporaryDir* s_dir = nullptr;
    static inline int s_count = 0;
    QString m_video;
};

TEST_F(VideoEditing, OpeningTheSameFileTwiceKeepsOneWindow)
{
    VideoEditorWindow* first = opened();
    // The second call has to return the very same window, not a new one showing the same file.
    EXPECT_EQ(VideoEditorWindow::open(m_video), first);
    EXPECT_EQ(VideoEditorWindow::openEditors().size(), 1u);
    EXPECT_EQ(first->windowTitle(), QFileInfo(m_video).completeBaseName());
    EXPECT_EQ(first->timeText(), QStringLiteral("00:00 / 00:02"));
}

TEST_F(VideoEditing, SeekingShowsExactPictures)
{
    VideoEditorWindow* editor = opened();
    // Jumps forwards and backwards and includes the first and the last picture. Half a frame is
    // added to aim at the middle of each, so 45 becomes 45.5 / 30 = 1.517 s and rounding can't
    // land on a neighbour.
    for (const int frame : {45, 7, 30, 0, 59}) {
        editor->scrubTo((frame + 0.5) / 30.0);
        ASSERT_TRUE(waitUntil([&] {
            // Reads the number that the test movie carries in each picture, which proves that the
            // right frame is shown and not merely a near one.
            return TestMovie::number(editor->player()->picture()) == frame;
        })) << frame;
    }
    // Scrubbing must leave the player paused.
    EXPECT_EQ(editor->player()->rate(), 0);
}

TEST_F(VideoEditing, MuteTwiceAndResetWithUndoBringBackTheSameEdit)
{
    VideoEditorWindow* editor = opened();
    QPushButton* save = editor->button(QStringLiteral("Save Version"));
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->isEnabled());
    editor->toggleMute();
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(editor->player()->isMuted());
    editor->toggleMute();
    // The edit is compared with the saved one by its contents, so undoing a change by hand leaves
    // nothing to save.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(editor->player()->isMuted());

    editor->resetEdits();
    EXPECT_EQ(editor->status(), QStringLiteral("Nothing to reset. This is the original."));

    editor->applyCrop({0.1, 0.1, 0.5, 0.5});
    editor->toggleMute();
    editor->placeText({0.2, 0.3});
    editor->setNote(0, QStringLiteral("look here"));
    editor->endTyping();
    // A silent movie has nothing to transcribe: the edit stays as it was.
    editor->transcribe();
    // A status with an ellipsis means that work is still going on. This relies on such a status
    // being set by the time `transcribe()` returns; otherwise the wait would end at once.
    ASSERT_TRUE(waitUntil(
        [&] { return !editor->status().contains(QChar(0x2026)); }, std::chrono::seconds(60)));
    EXPECT_EQ(editor->status(), QStringLiteral("No speech found in this video."));
    EXPECT_TRUE(editor->edit().captions.empty());
    // A copy, so that later resets can't change what they are compared with.
    const VideoEdit before = editor->edit();
    ASSERT_TRUE(before.crop && before.isMuted && before.notes.size() == 1);

    // The same call does both jobs: the first clears the edit and remembers it, the next puts it
    // back, and the button's title says which one is due.
    editor->resetEdits();
    EXPECT_FALSE(editor->edit().hasChanges());
    EXPECT_TRUE(editor->button(QStringLiteral("Undo Reset")));
    editor->resetEdits();
    EXPECT_EQ(editor->edit(), before);
    EXPECT_TRUE(editor->button(QStringLiteral("Reset")));

    editor->resetEdits();
    editor->toggleMute(); // any change ends the chance to undo the reset
    EXPECT_FALSE(editor->button(QStringLiteral("Undo Reset")));
}

TEST_F(VideoEditing, TranscribedCaptionsAreEditedAndComeBackAfterUndoReset)
{
    // `QFile::copy` refuses to overwrite, so the silent movie has to go first.
    QFile::remove(m_video);
    ASSERT_TRUE(QFile::copy(s_dir->filePath("spoken.mp4"), m_video));
    VideoEditorWindow* editor = opened();
    // Without captions there is nothing to design, so the button waits for them.
    EXPECT_FALSE(editor->button(QStringLiteral("Caption Design"))->isEnabled());
    editor->transcribe();
    ASSERT_TRUE(waitUntil(
        [&] { return !editor->status().contains(QChar(0x2026)); }, std::chrono::seconds(120)));
    ASSERT_TRUE(editor->status().endsWith(" captions added. Pause and click one to change it."))
        << editor->status().toStdString();
    ASSERT_FALSE(editor->edit().captions.empty());
    EXPECT_TRUE(editor->button(QStringLiteral("Caption Design"))->isEnabled());

    // Words deleted in the caption field take the caption away when typing ends.
    const size_t count = editor->edit().captions.size();
    editor->editCaption(0);
    EXPECT_EQ(editor->overlay()->editingCaption(), 0);
    // The field is recognised by how its tool tip begins, because the window has other line edits
    // as well.
    QLineEdit* field = nullptr;
    for (QLineEdit* f : editor->findChildren<QLineEdit*>())
        if (f->toolTip().startsWith("Change the words"))
            field = f;
    ASSERT_TRUE(field && field->isVisibleTo(editor));
    EXPECT_EQ(field->text(), editor->edit().captions[0].text);
    field->selectAll();
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &backspace);
    // While typing goes on, the emptied caption stays in the list, so the index being edited
    // remains valid. Only `endTyping()` takes it out.
    EXPECT_TRUE(editor->edit().captions[0].text.isEmpty());
    editor->endTyping();
    EXPECT_EQ(editor->edit().captions.size(), count - 1);

    editor->applyCrop({0.2, 0.2, 0.6, 0.6});
    const VideoEdit before = editor->edit();
    editor->resetEdits();
    EXPECT_TRUE(editor->edit().captions.empty());
    // Undoing has to bring back the transcribed captions, less the deleted one, together with the
    // crop.
    editor->resetEdits();
    EXPECT_EQ(editor->edit(), before);

    // Another language cannot be read here: the status says so and the captions stay.
    std::unique_ptr<QMenu> languages(editor->languageMenu());
    // Choosing a language only changes what the next transcription listens for; the captions
    // already there aren't touched.
    find(languages.get(), QStringLiteral("French"))->trigger();
    EXPECT_EQ(editor->status(), QStringLiteral("Transcribe will listen for French."));
    editor->transcribe();
    ASSERT_TRUE(waitUntil(
        [&] { return !editor->status().contains(QChar(0x2026)); }, std::chrono::seconds(60)));
    EXPECT_EQ(editor->status(), QString::fromUtf8(SpeechReader::unsupportedText));
    EXPECT_EQ(editor->edit(), before);
    EXPECT_TRUE(editor->button(QStringLiteral("Transcribe"))->isEnabled());
    // The language is kept outside the window, so without this the tests after this one would
    // still listen for French.
    SpeechReader::setLanguage(std::nullopt);
}

TEST_F(VideoEditing, CaptionPresetsKeepThePositionAndHandChangesMakeItCustom)
{
    VideoEditorWindow* editor = opened();
    // The menu is built for the edit as it is now, so it is fetched anew after each change.
    // Replacing it deletes the old one, and with it submenus such as `position`.
    std::unique_ptr<QMenu> menu(editor->captionMenu());
    QMenu* position = find(menu.get(), QStringLiteral("Position"))->menu();
    find(position, QStringLiteral("Top"))->trigger();
    menu.reset(editor->captionMenu());
    find(menu.get(), QStringLiteral("Soft Pill"))->trigger();
    EXPECT_EQ(editor->edit().captionStyle.look, QStringLiteral("Soft Pill"));
    // A preset replaces the look but leaves alone the position chosen before it.
    EXPECT_EQ(editor->edit().captionStyle.position, QStringLiteral("Top"));
    EXPECT_EQ(CaptionStyle::last, editor->edit().captionStyle);

    menu.reset(editor->captionMenu());
    // Changing a single property by hand is enough to turn the look into "Custom", after which no
    // preset may be ticked.
    find(find(menu.get(), QStringLiteral("Font"))->menu(), QStringLiteral("Serif"))->trigger();
    EXPECT_EQ(editor->edit().captionStyle.look, QStringLiteral("Custom"));
    menu.reset(editor->captionMenu());
    for (const CaptionStyle& preset : CaptionStyle::looks())
        EXPECT_FALSE(find(menu.get(), preset.look)->isChecked()) << preset.look.toStdString();
    // The style alone is no change worth a version.
    editor->saveVersion();
    EXPECT_EQ(editor->status(), QStringLiteral("Nothing to save yet."));
    // Puts back the remembered style, which new edits could otherwise pick up in later tests.
    CaptionStyle::last = CaptionStyle {};
}

TEST_F(VideoEditing, ANoteStyleChosenCarriesOverToTheNextNote)
{
    VideoEditorWindow* editor = opened();
    editor->placeText({0.1, 0.1});
    editor->endTyping();
    // Placing text adds the note at once, and ending the typing without any words doesn't remove
    // it, unlike an emptied caption.
    EXPECT_EQ(editor->edit().notes.size(), 1u); // an empty note stays in the list
    EXPECT_FALSE(editor->edit().hasChanges());
    std::unique_ptr<QMenu> menu(editor->noteStyleMenu(0));
    QMenu* sizes = find(menu.get(), QStringLiteral("Size"))->menu();
    find(sizes, QStringLiteral("Large"))->trigger();
    EXPECT_EQ(editor->edit().notes[0].style.size, 1.4);
    menu.reset(editor->noteStyleMenu(0));
    find(find(menu.get(), QStringLiteral("Background"))->menu(), QStringLiteral("None"))->trigger();
    // The new note takes the style chosen last, so both the size and the missing background have
    // to carry over.
    editor->placeText({0.5, 0.5});
    editor->endTyping();
    EXPECT_EQ(editor->edit().notes[1].style, editor->edit().notes[0].style);
    EXPECT_EQ(editor->noteStyleMenu(7), nullptr); // an index no longer valid does nothing
    // The last note style is shared by all editors, so it is put back for the tests that follow.
    VideoTextStyle::last = VideoTextStyle {};
}

TEST_F(VideoEditing, UndoingStepsKeepsWhatChangedSince)
{
    VideoEditorWindow* editor = opened();
    // The later note is made first, so organising has to change the order as well as the words.
    for (const double at : {1.5, 0.2}) {
        editor->seek(at);
        editor->placeText({0.5, 0.5});
        // A new note goes to the end of the list, so the last index is the one just placed.
        editor->setNote(int(editor->edit().notes.size()) - 1, QStringLiteral("step"));
        editor->endTyping();
    }
    const auto notesBefore = editor->edit().notes;
    editor->organiseSteps();
    EXPECT_NE(editor->edit().notes, notesBefore);
    editor->applyCrop({0, 0, 0.5, 0.5});
    editor->toggleMute();
    // The second call undoes the first. It must put back the notes alone; restoring the whole edit
    // would lose the crop and the mute made in between.
    editor->organiseSteps();
    EXPECT_EQ(editor->edit().notes, notesBefore);
    EXPECT_TRUE(editor->edit().crop);
    EXPECT_TRUE(editor->edit().isMuted);
}

TEST_F(VideoEditing, SavingAVersionWritesTheNextNameAndKeepsChangesMadeMeanwhile)
{
    VideoEditorWindow* editor = opened();
    const QString folder = QFileInfo(m_video).absolutePath();
    // Cuts off "_V1", as the next version counts on from the same base name.
    const QString base = QFileInfo(m_video).completeBaseName().chopped(3);
    editor->saveVersion();
    EXPECT_EQ(editor->status(), QStringLiteral("Nothing to save yet."));

    editor->applyCrop({0, 0, 0.5, 0.5});
    editor->saveVersion();
    // `saveVersion()` returns before the rendering is done, so this change comes too late for the
    // version being written.
    editor->toggleMute(); // while the version renders
    ASSERT_TRUE(waitUntil(
        [&] { return editor->status().startsWith("Saved as"); }, std::chrono::seconds(60)))
        << editor->status().toStdString();
    const QString second = folder + "/" + base + "_V2.mp4";
    EXPECT_TRUE(QFile::exists(second));
    // The mute made meanwhile is still pending, and so can still be saved.
    EXPECT_TRUE(editor->edit().isMuted);
    EXPECT_TRUE(editor->button(QStringLiteral("Save Version"))->isEnabled());
    editor->saveVersion();
    // Waits for the window to move on to the new file, since the status may still hold the "Saved
    // as" of the first save.
    ASSERT_TRUE(
        waitUntil([&] { return editor->file().endsWith("_V3.mp4"); }, std::chrono::seconds(60)));
    EXPECT_FALSE(editor->edit().hasChanges());
    const auto facts = MovieReader::probe(editor->file());
    ASSERT_TRUE(facts);
    // The crop halves a picture of 320 by 240. The second save carries the mute but must not crop
    // again, which would leave 80 by 60.
    EXPECT_EQ(facts->size, QSize(160, 120));
    EXPECT_EQ(editor->windowTitle(), base + "_V3");
}

TEST_F(VideoEditing, TwoSavesStartedTogetherNeverShareAName)
{
    VideoEditorWindow* editor = opened();
    const QString folder = QFileInfo(m_video).absolutePath();
    const QString base = QFileInfo(m_video).completeBaseName().chopped(3);
    // Each save reports its own end; the test waits for both, so no render outlives it.
    QStringList saved;
    QObject watching; // ends the connection with the test
    QObject::connect(
        editor, &VideoEditorWindow::statusChanged, &watching, [&](const QString& text) {
            // "Saved as " has nine characters; the name after it is cut to the base plus three for
            // "_V2" or "_V3".
            if (text.startsWith("Saved as "))
                saved.push_back(text.mid(9, base.size() + 3));
        });
    editor->applyCrop({0, 0, 0.5, 0.5});
    // Copying has to save the pending changes, so two renders run at once. The second must pass
    // over the name taken by the first, although no finished file bears it yet.
    editor->copyVideo(); // saves the changes first
    editor->saveVersion(); // before the first save ends
    ASSERT_TRUE(
        waitUntil([&] { return saved.contains(base + "_V2") && saved.contains(base + "_V3"); },
            std::chrono::seconds(60)))
        << saved.join(", ").toStdString();
    EXPECT_EQ(saved.size(), 2);
    // Both versions hold the same crop, so once they are done nothing is left to save.
    EXPECT_FALSE(editor->button("Save Version")->isEnabled());
    EXPECT_FALSE(editor->edit().hasChanges());
    EXPECT_EQ(MovieReader::probe(folder + "/" + base + "_V2.mp4")->size, QSize(160, 120));
    EXPECT_EQ(MovieReader::probe(folder + "/" + base + "_V3.mp4")->size, QSize(160, 120));
}

TEST_F(VideoEditing, AVersionShowsUnderItsNameOnlyWholeWithTheUsualMode)
{
    VideoEditorWindow* editor = opened();
    const QString folder = QFileInfo(m_video).absolutePath();
    const QString name = QFileInfo(m_video).completeBaseName().chopped(3) + "_V2.mp4";
    editor->applyCrop({0, 0, 0.5, 0.5});
    // With this mask a file asked for as 0666 ends up as 0640. A temporary file made for its owner
    // alone and then renamed would keep 0600 and fail the check below.
    const mode_t mask = ::umask(027);
    editor->saveVersion();
    // While it is written nothing has its name: it is written under a hidden one beside it.
    EXPECT_FALSE(QFile::exists(folder + "/" + name));
    // Listed straight after the call, before the event loop has run again. Names with a leading
    // dot only appear when hidden files are asked for.
    const QStringList writing = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(
        writing.filter(QRegularExpression("^\\." + QRegularExpression::escape(name))).size(), 1)
        << writing.join(", ").toStdString();
    // The result is kept and asserted later, because a failing assertion returns at once and would
    // leave the changed mask in place for the whole process.
    const bool saved = waitUntil(
        [&] { return editor->status().startsWith("Saved as"); }, std::chrono::seconds(60));
    ::umask(mask);
    ASSERT_TRUE(saved) << editor->status().toStdString();
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(folder + "/" + name).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the mode the user's files get";
    // No partly written file may stay behind once the version has its name.
    EXPECT_TRUE(QDir(folder).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(VideoEditing, AVersionIntoAFolderThatCantBeWrittenSaysSoAndTakesNoNumber)
{
    VideoEditorWindow* editor = opened();
    const QString folder = QFileInfo(m_video).absolutePath();
    const QString base = QFileInfo(m_video).completeBaseName().chopped(3);
    editor->applyCrop({0, 0, 0.5, 0.5});
    const auto writable = QFile::permissions(folder);
    // Reading and entering stay allowed, so the movie still opens but no new file can be made
    // beside it.
    ASSERT_TRUE(QFile::setPermissions(folder,
        QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
            | QFileDevice::ExeUser));
    {
        // Permission bits don't hold root back, so a test run as root would save without trouble.
        // The braces end this state before the folder's permissions are put back.
        test::AsAnOrdinaryUser ordinary;
        editor->saveVersion();
    }
    QFile::setPermissions(folder, writable);
    // Read without waiting: the failure must be reported before `saveVersion()` returns.
    EXPECT_EQ(editor->status(),
        QStringLiteral("Couldn't save: the folder “%1” can't be written to.").arg(folder));
    EXPECT_TRUE(editor->button("Save Version")->isEnabled()) << "the changes are still there";
    // The failed save took no number: the next one is the next version.
    editor->saveVersion();
    ASSERT_TRUE(waitUntil(
        [&] { return editor->status().startsWith("Saved as"); }, std::chrono::seconds(60)))
        << editor->status().toStdString();
    EXPECT_EQ(editor->file(), folder + "/" + base + "_V2.mp4");
}

TEST_F(VideoEditing, MuteAndTranscribeAreOfferedOnlyForAMovieWithSound)
{
    VideoEditorWindow* silent = opened(); // a movie without a sound track
    // A known length isn't enough here; whether there is a sound track is only relied on once the
    // player has loaded.
    ASSERT_TRUE(waitUntil([&] { return silent->player()->isLoaded(); }));
    QPushButton* mute = silent->button("Mute");
    QPushButton* transcribe = silent->button("Transcribe");
    ASSERT_TRUE(mute && transcribe);
    EXPECT_FALSE(mute->isEnabled());
    EXPECT_FALSE(transcribe->isEnabled());
    EXPECT_EQ(mute->toolTip(), "This video has no sound to remove.");
    EXPECT_EQ(transcribe->toolTip(), "This video has no sound to turn into captions.");

    const QString spoken = QFileInfo(m_video).absolutePath() + "/spoken copy.mp4";
    // Clears away any earlier copy of this name, which would make the copying fail.
    QFile::remove(spoken);
    ASSERT_TRUE(QFile::copy(s_dir->filePath("spoken.mp4"), spoken));
    VideoEditorWindow* voiced = VideoEditorWindow::open(spoken);
    ASSERT_TRUE(waitUntil([&] { return voiced->player()->isLoaded(); }));
    EXPECT_TRUE(voiced->button("Mute")->isEnabled());
    EXPECT_TRUE(voiced->button("Transcribe")->isEnabled());
    EXPECT_EQ(voiced->button("Mute")->toolTip(), "Remove the sound from the saved version");
}

TEST_F(VideoEditing, TheTypingFieldShowsEveryWordAsLargeAsTheVideoDoes)
{
    VideoEditorWindow* editor = opened();
    editor->resize(980, 720);
    // The video's rectangle is empty until the window has been laid out, and both the field's
    // place and its letter size depend on it.
    ASSERT_TRUE(waitUntil([&] { return !editor->overlay()->videoRect().isEmpty(); }));
    editor->placeText({0.2, 0.3});
    QLineEdit* field = fieldNamed(editor, "Type your text. Press Return when you're done.");
    ASSERT_TRUE(field && field->isVisible());
    const QString words = QStringLiteral("Watch the CPU column");
    type(field, words);
    // Each typed letter goes straight into the note, without waiting for Return.
    ASSERT_EQ(editor->edit().notes.at(0).text, words);
    // The cursor, after the last letter, lies as far in as all the words are wide: nothing of
    // them scrolled out of the field at its start.
    const QRectF cursor = field->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    // Had the text scrolled, the cursor would sit at the field's right end, less far in than the
    // words are wide. The 1 allows for rounding.
    EXPECT_GE(cursor.center().x() + 1, QFontMetricsF(field->font()).horizontalAdvance(words));
    // On screen the field's letters are the overlay's size, whatever the screen's resolution.
    const double shown = field->font().pointSizeF() * field->logicalDpiY() / 72;
    // Points become pixels through the resolution: at 96 dots an inch, 15 points are 15 × 96 / 72
    // = 20 pixels.
    EXPECT_NEAR(
        shown, VideoOverlayView::notePointSize(editor->overlay()->videoRect().width()), 0.05);
}

// The help page's words on recording promise only what the video editor offers.
TEST_F(VideoEditing, TheHelpNamesOnlyWhatTheVideoEditorDoes)
{
    QFile page(QStringLiteral(":/help/Help.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString help = QString::fromUtf8(page.readAll());
    // Takes the text from this heading to the end of its paragraph. Line breaks are turned into
    // single spaces, so a phrase of two words is found even where the page wraps it.
    const qsizetype from = help.indexOf("Record your screen");
    ASSERT_GE(from, 0);
    const QString recording = help.mid(from, help.indexOf("</p>", from) - from).simplified();
    EXPECT_FALSE(recording.contains("trim", Qt::CaseInsensitive)) << recording.toStdString();
    VideoEditorWindow* editor = opened();
    const std::pair<const char*, const char*> tools[]
        = {{"crop", "Crop"}, {"mute", "Mute"}, {"text", "Add Text"}, {"captions", "Transcribe"},
            {"new version", "Save Version"}, {"GIF", "Save as GIF"}};
    for (const auto& [word, button] : tools) {
        // Works one way only: a tool named in the help must have its button, while a tool the help
        // leaves out is passed over.
        if (recording.contains(QLatin1String(word), Qt::CaseInsensitive)) {
            EXPECT_TRUE(editor->button(QLatin1String(button))) << word;
        }
    }
    EXPECT_TRUE(recording.contains("video editor")) << recording.toStdString();
}

TEST_F(VideoEditing, SavingAsGifReportsAndLeavesTheVideoAlone)
{
    VideoEditorWindow* editor = opened();
    editor->applyCrop({0, 0, 0.5, 0.5});
    editor->saveAsGif();
    ASSERT_TRUE(waitUntil(
        [&] { return editor->status().startsWith("Saved as"); }, std::chrono::seconds(60)));
    // The GIF keeps the whole base name, version included, so "clip 1_V1.mp4" becomes "clip
    // 1_V1.gif" and takes no version number.
    const QString gif
        = QFileInfo(m_video).absolutePath() + "/" + QFileInfo(m_video).completeBaseName() + ".gif";
    EXPECT_EQ(editor->status(), "Saved as " + QFileInfo(gif).fileName() + ".");
    EXPECT_TRUE(QFile::exists(gif));
    // Unlike saving a version, the window stays on its movie and the crop remains a pending
    // change.
    EXPECT_EQ(editor->file(), QFileInfo(m_video).absoluteFilePath());
    EXPECT_TRUE(editor->edit().crop);
}
