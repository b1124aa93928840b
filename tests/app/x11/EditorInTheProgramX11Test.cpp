// The editor as a person meets it in the program: opened with the capture key or from the
// picker, driven with the keyboard and the pointer through XTest, and looked at on the screen,
// without and with a compositing manager.
#include "app/AppDelegate.h"
#include "app/CaptureEditor.h"
#include "app/FloatingButton.h"
#include "app/FloatingButtonPanel.h"
#include "editor/views/ChevronButton.h"
#include "kit/OMButton.h"
#include "library/ThumbnailView.h"
#include "markup/canvas/CanvasView.h"
#include "overlays/CapturePicker.h"
#include "overlays/PickerChoiceViews.h"
#include "overlays/QuickThumb.h"
#include "platform/Compositor.h"
#include "platform/X11Desktop.h"
#include "sending/SendList.h"
#include "support/CaptureX11Pattern.h"
#include "support/DelegateFixture.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace editorintheprogramx11_detail {

constexpr quint32 escapeKey = 0xff1b;

class EditorInTheProgramX11 : public test::ProgramFixture {
protected:
    // The capture key, as a person presses it, until the editor shows (a press made while the
    // program still registers the key is lost).
    void captureWithTheKey()
    {
        ASSERT_TRUE(test::waitUntil(
            [this] {
                if (!editorOpen())
                    X11Desktop::instance()->pressKey('2', Qt::ShiftModifier | Qt::ControlModifier);
                return test::waitUntil(
                    [this] { return editorOpen() && panel()->isActiveWindow(); }, 4s);
            },
            20s))
            << "no editor after the capture key";
        test::spinEventLoop(600ms); // the panel's entry
    }

    QWidget* panel() const { return delegate->editor() ? delegate->editor()->window() : nullptr; }
    bool editorOpen() const { return panel() && panel()->isVisible(); }

    // The editor's shown control whose accessible name or tip begins with `words`.
    template <typename T> T* control(const QString& words) const
    {
        if (!panel())
            return nullptr;
        for (T* each : panel()->findChildren<T*>())
            if (each->isVisible()
                && (each->accessibleName().startsWith(words) || each->toolTip().startsWith(words)))
                return each;
        return nullptr;
    }

    static void press(quint32 keysym)
    {
        X11Desktop::instance()->pressKey(keysym, {});
        test::spinEventLoop(200ms);
    }

    // The shown canvas of the open editor.
    static CanvasView* shownCanvas()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (CanvasView* view : top->findChildren<CanvasView*>())
                if (view->isVisible())
                    return view;
        }
        return nullptr;
    }

    static void picture(const QRect& area, const QString& name)
    {
        test::x11::screenArea(area).save(test::outputDir(QStringLiteral("app")) + QLatin1Char('/')
            + name + (Compositor::shared().isRunning() ? "-composited" : "-opaque") + ".png");
    }
};

// How many points of a grid over `area` of the screen show the pattern window's colours, the
// window's top-left corner at `origin` on the screen.
double patternShare(const QRect& area, QPoint origin)
{
    const QImage seen = test::x11::screenArea(area).convertToFormat(QImage::Format_RGB32);
    int points = 0;
    int alike = 0;
    for (int y = 2; y < seen.height(); y += 7) {
        for (int x = 2; x < seen.width(); x += 9) {
            ++points;
            const QColor want
                = test::PatternWindow::expectedAt(area.topLeft() + QPoint(x, y) - origin);
            const QColor got = seen.pixelColor(x, y);
            alike += std::abs(got.red() - want.red()) + std::abs(got.green() - want.green())
                    + std::abs(got.blue() - want.blue())
                < 24;
        }
    }
    return points ? double(alike) / points : 0;
}

} // namespace editorintheprogramx11_detail

using editorintheprogramx11_detail::EditorInTheProgramX11;
using editorintheprogramx11_detail::escapeKey;
using editorintheprogramx11_detail::patternShare;

// With the send list or the Share menu open over the on-screen editor, Escape closes the list or
// the menu alone; the next Escape closes the editor.
TEST_F(EditorInTheProgramX11, EscapeClosesTheListOrTheMenuBeforeTheEditor)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";

        captureWithTheKey();
        ChevronButton* chevron = control<ChevronButton>(QStringLiteral("Pick which open chat"));
        ASSERT_NE(chevron, nullptr);
        test::x11::click(chevron->mapToGlobal(chevron->rect().center()));
        ASSERT_TRUE(test::waitUntil(
            [] { return SendList::current() && SendList::current()->isVisible(); }, 5s))
            << "no send list";
        test::spinEventLoop(300ms);
        picture(panel()->frameGeometry().united(SendList::current()->frameGeometry()),
            QStringLiteral("escape-send-list"));
        press(escapeKey);
        EXPECT_TRUE(test::waitUntil([] { return !SendList::current(); }, 3s))
            << "Escape left the send list open";
        test::spinEventLoop(500ms);
        EXPECT_TRUE(editorOpen()) << "one Escape closed the send list and the editor";

        OMButton* share = control<OMButton>(QStringLiteral("Share"));
        ASSERT_NE(share, nullptr);
        test::x11::click(share->mapToGlobal(share->rect().center()));
        ASSERT_TRUE(test::waitUntil(
            [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 5s))
            << "no Share menu";
        EXPECT_TRUE(editorOpen()) << "the editor went when the Share menu opened";
        test::spinEventLoop(300ms);
        picture(panel()->frameGeometry().united(QApplication::activePopupWidget()->frameGeometry()),
            QStringLiteral("escape-share-menu"));
        press(escapeKey);
        EXPECT_TRUE(test::waitUntil([] { return !QApplication::activePopupWidget(); }, 3s))
            << "Escape left the Share menu open";
        test::spinEventLoop(500ms);
        EXPECT_TRUE(editorOpen()) << "one Escape closed the Share menu and the editor";

        press(escapeKey);
        EXPECT_TRUE(test::waitUntil([this] { return !editorOpen(); }, 5s))
            << "the next Escape did not close the editor";
        ASSERT_TRUE(settle());
    }
}

// A window picked in the picker opens in the editor at its own size, its pixels one for one on
// the screen; reopened from Recent, the picture opens the same way.
TEST_F(EditorInTheProgramX11, AWindowCaptureAndAReopenedPictureShowAtTheirOwnSize)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        // A terminal-sized window of another program.
        test::PatternWindow window(QRect(60, 60, 730, 460), true);
        ASSERT_TRUE(test::waitUntil([&] { return window.frame().width() == 730; }));
        test::spinEventLoop(300ms);

        // A copy's thumbnail by the buttons from before is gone first.
        ASSERT_TRUE(test::waitUntil(
            [] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (qobject_cast<QuickThumb*>(top) && top->isVisible())
                        return false;
                return true;
            },
            15s));
        FloatingButton* camera = delegate->buttonPanel()->cameraButton();
        test::x11::pointerTo(camera->mapToGlobal(camera->rect().center()));
        CapturePicker* picker = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            picker = delegate->picker();
            return picker && picker->isVisible() && picker->windowHandle()->isExposed();
        })) << "no picker";
        PickerRow* row = nullptr;
        for (PickerChoiceView* view : picker->choiceViews())
            if (view->accessibleName().startsWith(QLatin1String("Capture Known pattern")))
                row = qobject_cast<PickerRow*>(view);
        ASSERT_NE(row, nullptr);
        test::spinEventLoop(300ms);
        test::x11::click(row->mapToGlobal(row->rect().center()));

        for (const bool reopened : {false, true}) {
            SCOPED_TRACE(reopened ? "reopened from Recent" : "captured");
            CanvasView* canvas = nullptr;
            ASSERT_TRUE(test::waitUntil(
                [&] { return (canvas = shownCanvas()) != nullptr && panel()->isVisible(); }, 10s))
                << "no editor";
            test::spinEventLoop(1200ms); // the picture's flight in
            EXPECT_EQ(canvas->markup().image().size(), QSize(730, 460));
            EXPECT_NEAR(canvas->fit().scale, 1, 0.01)
                << "the picture shows at " << int(canvas->fit().scale * 100) << "%";
            const QPoint origin = canvas->mapToGlobal(canvas->fit().origin.toPoint());
            const QRect shown(origin, QSize(730, 460));
            picture(panel()->frameGeometry(),
                QStringLiteral("editor-own-size") + (reopened ? "-reopened" : ""));
            EXPECT_GT(patternShare(shown.adjusted(20, 20, -20, -20), origin), 0.95)
                << "the screen does not show the window's pixels one for one";
            EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(
                panel()->frameGeometry()));
            if (reopened)
                break;

            // Copied ("c"), then reopened from its tile in Recent.
            press('c');
            ASSERT_TRUE(test::waitUntil([this] { return !editorOpen(); }, 10s));
            delegate->toggleRecent();
            ThumbnailView* tile = nullptr;
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    for (QWidget* top : QApplication::topLevelWidgets())
                        for (ThumbnailView* each : top->findChildren<ThumbnailView*>())
                            if (each->isVisible() && each->hasImage())
                                tile = each;
                    return tile != nullptr;
                },
                10s))
                << "no tile in Recent";
            test::spinEventLoop(500ms);
            test::x11::click(tile->mapToGlobal(tile->rect().center()));
        }
        press(escapeKey);
        ASSERT_TRUE(test::waitUntil([this] { return !editorOpen(); }, 5s));
        ASSERT_TRUE(settle());
    }
}
