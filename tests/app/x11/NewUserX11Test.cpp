#include "app/AppDelegate.h"
#include "app/CaptureHotKey.h"
#include "app/FloatingButtonPanel.h"
#include "editor/views/NoteField.h"
#include "kit/HoverTips.h"
#include "kit/OMButton.h"
#include "kit/Toast.h"
#include "library/CaptureStore.h"
#include "library/RecentPanel.h"
#include "markup/canvas/CanvasTextField.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/X11Desktop.h"
#include "room/OmbrelSpace.h"
#include "sending/Permissions.h"
#include "sending/ShareMenu.h"
#include "settings/CaptureStyle.h"
#include "settings/ShortcutsWindow.h"
#include "support/DelegateFixture.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace newuserx11_detail {

// Keys on the keyboard, to whichever window holds the X focus.
void press(quint32 keysym, Qt::KeyboardModifiers modifiers = {})
{
    X11Desktop::instance()->pressKey(keysym, modifiers);
    test::spinEventLoop(15ms);
}

void type(const QString& text)
{
    for (const QChar c : text)
        press(c.unicode());
    test::spinEventLoop(150ms);
}

constexpr quint32 escapeKey = 0xff1b;

// Runs `look` on the modal window of type T once it shows (a modal dialog's exec() holds the
// test until then); gives whether it showed.
template <typename T> std::shared_ptr<bool> whenModalShows(std::function<void(T*)> look)
{
    auto seen = std::make_shared<bool>(false);
    auto* poll = new QTimer(qApp);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, seen, look] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        *seen = true;
        look(modal);
    });
    poll->start();
    return seen;
}

// The program as a new user starts it, with its library in a folder of the test's, opening
// captures in the on-screen editor (the first run's choice).
class NewUserX11 : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        ASSERT_EQ(CaptureStyle::current(), CaptureStyle::onScreen);
    }

    // Captures the screen and waits for the on-screen editor: the picture over the screen and
    // the panel, which has the keyboard.
    void openEditor()
    {
        delegate->capture();
        ASSERT_TRUE(test::waitUntil([this] {
            return delegate->editor() && panel() && panel()->isVisible()
                && panel()->isActiveWindow() && canvas();
        })) << "no editor after a capture";
        test::spinEventLoop(600ms); // the panel's entry
    }

    QWidget* panel() const { return delegate->editor() ? delegate->editor()->window() : nullptr; }

    // The shown page's canvas, in the full-screen picture window.
    CanvasView* canvas() const
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == panel() || !top->isVisible())
                continue;
            for (CanvasView* view : top->findChildren<CanvasView*>()) {
                if (view->isVisible())
                    return view;
            }
        }
        return nullptr;
    }

    // A spot of the picture well away from the panel.
    QPoint awayFromPanel(QPoint offset = {}) const
    {
        const QRect beside = panel()->frameGeometry();
        const int x = beside.left() > 760 ? 160 : beside.right() + 160;
        return QPoint(x, 200) + offset;
    }

    bool editorOpen() const { return panel() && panel()->isVisible(); }

    // Opens the Recent panel as its button does; none when it never shows.
    RecentPanel* openRecent()
    {
        delegate->toggleRecent();
        RecentPanel* recent = nullptr;
        test::waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<RecentPanel*>(top); found && found->isVisible())
                    recent = found;
            return recent != nullptr;
        });
        return recent;
    }

    // Saves what the screen shows now, for a person to look at.
    static void picture(const QString& name)
    {
        test::x11::screenArea(QGuiApplication::primaryScreen()->geometry())
            .save(test::outputDir(QStringLiteral("app")) + QLatin1Char('/') + name
                + (Compositor::shared().isRunning() ? "-composited" : "-opaque") + ".png");
    }
};

} // namespace newuserx11_detail

using newuserx11_detail::NewUserX11;
using newuserx11_detail::whenModalShows;
// What a person's hands do: drag, press and type.
namespace hand = newuserx11_detail;

// After a box is drawn the keys go into its card's note, not to the picture's one-key commands;
// after an arrow, into its label. Escape first leaves the field and keeps what was typed; in
// the find field it never closes the editor. Out of every field, Ctrl+C copies the picture.
TEST_F(NewUserX11, KeysGoWhereTheFocusRingIsAndEscapeLeavesTheFieldFirst)
{
    openEditor();
    const QPoint from = awayFromPanel();
    test::x11::drag(from, from + QPoint(260, 120));
    ASSERT_TRUE(test::waitUntil([this] { return canvas()->markup().boxes.size() == 1; }));
    NoteField* card = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<NoteField*> cards = panel()->findChildren<NoteField*>();
        for (NoteField* each : cards)
            if (each->placeholderText() == QLatin1String("Comment on mark 1"))
                card = each;
        return card && card->hasFocus();
    })) << "the new box's card never had the keyboard";

    hand::type(QStringLiteral("Wrong total here"));
    ASSERT_TRUE(editorOpen()) << "typing closed the editor";
    EXPECT_EQ(canvas()->markup().boxes[0].note, QStringLiteral("Wrong total here"));
    EXPECT_EQ(card->toPlainText(), QStringLiteral("Wrong total here"));
    EXPECT_EQ(canvas()->tool(), CanvasModel::Tool::mark) << "a typed letter picked a tool";
    picture(QStringLiteral("new-user-typed-note"));

    // Escape leaves the card: the note stays, the editor stays, the picture has the keys.
    hand::press(hand::escapeKey);
    EXPECT_TRUE(test::waitUntil([this] { return canvas()->hasFocus(); }))
        << "Escape in the card did not give the keyboard to the picture";
    EXPECT_TRUE(editorOpen()) << "Escape in the card closed the editor";
    EXPECT_EQ(canvas()->markup().boxes[0].note, QStringLiteral("Wrong total here"));

    // Out of the fields, "5" picks the arrow; an arrow's label takes what is typed next.
    hand::press('5');
    ASSERT_TRUE(test::waitUntil([this] { return canvas()->tool() == CanvasModel::Tool::arrow; }));
    const QPoint tail = awayFromPanel(QPoint(40, 300));
    test::x11::drag(tail, tail + QPoint(200, -60));
    ASSERT_TRUE(test::waitUntil([this] {
        return canvas()->labelField() && canvas()->labelField()->hasFocus();
    })) << "the new arrow's label field never had the keyboard: field "
        << (canvas()->labelField() != nullptr) << " focus "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "none")
        << " active " << (QApplication::activeWindow() == panel() ? "panel" : "other");
    EXPECT_EQ(canvas()->labelField()->placeholderText(), QStringLiteral("What does it point at?"));
    const QRect labelAt(
        canvas()->labelField()->mapToGlobal(QPoint()), canvas()->labelField()->size());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(labelAt))
        << "the label field is partly off the screen, at " << labelAt.x();
    hand::type(QStringLiteral("Total"));
    ASSERT_TRUE(editorOpen());
    picture(QStringLiteral("new-user-typed-label"));
    hand::press(hand::escapeKey);
    ASSERT_TRUE(test::waitUntil([this] { return canvas()->labelField() == nullptr; }));
    ASSERT_EQ(canvas()->markup().drawings.size(), 1u);
    EXPECT_EQ(canvas()->markup().drawings[0].text, QStringLiteral("Total"))
        << "Escape threw the label's words away";
    EXPECT_TRUE(editorOpen()) << "Escape in the label closed the editor";

    // The find field: Escape empties it and hands the keyboard back, never closing the editor.
    QLineEdit* find = nullptr;
    for (QLineEdit* each : panel()->findChildren<QLineEdit*>())
        if (each->placeholderText() == QLatin1String("Find") && each->isVisible())
            find = each;
    ASSERT_NE(find, nullptr);
    test::x11::click(find->mapToGlobal(find->rect().center()));
    ASSERT_TRUE(test::waitUntil([&] { return find->hasFocus(); }));
    hand::type(QStringLiteral("total"));
    EXPECT_EQ(find->text(), QStringLiteral("total"));
    hand::press(hand::escapeKey);
    EXPECT_TRUE(test::waitUntil([&] { return canvas()->hasFocus(); }));
    EXPECT_TRUE(find->text().isEmpty());
    EXPECT_TRUE(editorOpen()) << "Escape in the find field closed the editor";
    EXPECT_EQ(canvas()->markup().boxes[0].note, QStringLiteral("Wrong total here"));

    picture(QStringLiteral("new-user-after-escapes"));
    // Ctrl+C copies the marked picture, as the copy key does, and the editor goes.
    QGuiApplication::clipboard()->clear();
    hand::press('c', Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil(
        [] {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            return data && data->hasFormat(QStringLiteral("image/png"));
        },
        10s))
        << "Ctrl+C put no picture on the clipboard";
    EXPECT_TRUE(test::waitUntil([this] { return !editorOpen(); }));
}

// With six marks the on-screen panel still fits the screen's free area, so Undo, Add, Share,
// Copy and Send stay in reach; the cards scroll instead.
TEST_F(NewUserX11, WithSixMarksThePanelStaysInsideTheFreeArea)
{
    openEditor();
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    for (int mark = 0; mark < 6; ++mark) {
        const QPoint from = awayFromPanel(QPoint((mark % 2) * 330, (mark / 2) * 150 - 120));
        test::x11::drag(from, from + QPoint(240, 90));
        ASSERT_TRUE(test::waitUntil([&] {
            return int(canvas()->markup().boxes.size()) == mark + 1;
        })) << "mark "
            << mark + 1 << " was not drawn";
        hand::type(QStringLiteral("Note %1").arg(mark + 1));
    }
    // The panel settles where it fits.
    QRect frame;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            frame = panel()->frameGeometry();
            return free.contains(frame);
        },
        5s))
        << "the panel is " << frame.width() << "x" << frame.height() << " at " << frame.x() << ","
        << frame.y() << ", outside " << free.width() << "x" << free.height() << " at " << free.x()
        << "," << free.y();
    // The window's own buttons are on the screen, where a click reaches them.
    for (const char* name : {"Undo", "Add", "Share", "Copy"}) {
        QWidget* found = nullptr;
        for (QWidget* each : panel()->findChildren<QWidget*>()) {
            if (each->isVisible() && each->accessibleName() == QLatin1String(name))
                found = each;
        }
        ASSERT_NE(found, nullptr) << name;
        const QRect at(found->mapToGlobal(QPoint()), found->size());
        EXPECT_TRUE(free.contains(at)) << name << " is off the screen";
    }
    // Every note is there, the last one reachable by scrolling the cards.
    for (int mark = 0; mark < 6; ++mark)
        EXPECT_EQ(
            canvas()->markup().boxes[size_t(mark)].note, QStringLiteral("Note %1").arg(mark + 1));
    picture(QStringLiteral("new-user-six-marks"));
}

// A tip shown over the panel goes when the editor closes, also when it closes from the keyboard
// (no pointer leaves the panel then).
TEST_F(NewUserX11, ATipGoesAwayWithTheEditor)
{
    openEditor();
    // A click on the picture first, as a person does before reaching for a button.
    test::x11::click(awayFromPanel());
    test::spinEventLoop(300ms);
    QWidget* copy = nullptr;
    for (OMButton* each : panel()->findChildren<OMButton*>())
        if (each->isVisible() && each->accessibleName() == QLatin1String("Copy"))
            copy = each;
    ASSERT_NE(copy, nullptr);
    test::x11::pointerTo(copy->mapToGlobal(copy->rect().center()));
    test::x11::pointerTo(copy->mapToGlobal(copy->rect().center() + QPoint(1, 0)));
    // The editor has the keyboard, so the tip is the desktop's own (ours shows over a window
    // without it): either must go.
    const auto tipShows = [] { return HoverTips::panel()->isVisible() || QToolTip::isVisible(); };
    ASSERT_TRUE(test::waitUntil(tipShows, 5s)) << "no tip over the Copy button";
    picture(QStringLiteral("new-user-tip-before-close"));
    for (int press = 0; press < 3 && editorOpen(); ++press) {
        X11Desktop::instance()->pressKey(hand::escapeKey, {});
        test::waitUntil([this] { return !editorOpen(); }, 1500ms);
    }
    ASSERT_FALSE(editorOpen()) << "Escape never closed the editor";
    EXPECT_TRUE(test::waitUntil([&] { return !tipShows(); }, 3s))
        << "the tip stayed on the screen after the editor closed";
    picture(QStringLiteral("new-user-tip-after-close"));
}

// "?" in the editor opens the shortcuts, which name the six tool keys and Ctrl-C.
TEST_F(NewUserX11, TheShortcutsNameTheSixToolKeys)
{
    openEditor();
    X11Desktop::instance()->pressKey('?', Qt::ShiftModifier);
    ASSERT_TRUE(test::waitUntil([] { return ShortcutsWindow::current() != nullptr; }));
    ShortcutsWindow* shortcuts = ShortcutsWindow::current();
    QLabel* footer = nullptr;
    for (QLabel* each : shortcuts->findChildren<QLabel*>())
        if (each->text().startsWith(QLatin1String("Always:")))
            footer = each;
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->text().startsWith(
        QLatin1String("Always: 1 to 6 pick Mark, Select, Blur, Crop, Arrow and Text.")))
        << footer->text().toStdString();
    EXPECT_TRUE(footer->text().contains(QLatin1String("Ctrl+C copies")));
    test::spinEventLoop(400ms);
    const QString faults
        = test::x11::lookAt(shortcuts, QStringLiteral("app"), QStringLiteral("new-user-shortcuts"));
    EXPECT_TRUE(faults.isEmpty()) << faults.toStdString();
}

// "Choose a Folder…" starts in the Pictures folder, wherever the program was started from.
TEST_F(NewUserX11, ChooseAFolderStartsInPictures)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_TRUE(QDir().mkpath(pictures));
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    QString shown;
    const auto seen = whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        shown = dialog->directory().absolutePath();
        dialog->grab().save(test::outputDir(QStringLiteral("app"))
            + QStringLiteral("/new-user-choose-a-folder.png"));
        dialog->reject();
    });
    EXPECT_EQ(ShareMenu::askForFolder(), QString());
    QDir::setCurrent(before);
    ASSERT_TRUE(*seen) << "no folder dialog";
    EXPECT_EQ(QDir(shown).canonicalPath(), QDir(pictures).canonicalPath());
}

// The first send's alert says what to switch on here (the desktop's accessibility) and offers
// to do it, with no list or settings that never open.
TEST_F(NewUserX11, TheFirstSendSaysToSwitchOnTheDesktopsAccessibility)
{
    QString words;
    QStringList buttons;
    const auto seen = whenModalShows<QMessageBox>([&](QMessageBox* alert) {
        words = alert->text() + QLatin1Char('\n') + alert->informativeText();
        for (QAbstractButton* button : alert->buttons())
            buttons << button->text();
        test::x11::screenArea(alert->frameGeometry())
            .save(test::outputDir(QStringLiteral("app")) + QStringLiteral("/new-user-first-send")
                + (Compositor::shared().isRunning() ? "-composited" : "-opaque") + ".png");
        for (QAbstractButton* button : alert->buttons())
            if (button->text() == QLatin1String("Not Now"))
                button->click();
    });
    Permissions::explainAccessibility(QList<QUrl> {QUrl::fromLocalFile(folder.filePath("a.png"))});
    ASSERT_TRUE(*seen) << "no alert";
    EXPECT_TRUE(words.contains(QLatin1String("desktop's accessibility"))) << words.toStdString();
    EXPECT_FALSE(words.contains(QLatin1String("list that opens"))) << words.toStdString();
    EXPECT_EQ(buttons.join(QLatin1Char('|')), QStringLiteral("Turn On|Not Now"));
}

// After a delete the Recent panel's footer keeps "Share All" whole and the count on one line;
// notices of the room while it shows leave it on the screen with its search and close button.
TEST_F(NewUserX11, TheRecentFooterAfterADeleteAndThePanelStaysOnScreen)
{
    const QString library = folder.filePath("library");
    ASSERT_TRUE(test::writeColouredPictures(library));
    QFile::remove(library + QStringLiteral("/day/Ombrel Capture Image_0000_V5.png"));
    RecentPanel* recent = openRecent();
    ASSERT_TRUE(recent);
    ASSERT_TRUE(test::waitUntil([&] { return recent->countText() == QLatin1String("4 items"); }));
    test::spinEventLoop(500ms);
    recent->trash(library + QStringLiteral("/day/Ombrel Capture Image_0000_V1.png"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return recent->isUndoShown() && recent->countText() == QLatin1String("3 items"); }));
    test::spinEventLoop(500ms);
    OMButton* shareAll = recent->shareAllButton();
    EXPECT_GE(shareAll->width(), shareAll->sizeHint().width())
        << "\"Share All\" is cut; panel " << recent->width() << " min " << recent->minimumWidth()
        << " layout min " << recent->layout()->minimumSize().width() << " count "
        << recent->findChildren<QLabel*>().size();
    EXPECT_GE(recent->undoButton()->width(), recent->undoButton()->sizeHint().width());
    QLabel* count = nullptr;
    for (QLabel* each : recent->findChildren<QLabel*>())
        if (each->text() == QLatin1String("3 items"))
            count = each;
    ASSERT_NE(count, nullptr);
    const QFontMetrics metrics(count->font());
    EXPECT_GE(count->width(), metrics.horizontalAdvance(count->text())) << "the count is cut";
    EXPECT_LT(count->height(), 2 * metrics.lineSpacing()) << "the count wraps";

    // The room tells twice of a change, as the room and the bar both do.
    for (int notice = 0; notice < 2; ++notice)
        DistributedNotifications::post(QString::fromLatin1(OmbrelSpace::changed));
    test::spinEventLoop(800ms);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(recent->frameGeometry()))
        << "the panel is at " << recent->frameGeometry().y();
    const QString faults = test::x11::lookAt(
        recent, QStringLiteral("app"), QStringLiteral("new-user-recent-after-delete"));
    EXPECT_TRUE(faults.isEmpty()) << faults.toStdString();
    EXPECT_FALSE(recent->frameGeometry().intersects(delegate->buttonPanel()->frameGeometry()))
        << "the panel grew under the floating buttons";
}

// Recent's Share All opens the share menu of what works here: its items in their order, and no
// item to download a cloud client that has nothing to download on Linux.
TEST_F(NewUserX11, TheShareMenuOffersOnlyWhatWorksHere)
{
    const QString library = folder.filePath("library");
    ASSERT_TRUE(test::writeColouredPictures(library));
    RecentPanel* recent = openRecent();
    ASSERT_TRUE(recent);
    ASSERT_TRUE(test::waitUntil([&] { return recent->shareAllButton()->isEnabled(); }));
    test::spinEventLoop(500ms);
    OMButton* shareAll = recent->shareAllButton();
    test::x11::click(shareAll->mapToGlobal(shareAll->rect().center()));
    QMenu* menu = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    })) << "no share menu";
    QStringList items;
    for (QAction* action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items.first(), "Share all 5");
    EXPECT_EQ(items.last(), "Choose a Folder…");
    EXPECT_TRUE(items.contains("Steps Document (PDF)"));
    EXPECT_TRUE(items.indexOf("Save a copy") < items.indexOf("Choose a Folder…"));
    for (const QString& item : items)
        EXPECT_FALSE(item.startsWith(QLatin1String("Get "))) << item.toStdString();
    test::spinEventLoop(300ms);
    const QString read = test::x11::textOnScreen(menu->geometry(), 2);
    EXPECT_TRUE(read.contains(QLatin1String("Choose a Folder"))) << read.toStdString();
    EXPECT_FALSE(read.contains(QLatin1String("OneDrive"))) << read.toStdString();
    picture(QStringLiteral("new-user-share-menu"));
    menu->close();
}
