/*
 * Checks against a live X11 display that X11ScreenSource lists displays and windows and takes
 * pictures with exactly the right pixels. The tests put up windows of known content, poll until
 * the source sees them or their pixels are on the screen, then run the grab and count pixels in
 * its image. PatternWindow and SlowWindow play other programs, and RedWindow plays this one.
 * Window frames are in screen coordinates, so they're shifted by the display's top-left corner
 * before being used on a grab's image.
 */
#include "platform/ScreenSourceX11.h"
#include "support/CaptureX11Pattern.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <unistd.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

// Counted by exact match, even over a whole screen, so nothing else on the display may show this
// colour.
const QColor ownRed(0xff, 0x10, 0x10);

// One of this program's windows: plain red, placed exactly.
class RedWindow final : public QWidget {
public:
    // Bypassing the window manager keeps it from moving or framing the window, so the red pixels
    // land exactly on `frame`.
    explicit RedWindow(QRect frame)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(frame);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, ownRed);
        setPalette(p);
    }
};

// Another program's window that draws itself only when told to, and has no background the
// server could paint: what it showed stays on the screen until it draws again.
class SlowWindow {
public:
    // Opens its own connection, so the X server sees a separate client although the window lives
    // in this process.
    explicit SlowWindow(QRect frame)
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_frame(frame)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        // The values must follow the order of the mask's bits: first the background, where none
        // means the server leaves old pixels alone, then override-redirect, which keeps the window
        // manager out.
        const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root,
            int16_t(frame.x()), int16_t(frame.y()), uint16_t(frame.width()),
            uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        m_gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, m_gc, m_window, 0, nullptr);
        xcb_map_window(m_connection, m_window);
        // xcb only queues requests; without the flush the window might not appear until much
        // later.
        xcb_flush(m_connection);
    }
    // Closing the connection makes the server free the window and the graphics context with it.
    ~SlowWindow() { xcb_disconnect(m_connection); }

    // Returns once the request is sent, not when it's drawn, so callers have to poll the screen
    // for the colour.
    void fill(QColor colour)
    {
        // Drops alpha and uses the rest as the pixel value, which suits a visual laid out as
        // 0xRRGGBB: the colour (0x10, 0xc0, 0x20) gives 0x10c020.
        const uint32_t pixel = colour.rgb() & 0xffffff;
        xcb_change_gc(m_connection, m_gc, XCB_GC_FOREGROUND, &pixel);
        // Drawing coordinates are relative to the window, so the rectangle starts at 0, 0 wherever
        // the window stands.
        const xcb_rectangle_t all {0, 0, uint16_t(m_frame.width()), uint16_t(m_frame.height())};
        xcb_poly_fill_rectangle(m_connection, m_window, m_gc, 1, &all);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
    QRect m_frame;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
};

// Compares red, green and blue only; the top byte is masked off on both sides.
bool sameColour(QRgb a, QColor b)
{
    return (a & 0xffffff) == (b.rgb() & 0xffffff);
}

// Counts pixels of `rect` (in image coordinates) that differ from the pattern placed at
// `patternOrigin`.
int patternMismatches(const QImage& image, QRect rect, QPoint patternOrigin)
{
    int wrong = 0;
    // QRect's bottom and right are the last pixels inside, hence <=. The rectangle must lie within
    // the image. With the origin at 100, 100 the pixel at 110, 105 is compared with the pattern's
    // 10, 5.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (!sameColour(image.pixel(x, y),
                    test::PatternWindow::expectedAt(QPoint(x, y) - patternOrigin)))
                ++wrong;
        }
    }
    return wrong;
}

// Reads each line as 32-bit pixels, so the image must have such a format. A null image has no
// lines and gives 0, which lets polling callers simply try again after a failed getImage.
int countColour(const QImage& image, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += sameColour(line[x], colour);
    }
    return n;
}

// The cast isn't checked at run time: these tests must run on the xcb platform, where the current
// source is the X11 one.
X11ScreenSource& source()
{
    return static_cast<X11ScreenSource&>(ScreenSource::current());
}

} // namespace

TEST(ScreenSourceX11, ListsTheDisplaysAndOtherProgramsWindows)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // 777 is the process ID this window claims, to be found again as ownerPID below.
    test::PatternWindow other(QRect(300, 200, 240, 160), true, 777);
    std::optional<ScreenSource::Content> content;
    // The server and the window list catch up in their own time, so the content is fetched anew on
    // each try and the last one is kept for the checks below.
    const bool listed = test::waitUntil([&] {
        content = source().shareableContent();
        return content
            && std::any_of(content->windows.begin(), content->windows.end(),
                [&](const auto& w) { return w.windowID == other.id(); });
    });
    ASSERT_TRUE(listed);
    ASSERT_FALSE(content->displays.empty());
    EXPECT_FALSE(content->displays.front().frame.isEmpty());
    // The primary screen is expected to be first in the list.
    EXPECT_EQ(source().screenNumber(QGuiApplication::primaryScreen()),
        std::optional<quint32>(content->displays.front().displayID));

    // The wait above found this ID in the same list, so the search can't come back empty.
    const auto& window = *std::find_if(content->windows.begin(), content->windows.end(),
        [&](const auto& w) { return w.windowID == other.id(); });
    EXPECT_EQ(window.ownerPID, 777);
    EXPECT_EQ(window.appClass, QStringLiteral("PatternWin"));
    EXPECT_EQ(window.title, QStringLiteral("Known pattern"));
    EXPECT_TRUE(window.onScreen);
    EXPECT_EQ(window.frame, other.frame());
    EXPECT_EQ(window.frame.size(), QSize(240, 160));
}

TEST(ScreenSourceX11, AScreenGrabHasTheOtherWindowsPixelsAndNoneOfOurs)
{
    const QRect patternFrame(100, 100, 400, 300);
    test::PatternWindow other(patternFrame, false);
    // The pattern must be complete before our window covers part of it, or a later mismatch could
    // come from late drawing instead of the grab.
    ASSERT_TRUE(test::waitUntil([&] {
        const QImage probe = source().getImage(0, patternFrame);
        return !probe.isNull() && patternMismatches(probe, probe.rect(), {}) == 0;
    })) << "the pattern never showed";
    RedWindow ours(QRect(200, 150, 200, 150)); // over the middle of the pattern
    ours.show();
    ASSERT_TRUE(test::waitUntil([&] {
        // A patch of 20 by 20 around our window's centre at 300, 225; all 400 pixels must be red.
        const QImage probe = source().getImage(0, QRect(290, 215, 20, 20));
        return !probe.isNull() && countColour(probe, ownRed) == 400;
    })) << "our window never showed";

    const auto content = source().shareableContent();
    ASSERT_TRUE(content && !content->displays.empty());
    const ScreenSource::Display display = content->displays.front();
    // The last argument lists the processes whose windows are to be left out, here only our own.
    auto grab
        = QCoro::waitFor(source().grabDisplay(display, display.frame.size(), {qint64(getpid())}));
    ASSERT_TRUE(grab.ok()) << grab.error.toStdString();
    EXPECT_EQ(grab.image.size(), display.frame.size());
    grab.image.save(
        test::outputDir(QStringLiteral("capture")) + QStringLiteral("/screen-grab.png"));

    // From screen to image coordinates: on a display that starts at 50, 0 the pattern at 100, 100
    // would be at 50, 100 in the image.
    const QRect inImage = patternFrame.translated(-display.frame.topLeft());
    // Takes in the part our window covered, so the pattern must be whole there too.
    EXPECT_EQ(patternMismatches(grab.image, inImage, inImage.topLeft()), 0);
    EXPECT_EQ(countColour(grab.image, ownRed), 0);
    // Ours stay away while the grab holds them, and come back when it lets go (a compositing
    // manager leaves them where they are).
    if (!source().hasCompositor()) {
        ASSERT_NE(grab.ownAway, nullptr);
        EXPECT_FALSE(ours.isVisible());
        grab.ownAway.reset();
    }
    EXPECT_TRUE(ours.isVisible());

    // Without leaving ourselves out, our window is in the picture.
    ASSERT_TRUE(test::waitUntil([&] {
        // The window has to be drawn again after coming back, so all its 30000 pixels are waited
        // for.
        return countColour(source().getImage(0, QRect(200, 150, 200, 150)), ownRed) == 200 * 150;
    }));
    const auto plain = QCoro::waitFor(source().grabDisplay(display, display.frame.size(), {}));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(countColour(plain.image, ownRed), 200 * 150);
}

// Without a compositing manager our hidden windows' pixels stay on the screen until the program
// beneath draws again: the grab waits for that drawing, however late, within its limit.
TEST(ScreenSourceX11, AScreenGrabWaitsForTheProgramBeneathOurWindowsToDrawAgain)
{
    if (source().hasCompositor())
        GTEST_SKIP() << "a compositing manager keeps what lies beneath";
    const QColor green(0x10, 0xc0, 0x20);
    const QColor blue(0x10, 0x20, 0xd0);
    const QRect beneathFrame(600, 300, 300, 200);
    SlowWindow beneath(beneathFrame);
    // Fills again on every try, so a drawing that was lost or came too early doesn't matter.
    ASSERT_TRUE(test::waitUntil([&] {
        beneath.fill(green);
        return countColour(source().getImage(0, beneathFrame), green) == 300 * 200;
    }));
    // Lies wholly inside the slow window, so each pixel uncovered by hiding ours is one that
    // window must redraw.
    const QRect ourFrame(650, 350, 100, 80);
    RedWindow ours(ourFrame);
    ours.show();
    ASSERT_TRUE(test::waitUntil(
        [&] { return countColour(source().getImage(0, ourFrame), ownRed) == 100 * 80; }));

    const auto content = source().shareableContent();
    ASSERT_TRUE(content && !content->displays.empty());
    const ScreenSource::Display display = content->displays.front();
    // Delays in milliseconds: at 0 it repaints in the same green, at 25 in blue, so only a grab
    // that waited can show blue.
    for (const int late : {0, 25}) {
        // It draws again (in another colour, to tell the drawing from what was there) a while
        // after the grab began.
        const QColor again = late ? blue : green;
        // Fires in the event loop that waitFor runs during the grab. The references it captures
        // stay valid because the round doesn't end before then.
        QTimer::singleShot(late, [&] { beneath.fill(again); });
        auto grab = QCoro::waitFor(
            source().grabDisplay(display, display.frame.size(), {qint64(getpid())}));
        ASSERT_TRUE(grab.ok()) << grab.error.toStdString();
        const QImage area = grab.image.copy(ourFrame.translated(-display.frame.topLeft()));
        EXPECT_EQ(countColour(area, ownRed), 0) << late;
        EXPECT_EQ(countColour(area, again), 100 * 80) << late;
        // Letting go of the grab brings our window back; the next round needs it red on the screen
        // again.
        grab = {};
        ASSERT_TRUE(test::waitUntil(
            [&] { return countColour(source().getImage(0, ourFrame), ownRed) == 100 * 80; }));
    }
}

// Each grab's picture is the memory the server wrote it into: a grab that follows, into the
// memory made ready after the last one, must leave every picture handed out before as it was.
TEST(ScreenSourceX11, GrabsInARowEachKeepTheirOwnPicture)
{
    const QRect beneathFrame(300, 200, 200, 120);
    SlowWindow beneath(beneathFrame);
    const auto content = source().shareableContent();
    ASSERT_TRUE(content && !content->displays.empty());
    const ScreenSource::Display display = content->displays.front();
    const QRect inImage = beneathFrame.translated(-display.frame.topLeft());
    // All different, so a picture overwritten by a later grab shows the wrong colour.
    const QColor colours[] = {QColor(0x10, 0xc0, 0x20), QColor(0x10, 0x20, 0xd0),
        QColor(0xe0, 0xa0, 0x10), QColor(0x80, 0x10, 0x90)};
    std::vector<QImage> grabs;
    for (const QColor& colour : colours) {
        ASSERT_TRUE(test::waitUntil([&] {
            beneath.fill(colour);
            return countColour(source().getImage(0, beneathFrame), colour) == 200 * 120;
        }));
        const auto grab = QCoro::waitFor(source().grabDisplay(display, display.frame.size(), {}));
        ASSERT_TRUE(grab.ok()) << grab.error.toStdString();
        // Copying a QImage shares its pixels, so memory reused too early would change the pictures
        // kept here.
        grabs.push_back(grab.image);
    }
    // Checked only after the last grab, when any reuse of memory would have done its damage.
    for (size_t i = 0; i < grabs.size(); ++i) {
        EXPECT_EQ(countColour(grabs[i].copy(inImage), colours[i]), 200 * 120) << i;
        // Opaque, as the screen is: the server's padding byte is no alpha.
        EXPECT_EQ(qAlpha(grabs[i].pixel(inImage.topLeft())), 255) << i;
        EXPECT_EQ(qAlpha(grabs[i].pixel(0, 0)), 255) << i;
    }
    // A picture written into is the holder's own, the later grabs untouched.
    grabs[0].fill(Qt::white);
    const auto next = QCoro::waitFor(source().grabDisplay(display, display.frame.size(), {}));
    ASSERT_TRUE(next.ok());
    // The screen still shows the last colour drawn, so the new grab must have it and not the white
    // written into the first picture.
    EXPECT_EQ(countColour(next.image.copy(inImage), colours[3]), 200 * 120);
    EXPECT_EQ(countColour(grabs[1].copy(inImage), colours[1]), 200 * 120);
}

TEST(ScreenSourceX11, PlainGetImageGivesTheSamePixelsAsSharedMemory)
{
    const QRect patternFrame(60, 80, 120, 100);
    test::PatternWindow other(patternFrame, false);
    ASSERT_TRUE(test::waitUntil([&] {
        const QImage probe = source().getImage(0, patternFrame);
        return !probe.isNull() && patternMismatches(probe, probe.rect(), {}) == 0;
    }));
    // Set only while plainSource is constructed; source() is already in use by then, and later
    // tests don't see the variable.
    qputenv("OMBREL_NO_SHM", "1");
    X11ScreenSource plainSource;
    qunsetenv("OMBREL_NO_SHM");
    // Reaches past the pattern on every side, so the comparison covers the screen around it as
    // well.
    const QRect area(40, 60, 200, 160);
    QString error;
    const QImage shared = source().getImage(0, area, &error);
    const QImage plain = plainSource.getImage(0, area, &error);
    ASSERT_FALSE(plain.isNull()) << error.toStdString();
    EXPECT_EQ(shared, plain);
    EXPECT_EQ(plain.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(plain.pixel(0, 0)), 255);

    // Areas off the screen are refused with a reason, not a crash.
    EXPECT_TRUE(source().getImage(0, QRect(), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
}

TEST(ScreenSourceX11, AWindowGrabHasThatWindowAtTheAskedSize)
{
    test::PatternWindow other(QRect(500, 300, 320, 240), true);
    std::optional<ScreenSource::Window> window;
    ASSERT_TRUE(test::waitUntil([&] {
        const auto content = source().shareableContent();
        // Without content this loops over an empty list. The list is a temporary that lasts only
        // as long as the loop, so the match is copied out.
        for (const auto& w : content ? content->windows : std::vector<ScreenSource::Window> {}) {
            if (w.windowID == other.id())
                window = w;
        }
        return window.has_value();
    }));
    // A window can be listed before it has drawn itself, so its pixels are waited for separately.
    ASSERT_TRUE(test::waitUntil([&] {
        const QImage probe = source().getImage(0, window->frame);
        return !probe.isNull() && patternMismatches(probe, probe.rect(), {}) == 0;
    }));
    const auto full = QCoro::waitFor(source().grabWindow(*window, window->frame.size()));
    ASSERT_TRUE(full.ok()) << full.error.toStdString();
    EXPECT_EQ(full.image.size(), QSize(320, 240));
    // The picture begins at the window's own corner, so the pattern's origin is 0, 0 whatever the
    // window's place on the screen.
    EXPECT_EQ(patternMismatches(full.image, full.image.rect(), {}), 0);

    // Half of 320 by 240. Scaled pixels no longer match the pattern one to one, so only the size
    // is compared.
    const auto half = QCoro::waitFor(source().grabWindow(*window, QSize(160, 120)));
    ASSERT_TRUE(half.ok());
    EXPECT_EQ(half.image.size(), QSize(160, 120));
}
