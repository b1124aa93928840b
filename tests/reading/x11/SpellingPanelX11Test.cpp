// The spelling window on a real X server: it opens beside the window of the field it checks,
// and a person picks a guess with the mouse and presses Change.
#include "kit/OM.h"
#include "reading/SpellingPanel.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <memory>

namespace ombrel {
namespace {

// Drives the spelling panel with pointer events injected through XTest on Qt's own X connection,
// so the clicks pass through the server like real input. The test shows a field in its own window,
// opens the shared panel on it, picks a guess and presses Change. Server and window manager answer
// asynchronously, so each step polls for the state the next one needs.
xcb_connection_t* connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Moves the pointer there, lets the window see it arrive, then clicks, as a hand would.
void click(QPoint global)
{
    xcb_connection_t* c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Detail 0 makes the motion absolute, so the coordinates are root window pixels.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(global.x()),
        int16_t(global.y()), 0);
    // xcb buffers requests; without this flush the motion could sit unsent during the wait below.
    xcb_flush(c);
    test::spinEventLoop(std::chrono::milliseconds(100));
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

// Searches all descendants and returns the first match, or null, which callers assert against
// before use.
QWidget* childNamed(QWidget* panel, const QString& name)
{
    for (QWidget* child : panel->findChildren<QWidget*>())
        if (child->accessibleName() == name)
            return child;
    return nullptr;
}

void savePicture(QWidget* panel, const QString& name)
{
    test::x11::saveScreenOf(panel, QStringLiteral("reading"), name, std::chrono::milliseconds(150));
}

TEST(SpellingPanelX11, APickedGuessReplacesTheWordInTheFieldsWindow)
{
    QWidget note;
    note.setWindowTitle("Note");
    auto* field = new QLineEdit(QStringLiteral("Teh button is too smal"), &note);
    (new QVBoxLayout(&note))->addWidget(field);
    note.setGeometry(200, 200, 360, 80);
    note.show();
    // show() alone makes isVisible() true; exposure shows that the server has really put the
    // window up.
    ASSERT_TRUE(
        test::waitUntil([&] { return note.isVisible() && note.windowHandle()->isExposed(); }));

    SpellingPanel* panel = SpellingPanel::shared();
    ASSERT_TRUE(panel->checkSpelling(field));
    panel->present();
    ASSERT_TRUE(test::waitUntil([&] { return panel->windowHandle()->isExposed(); }));
    // Without frame borders the note spans x 200 to 559, so the panel must start at 560 or beyond.
    ASSERT_TRUE(test::waitUntil([&] {
        return panel->frameGeometry().left() > note.frameGeometry().right();
    })) << "the panel opens beside the field's window";

    OM::apply(OM::Look::light);
    savePicture(panel, "spelling-panel-light");
    OM::apply(OM::Look::dark);
    savePicture(panel, "spelling-panel-dark");
    OM::apply(OM::Look::system);

    auto* guesses = qobject_cast<QListWidget*>(childNamed(panel, "Guesses"));
    ASSERT_NE(guesses, nullptr);
    // The first guess is offered at once; a person picks another one.
    ASSERT_EQ(panel->correction(), panel->guesses().first());
    const auto found = guesses->findItems("Ted", Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty());
    // The rectangle is in viewport coordinates, hence the mapping through viewport() rather than
    // the list itself.
    const QRect row = guesses->visualItemRect(found.first());
    click(guesses->viewport()->mapToGlobal(row.center()));
    // The pick must reach the panel before Change is pressed, or the first guess could be applied.
    ASSERT_TRUE(test::waitUntil([&] { return panel->correction() == "Ted"; }));

    QWidget* change = childNamed(panel, "Change");
    ASSERT_NE(change, nullptr);
    click(change->mapToGlobal(change->rect().center()));
    ASSERT_TRUE(test::waitUntil([&] { return field->text() == "Ted button is too smal"; }))
        << field->text().toStdString() << " / " << panel->word().toStdString();
    // With "Teh" replaced, the panel has moved on to the next misspelling.
    EXPECT_EQ(panel->word(), "smal");

    // With a compositing manager, where the display can run one.
    QProcess compositor;
    compositor.start("picom", {"--backend", "xrender"});
    // Where picom can't be started, this picture is skipped and the test still passes.
    if (compositor.waitForStarted(3000)) {
        // A started process isn't yet compositing, so it gets time to take over the screen.
        test::spinEventLoop(std::chrono::milliseconds(500));
        savePicture(panel, "spelling-panel-composited");
        compositor.terminate();
        compositor.waitForFinished(3000);
    }
    // The panel is shared, so it is closed here, not deleted.
    panel->close();
}

} // namespace
} // namespace ombrel
