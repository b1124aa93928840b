// Every window of the application on a real X display, as it shows there: each must show every
// pixel it owns as it paints it, with no black, no see-through and no stale pixels where no
// compositing manager runs. The run-tests script runs these tests a second time on a display
// with a compositing manager; each leaves a picture per window and mode in
// build/test-output/desktop/ for a person to look at.
#include "app/FloatingButtonPanel.h"
#include "kit/GlassPrompt.h"
#include "kit/HoverTips.h"
#include "kit/OMAppHeader.h"
#include "kit/OMLabel.h"
#include "kit/Toast.h"
#include "library/CaptureStore.h"
#include "library/PhoneUploadWindow.h"
#include "library/RecentCell.h"
#include "library/RecentPanel.h"
#include "library/RecentTileSize.h"
#include "library/ThumbnailView.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "support/CaptureX11Pattern.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"
#include "support/X11TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

// Waits until what the screen shows of `window` settles and matches what it paints, saves it,
// and fails with what differs when it never does.
void look(QWidget* window, const QString& name)
{
    const QString faults = test::x11::lookAt(window, QStringLiteral("desktop"), name);
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ": " << faults.toStdString();
}

// Windows of the application over a busy backdrop of another program, so that a see-through
// or unpainted pixel cannot pass for the glass's own colour.
class DesktopPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        CaptureStore::setFolder(folder.path() + QStringLiteral("/Ombrel Capture"));
        Defaults::standard().remove(RecentTileSize::key);
        Defaults::standard().remove(RecentPanel::positionKey);
        test::waitUntil([&] { return backdrop.frame().isValid(); }, 2s);
    }
    void TearDown() override { Defaults::standard().remove(RecentPanel::positionKey); }

    void fillLibrary() { ASSERT_TRUE(test::writeColouredPictures(CaptureStore::folder())); }

    QTemporaryDir folder;
    test::PatternWindow backdrop {QRect(0, 0, 1920, 1080), true};
};

// A window that leaves half of itself unpainted, and one whose screen keeps an older frame:
// the check finds both, so the checks below can be trusted.
TEST_F(DesktopPictures, TheCheckFindsUnpaintedAndStalePixels)
{
    class HalfPainted : public QWidget {
    public:
        HalfPainted()
            : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool)
        {
            // A window that takes no notice of the compositing manager.
            setAttribute(Qt::WA_TranslucentBackground);
        }
        QColor colour = Qt::darkCyan;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter(this).fillRect(0, 0, width() / 2, height(), colour);
        }
    };
    HalfPainted window;
    window.setGeometry(300, 300, 200, 120);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
    test::spinEventLoop(300ms);
    if (!Compositor::shared().isRunning()) {
        EXPECT_FALSE(test::x11::paintFaults(&window).isEmpty()) << "unpainted half passed";
    }
    // The colour changes without a repaint: the screen shows the older frame.
    window.colour = Qt::darkMagenta;
    EXPECT_FALSE(test::x11::paintFaults(&window).isEmpty()) << "stale pixels passed";
}

// Small windows each holding one set of words in more or less room than they need: the check of
// the pictures finds the words that do not fit, and only those.
TEST_F(DesktopPictures, TheCheckFindsWordsThatDoNotFit)
{
    const struct {
        const char* name;
        std::function<void(QWidget*)> build;
        bool cut;
    } cases[] = {
        {"a label with room",
            [](QWidget* w) { (new QLabel(QStringLiteral("Capture Screen"), w))->resize(300, 30); },
            false},
        {"a label narrower than its words",
            [](QWidget* w) { (new QLabel(QStringLiteral("Capture Screen"), w))->resize(40, 30); },
            true},
        {"wrapped words taller than their label",
            [](QWidget* w) {
                auto* label = new QLabel(
                    QStringLiteral("Pictures you send to a chat show up here, by where they went."),
                    w);
                label->setWordWrap(true);
                label->resize(120, 16);
            },
            true},
        {"a card cut by its list",
            [](QWidget* w) {
                auto* list = new QWidget(w);
                list->setGeometry(0, 0, 150, 60);
                auto* card = new QLabel(QStringLiteral("Arrows bend when you drag them"), list);
                card->setGeometry(20, 10, 260, 30);
            },
            true},
        {"a combo box that elides its item",
            [](QWidget* w) {
                auto* combo = new QComboBox(w);
                combo->addItem(QStringLiteral("Control-Option-Space"));
                combo->setGeometry(0, 0, 70, 30);
            },
            true},
        {"a search word under its clear button",
            [](QWidget* w) {
                auto* field = new QLineEdit(QStringLiteral("clock tower"), w);
                field->setClearButtonEnabled(true);
                field->setGeometry(0, 0, 80, 28);
            },
            true},
        {"a search word with room",
            [](QWidget* w) {
                auto* field = new QLineEdit(QStringLiteral("clock"), w);
                field->setClearButtonEnabled(true);
                field->setGeometry(0, 0, 200, 28);
            },
            false},
        {"a button narrower than its title",
            [](QWidget* w) {
                (new QPushButton(QStringLiteral("Share All"), w))->setGeometry(0, 0, 30, 30);
            },
            true},
        {"words scrolled out of sight",
            [](QWidget* w) {
                auto* scroll = new QScrollArea(w);
                scroll->setGeometry(0, 0, 300, 60);
                auto* page = new QWidget;
                page->resize(280, 400);
                (new QLabel(QStringLiteral("Far below"), page))->setGeometry(0, 300, 200, 20);
                scroll->setWidget(page);
            },
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setGeometry(200, 200, 320, 120);
        c.build(&window);
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
        const QStringList cut = test::cutTexts(&window);
        EXPECT_EQ(!cut.isEmpty(), c.cut) << cut.join(u'\n').toStdString();
    }
}

TEST_F(DesktopPictures, FloatingButtons)
{
    QMenu menu;
    FloatingButtonPanel panel(&menu);
    panel.refreshButtonsShown();
    panel.move(1500, 500);
    look(&panel, QStringLiteral("floating-buttons"));
}

// The panel empty, filled, searched and after a delete, at the smallest tiles (the first run's)
// and at medium ones: every picture whole, its words whole (a search word beside the clear
// button among them), and one width through every state of a tile size.
TEST_F(DesktopPictures, RecentPanelEmptyAndFilledAndSearched)
{
    for (const RecentTileSize::Value size : {RecentTileSize::small, RecentTileSize::medium}) {
        const QString named = RecentTileSize(size).name().toLower().replace(u' ', u'-');
        SCOPED_TRACE(named.toStdString());
        CaptureStore::setFolder(folder.path() + QStringLiteral("/") + named);
        RecentTileSize::setCurrent(size);
        RecentPanel panel;
        panel.show(nullptr);
        const int width = panel.QWidget::width();
        look(&panel, QStringLiteral("recent-empty-") + named);
        panel.hide();

        fillLibrary();
        panel.show(nullptr);
        ASSERT_TRUE(test::waitUntil([&] {
            const auto cells = panel.cells();
            return cells.size() == 5
                && std::all_of(cells.begin(), cells.end(),
                    [](RecentCell* cell) { return cell->thumbnail()->hasImage(); });
        }));
        EXPECT_EQ(panel.QWidget::width(), width) << "the panel changed its width for its tiles";
        look(&panel, QStringLiteral("recent-tiles-") + named);

        // Tiles the search takes away leave nothing behind; the word stays whole beside the
        // clear button.
        panel.searchField()->setText(QStringLiteral("clock"));
        ASSERT_TRUE(test::waitUntil([&] { return panel.cells().size() < 5; }));
        EXPECT_EQ(panel.QWidget::width(), width) << "the panel changed its width for a search";
        look(&panel, QStringLiteral("recent-searched-") + named);
        panel.searchField()->clear();

        // Undo joins the footer after a delete.
        ASSERT_TRUE(test::waitUntil([&] { return panel.cells().size() == 5; }));
        panel.trash(panel.cells().front()->path());
        ASSERT_TRUE(test::waitUntil([&] { return panel.isUndoShown(); }));
        test::spinEventLoop(200ms);
        EXPECT_EQ(panel.QWidget::width(), width) << "the panel changed its width for Undo";
        look(&panel, QStringLiteral("recent-undo-") + named);
        panel.hide();
    }
}

// At every width from the small tiles' panel up, the header's words read in full: each shows
// whole or steps aside, the product's name from 300 points (the least a person can drag the
// panel to) and "Recent" too where there is room; nothing in the row is cut off.
TEST_F(DesktopPictures, RecentHeaderReadsInFullAtEveryWidth)
{
    RecentTileSize::setCurrent(RecentTileSize::small);
    RecentPanel panel;
    panel.show(nullptr);
    auto* product = panel.findChild<OMAppHeader*>();
    ASSERT_NE(product, nullptr);
    QLabel* title = nullptr;
    for (QLabel* label : panel.findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Recent"))
            title = label;
    }
    ASSERT_NE(title, nullptr);
    QWidget* row = title->parentWidget();
    const int smallest = int(panel.panelWidth(RecentTileSize(RecentTileSize::small).width()));
    for (const int width : {smallest, std::max(smallest, 300), 340, 420}) {
        panel.resize(width, 560);
        // (RecentPanel::width() is the tile size's width.)
        ASSERT_TRUE(test::waitUntil([&] { return panel.QWidget::width() == width; })) << width;
        test::spinEventLoop(50ms);
        for (QLabel* words : {static_cast<QLabel*>(product->nameLabel()), title}) {
            if (words->isVisible()) {
                EXPECT_GE(words->width(), words->sizeHint().width()) << width;
            }
        }
        for (QWidget* part : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (part->isVisible()) {
                EXPECT_TRUE(row->rect().contains(part->geometry())) << width;
            }
        }
        EXPECT_TRUE(product->iconView()->isVisible());
        if (width >= 300) {
            EXPECT_TRUE(product->nameLabel()->isVisible()) << width;
        }
        if (width == smallest || width == 300)
            look(&panel, QStringLiteral("recent-%1-wide").arg(width));
    }
    EXPECT_TRUE(title->isVisible()) << "there is room for \"Recent\" at 420 points";
}

TEST_F(DesktopPictures, ToastTipAndPrompt)
{
    Toast::show(QStringLiteral("Copied to the clipboard"));
    ASSERT_TRUE(test::waitUntil([] { return Toast::panel() != nullptr; }));
    look(Toast::panel(), QStringLiteral("toast"));
    Toast::hideNow();

    QWidget anchor;
    anchor.setGeometry(600, 200, 200, 60);
    anchor.show();
    HoverTips::panel()->say(QStringLiteral("Capture your whole screen"), &anchor);
    look(HoverTips::panel(), QStringLiteral("tip"));
    HoverTips::hide();

    GlassPrompt prompt(QStringLiteral("Cancel"));
    prompt.say(QStringLiteral("Install the update?"),
        QStringLiteral("Ombrel Capture restarts when it is done. It takes about a minute."),
        QStringLiteral("Install"));
    prompt.offerNotNow();
    prompt.open();
    look(&prompt, QStringLiteral("prompt"));
    prompt.dismiss();
}

TEST_F(DesktopPictures, PhoneWindowAndAlert)
{
    PhoneUploadWindow phone([](const QString&) {});
    phone.addressSource = [] { return QHostAddress(QHostAddress::LocalHost); };
    phone.begin();
    ASSERT_TRUE(
        test::waitUntil([&] { return phone.statusText() == PhoneUploadWindow::readyText; }, 10s));
    look(&phone, QStringLiteral("phone"));
    phone.close();

    QMessageBox alert(QMessageBox::NoIcon, QStringLiteral("Ombrel Capture"),
        QStringLiteral("Ombrel Capture needs to record the screen"));
    alert.setInformativeText(QStringLiteral("Allow it in the desktop's settings, then try again."));
    alert.addButton(QStringLiteral("Open Settings"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    alert.show();
    look(&alert, QStringLiteral("alert"));
}

// A compositing manager that starts or stops while windows show: they are made again in the
// other mode and show every pixel as painted both ways.
TEST_F(DesktopPictures, WindowsFollowTheCompositorStartingAndStopping)
{
    if (Compositor::shared().isRunning())
        GTEST_SKIP() << "a compositing manager this test did not start runs on the display";
    fillLibrary();
    QMenu menu;
    FloatingButtonPanel buttons(&menu);
    // Out of the panel's way before the panel shows: buttons that stood over the panel and were
    // moved on a busy machine left their picture in the panel's place on the screen without a
    // compositing manager (and in the panel's pixels once one started), which is not what this
    // test looks at.
    const QPoint aside(1500, 500);
    buttons.move(aside);
    buttons.refreshButtonsShown();
    const auto placed = [&] {
        auto* at = xcb_translate_coordinates_reply(test::x11::connection(),
            xcb_translate_coordinates(
                test::x11::connection(), xcb_window_t(buttons.winId()), test::x11::root(), 0, 0),
            nullptr);
        const bool there = at && QPoint(at->dst_x, at->dst_y) == aside;
        std::free(at);
        return there;
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            buttons.move(aside);
            return placed();
        },
        10s))
        << "the buttons never stood aside";
    // The panel opens at the pointer, which an earlier test on this display may have left
    // anywhere (by the tray, where the buttons first stand): it is put far from the buttons.
    test::x11::pointerTo(QPoint(300, 500));
    RecentPanel panel;
    panel.show(nullptr);
    look(&panel, QStringLiteral("switch-recent-before"));

    test::x11::CompositingManager manager;
    ASSERT_TRUE(manager.start()) << "picom did not start (scripts/setup installs it)";
    look(&panel, QStringLiteral("switch-recent-started"));
    look(&buttons, QStringLiteral("switch-buttons-started"));
    ASSERT_TRUE(manager.stop());
    look(&panel, QStringLiteral("switch-recent-stopped"));
    look(&buttons, QStringLiteral("switch-buttons-stopped"));
}

} // namespace
