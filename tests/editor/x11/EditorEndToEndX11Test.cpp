#include "library/CaptureStore.h"
#include "library/MarkStore.h"
#include "platform/AtSpiBus.h"
#include "platform/Compositor.h"
#include "support/AccessibleControls.h"
#include "support/CaptureX11Pattern.h"
#include "support/DesktopAccessibility.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QScreen>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

using namespace ombrel;
using namespace std::chrono_literals;

namespace editorendtoendx11_detail {

// How many points of a grid over `rect` of `image` show the pattern window's colours, given
// where the window's top-left corner is in the image.
double patternShare(const QImage& image, QRect rect, QPoint windowOrigin, int step = 11)
{
    int seen = 0;
    int matching = 0;
    for (int y = rect.top() + step / 4; y < rect.bottom(); y += step) {
        for (int x = rect.left() + step / 4; x < rect.right(); x += step + 2) {
            ++seen;
            const QColor want = test::PatternWindow::expectedAt(QPoint(x, y) - windowOrigin);
            const QColor got = image.pixelColor(x, y);
            if (std::abs(got.red() - want.red()) + std::abs(got.green() - want.green())
                    + std::abs(got.blue() - want.blue())
                < 24)
                ++matching;
        }
    }
    return seen ? double(matching) / seen : 0;
}

// The real program with another program's window in the top-left corner, whose colours are
// known, so that a picture of the screen can be recognised wherever it shows. The editor panel
// is found as a screen reader finds it.
class EditorEndToEndX11 : public test::DesktopAccessibilitySuite {
protected:
    void SetUp() override
    {
        pattern = std::make_unique<test::PatternWindow>(patternFrame, false);
        ASSERT_TRUE(test::waitUntil([&] {
            return patternShare(test::x11::screenArea(patternFrame),
                       QRect(QPoint(), patternFrame.size()), {})
                > 0.99;
        })) << "the other program's window never showed";
        ASSERT_TRUE(program.start()) << "the program's floating buttons never showed";
    }

    // The capture hot key, as a person presses it; then the editor: the picture over the whole
    // screen with the editor panel on it.
    void captureWithTheHotKey()
    {
        const int before = int(program.windowFrames().size());
        ASSERT_TRUE(program.captureWithTheHotKey(30s))
            << "no picture over the screen after the capture key";
        ASSERT_FALSE(panel().isEmpty()) << "no editor panel on it";
        EXPECT_GT(program.windowFrames().size(), before);
    }

    // Where the editor panel is on the screen; empty while it does not show.
    QRect panel(std::chrono::milliseconds timeout = 20s)
    {
        const std::optional<QRectF> frame = test::shownControl(
            bus, program.processId(), QStringLiteral("Ombrel Capture"),
            [](const QRectF& frame) { return qRound(frame.width()) == 600; }, timeout);
        return frame ? frame->toRect() : QRect();
    }

    AtSpiBus bus;
    const QRect patternFrame {40, 40, 360, 240};
    std::unique_ptr<test::PatternWindow> pattern;
    test::x11::RunningProgram program;
};

} // namespace editorendtoendx11_detail

using namespace editorendtoendx11_detail;

// The capture hot key opens the editor on the screen's picture: with the other program's window
// gone, the screen still shows it where it was, in the editor.
TEST_F(EditorEndToEndX11, TheCaptureHotKeyOpensTheEditorWithTheScreensPicture)
{
    captureWithTheHotKey();
    pattern.reset();
    const QRect inside = patternFrame.adjusted(20, 20, -20, -20);
    double share = 0;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            share = patternShare(test::x11::screenArea(inside), QRect(QPoint(), inside.size()),
                patternFrame.topLeft() - inside.topLeft());
            return share > 0.95;
        },
        5s))
        << "the editor shows " << share * 100 << "% of the captured window";
    test::x11::screenArea(QGuiApplication::primaryScreen()->geometry())
        .scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(
            test::outputDir(QStringLiteral("editor")) + QStringLiteral("/end-to-end-capture.png"));
}

// A box drawn on the picture and the editor closed: the marked page is in today's library
// folder, with its marks beside it.
TEST_F(EditorEndToEndX11, ClosingWritesTheMarkedPageIntoTodaysLibraryFolder)
{
    captureWithTheHotKey();
    pattern.reset(); // only its picture is left, in the editor
    // A box over the left part of the other program's window.
    const QPoint from(100, 90);
    const QPoint to(280, 230);
    test::spinEventLoop(1000ms);
    test::x11::drag(from, to);

    // Escape lets go of the new box, then closes the editor.
    ASSERT_TRUE(program.closeTheEditorWithEscape()) << "the editor never closed";

    // The program's library, as this process reads it.
    const QString library = program.home() + QStringLiteral("/Pictures/Ombrel Capture");
    CaptureStore::setFolder(library);
    const QString day
        = library + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QStringList written;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            written
                = QDir(day).entryList({QStringLiteral("Ombrel Capture Image_*.png")}, QDir::Files);
            return written.size() == 1
                && QFileInfo::exists(MarkStore::files(day + "/" + written[0]).marks);
        },
        15s))
        << "today's folder holds " << written.join(", ").toStdString();
    const QString path = day + QLatin1Char('/') + written[0];
    const std::optional<MarkStore::Loaded> marks = MarkStore::load(path);
    ASSERT_TRUE(marks);
    ASSERT_EQ(marks->saved.boxes.size(), 1u);
    const QRectF box = marks->saved.boxes[0].rect;
    EXPECT_NEAR(box.left(), from.x(), 12);
    EXPECT_NEAR(box.bottom(), to.y(), 12);

    QImageReader reader(path);
    const QImage picture = reader.read().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(picture.size(), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_GT(patternShare(picture, QRect(330, 50, 60, 220), patternFrame.topLeft()), 0.95)
        << "the written picture is the captured screen";
    // Its number sits on its top-left corner.
    const QRect badge(int(box.left()) - 8, int(box.top()) - 8, 16, 16);
    EXPECT_LT(patternShare(picture, badge, patternFrame.topLeft(), 1), 0.5)
        << "the box is drawn on the written picture";
    picture.scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(
            test::outputDir(QStringLiteral("editor")) + QStringLiteral("/end-to-end-written.png"));
}

// Over a bare desktop of a plain colour, the captured picture shows the desktop where the
// floating buttons stood, as the screen shows it beside them (with a compositing manager the
// buttons stay on the screen through the capture).
TEST_F(EditorEndToEndX11, TheCapturedPictureShowsTheBareDesktopWhereTheFloatingButtonsStood)
{
    test::x11::DesktopBackground background;
    ASSERT_TRUE(background.setColour(QColor(0x33, 0x66, 0xab)));
    const std::optional<QRect> buttons = program.windowFrame(QStringLiteral("Ombrel Capture"));
    ASSERT_TRUE(buttons) << "no floating buttons";
    // The desktop's colour beside them, once the screen shows the new background.
    const QRect beside(buttons->left() - 60, buttons->top(), 24, 24);
    QRgb desktop = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        const QImage before = test::x11::screenArea(beside);
        test::spinEventLoop(150ms);
        const QImage now = test::x11::screenArea(beside);
        desktop = now.pixel(0, 0);
        return now == before && now.pixel(23, 23) == desktop;
    }));

    captureWithTheHotKey();
    pattern.reset();
    // A box, far from the buttons, so that closing writes the page.
    test::spinEventLoop(1000ms);
    test::x11::drag(QPoint(100, 90), QPoint(280, 230));
    ASSERT_TRUE(program.closeTheEditorWithEscape()) << "the editor never closed";
    const QString day = program.home() + QStringLiteral("/Pictures/Ombrel Capture/")
        + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QStringList written;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            written
                = QDir(day).entryList({QStringLiteral("Ombrel Capture Image_*.png")}, QDir::Files);
            return !written.isEmpty();
        },
        15s))
        << "nothing was written in " << day.toStdString();
    QImageReader reader(day + QLatin1Char('/') + written.first());
    const QImage picture = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QGuiApplication::primaryScreen()->geometry().size());
    picture.copy(buttons->adjusted(-40, -40, 40, 40))
        .save(test::outputDir(QStringLiteral("editor")) + "/bare-desktop-buttons-"
            + (Compositor::shared().isRunning() ? "composited" : "opaque") + ".png");
    int unlike = 0;
    for (int y = buttons->top(); y <= buttons->bottom(); ++y) {
        for (int x = buttons->left(); x <= buttons->right(); ++x) {
            const QRgb seen = picture.pixel(x, y);
            unlike += std::abs(qRed(seen) - qRed(desktop))
                    + std::abs(qGreen(seen) - qGreen(desktop))
                    + std::abs(qBlue(seen) - qBlue(desktop))
                > 6;
        }
    }
    EXPECT_EQ(unlike, 0) << "of " << buttons->width() * buttons->height() << " pixels, desktop "
                         << std::hex << desktop;
}

// The library cannot take the picture (made read-only, or a file in its place): asked to close,
// the editor stays open and names the cause; asked again it closes, keeping the picture, which
// opens again with its mark at the next start. With the library back, closing that editor
// writes the picture and its marks there.
TEST_F(EditorEndToEndX11, APictureTheLibraryCannotTakeIsKeptForTheNextStart)
{
    struct Case {
        const char* what;
        bool readOnly;
        const char* cause; // words of the cause, as read on the screen
    };
    const Case cases[] = {
        {"a file in the library's place", false, "not a folder"},
        {"a read-only library", true, "writable"},
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QString pictures = program.home() + QStringLiteral("/Pictures");
    const QString library = pictures + QStringLiteral("/Ombrel Capture");
    const QString unsaved
        = QFileInfo(program.home()).path() + QStringLiteral("/data/ombrel-capture/unsaved");
    const QString out = test::outputDir(QStringLiteral("editor"));
    const QString look = Compositor::shared().isRunning() ? "composited" : "opaque";
    const auto kept
        = [&] { return QDir(unsaved).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program.stop();
        QFile::remove(library);
        QDir(library).removeRecursively();
        QDir().mkpath(pictures);
        if (c.readOnly) {
            ASSERT_TRUE(QDir().mkpath(library));
            ASSERT_TRUE(QFile::setPermissions(library,
                QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                    | QFile::ReadOther | QFile::ExeOther));
            ASSERT_TRUE(program.startsWithoutOverridingRights());
        } else {
            QFile blocker(library);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(program.start()) << "the program's floating buttons never showed";
        captureWithTheHotKey();
        pattern.reset(); // only its picture is left, in the editor
        test::spinEventLoop(1000ms);
        test::x11::drag(QPoint(100, 90), QPoint(280, 230));

        // Escape leaves the new box's note, lets go of the box, then asks to close.
        QString said;
        for (int press = 0; press < 4 && said.isEmpty(); ++press) {
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            test::waitUntil([&] { return !(said = program.toastText()).isEmpty(); }, 3s);
        }
        EXPECT_TRUE(test::waitUntil(
            [&] {
                said = program.toastText();
                return said.contains(QLatin1String(c.cause))
                    && said.contains(QLatin1String("Close again"));
            },
            10s))
            << "the toast reads: " << said.toStdString();
        EXPECT_TRUE(program.windowFrames().contains(screen)) << "the picture went";
        test::x11::screenArea(screen)
            .scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(out + "/cannot-save-" + (c.readOnly ? "read-only-" : "file-") + look + ".png");

        ASSERT_TRUE(program.closeTheEditorWithEscape()) << "the editor never closed";
        ASSERT_TRUE(test::waitUntil([&] { return kept() == 1; }, 15s)) << "the picture is not kept";
        EXPECT_TRUE(test::waitUntil(
            [&] { return (said = program.toastText()).contains(QLatin1String("opens again at")); },
            10s))
            << "the toast reads: " << said.toStdString();
        program.stop();
        program.setProgram(test::binaryDir() + QStringLiteral("/ombrel-capture"));

        // The library back, as a user puts it right.
        QFile::remove(library);
        QFile::setPermissions(library, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(program.start());
        EXPECT_TRUE(test::waitUntil(
            [&] { return (said = program.toastText()).contains(QLatin1String("is open again")); },
            20s))
            << "the toast reads: " << said.toStdString();
        EXPECT_EQ(kept(), 0);
        ASSERT_TRUE(test::shownControl(bus, program.processId(), QStringLiteral("Close"), {}, 20s))
            << "no editor with a Close button";

        CaptureStore::setFolder(library);
        const QString day = library + QLatin1Char('/')
            + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        QStringList written;
        const auto writtenWithMarks = [&] {
            written
                = QDir(day).entryList({QStringLiteral("Ombrel Capture Image_*.png")}, QDir::Files);
            return written.size() == 1 && MarkStore::existing(day + "/" + written[0]);
        };
        // On a busy machine the reopened editor may take a first click while it still settles:
        // Close is clicked again for as long as the editor shows it.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                if (const std::optional<QRectF> close
                    = test::shownControl(bus, program.processId(), QStringLiteral("Close"), {}, 2s))
                    test::x11::click(close->center().toPoint());
                return test::waitUntil(writtenWithMarks, 5s);
            },
            40s))
            << "today's folder holds " << written.join(", ").toStdString();
        const std::optional<MarkStore::Loaded> marks = MarkStore::load(day + "/" + written[0]);
        ASSERT_TRUE(marks);
        ASSERT_EQ(marks->saved.boxes.size(), 1u);
        EXPECT_NEAR(marks->saved.boxes[0].rect.left(), 100, 12);
        EXPECT_EQ(marks->image.size(), screen.size());
        CaptureStore::setFolder({});
    }
}

// The "a" key opens the add menu under the Add button; "Capture Another Screen" puts the editor
// aside (the button reads "Capture Now"), and "Capture Now" adds the next screen as a second
// page: the picture is back over the screen and the page strip shows.
TEST_F(EditorEndToEndX11, TheAddMenuCapturesAnotherScreenAsASecondPage)
{
    captureWithTheHotKey();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    test::spinEventLoop(1000ms);
    const QRect onePage = panel();
    ASSERT_FALSE(onePage.isEmpty());
    const QString out = test::outputDir(QStringLiteral("editor"));
    const QString look = Compositor::shared().isRunning() ? "composited" : "opaque";

    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::xdotool({QStringLiteral("key"), QStringLiteral("a")});
            return test::waitUntil(
                [&] { return !test::x11::menus(program.processId()).isEmpty(); }, 1500ms);
        },
        10s))
        << "no menu after the a key";
    test::spinEventLoop(300ms);
    const QRect menu = test::x11::menus(program.processId()).first().frame;
    test::x11::screenArea(panel().united(menu).adjusted(-10, -10, 10, 10))
        .save(out + "/add-menu-" + look + ".png");
    // The first item: "Capture Another Screen".
    test::xdotool({QStringLiteral("key"), QStringLiteral("Down")});
    test::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([&] { return !program.windowFrames().contains(screen); }, 8s))
        << "the picture still covers the screen: the editor did not step aside";
    test::spinEventLoop(500ms);
    test::x11::screenArea(panel()).save(out + "/add-capture-now-" + look + ".png");

    // "Capture Now": the panel takes the keyboard again, and the a key captures at once.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::x11::click(panel().topLeft() + QPoint(300, 12));
            test::xdotool({QStringLiteral("key"), QStringLiteral("a")});
            return test::waitUntil([&] { return program.windowFrames().contains(screen); }, 3s);
        },
        20s))
        << "Capture Now never brought the picture back";
    EXPECT_TRUE(test::waitUntil([&] { return panel(2s).height() > onePage.height(); }, 15s))
        << "no page strip: the panel is " << panel().height() << " high, was " << onePage.height();
    test::spinEventLoop(500ms);
    test::x11::screenArea(screen)
        .scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(out + "/add-second-page-" + look + ".png");
}
