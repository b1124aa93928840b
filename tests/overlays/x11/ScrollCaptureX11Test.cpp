#include "app/AppDelegate.h"
#include "app/FloatingButton.h"
#include "app/FloatingButtonPanel.h"
#include "kit/CaptureEffect.h"
#include "kit/GlassButton.h"
#include "kit/OM.h"
#include "kit/OMSegmented.h"
#include "library/ThumbnailView.h"
#include "markup/canvas/CanvasView.h"
#include "overlays/CaptureOutline.h"
#include "overlays/CapturePicker.h"
#include "overlays/QuickThumb.h"
#include "overlays/ScrollCaptureSession.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "platform/X11Desktop.h"
#include "support/CaptureFakes.h"
#include "support/CaptureX11Pattern.h"
#include "support/DelegateFixture.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// The long-page peer on the test's desktop: a fixed bar over a scroll area showing a page that
// it also writes out as a picture. A notch of the wheel moves the page 60 pixels; its moving
// part is 464 pixels high.
class LongPagePeer {
public:
    static constexpr int moving = 464;
    static constexpr int notch = 60;
    // The notches that take a page `height` rows high from its top to its bottom.
    static constexpr int toBottom(int height) { return (height - moving + notch - 1) / notch; }

    // A page `height` rows high: by default over twice what the scroll area shows, so a capture
    // takes several screens.
    explicit LongPagePeer(int height = 1000)
        : pageHeight(height)
    {
    }

    bool start(QPoint at)
    {
        m_process.start(test::binaryDir() + "/peer-longpage",
            {"--page", pagePath(), "--height", QString::number(pageHeight), "--at",
                QStringLiteral("%1,%2").arg(at.x()).arg(at.y())});
        if (!m_process.waitForStarted(5000))
            return false;
        if (!test::waitUntil([this] { return m_process.canReadLine(); }, 10s))
            return false;
        const QJsonObject line = QJsonDocument::fromJson(m_process.readLine()).object();
        const QJsonArray frame = line["window"].toArray();
        window = QRect(frame[0].toInt(), frame[1].toInt(), frame[2].toInt(), frame[3].toInt());
        bar = line["bar"].toInt();
        page = QImage(pagePath()).convertToFormat(QImage::Format_RGB32);
        return !page.isNull();
    }
    ~LongPagePeer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    qint64 pid() const { return m_process.processId(); }
    QString pagePath() const { return m_folder.filePath("page.png"); }

    const int pageHeight;
    QRect window;
    int bar = 0;
    QImage page;

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

void clickAt(QPoint at)
{
    test::x11::pointerTo(at);
    test::x11::fake(XCB_BUTTON_PRESS, 1, at);
    test::x11::fake(XCB_BUTTON_RELEASE, 1, at);
}

// Waits until `window` shows on the X server. Qt counts it visible as soon as it asks for it;
// a click lands on it only once the window manager has mapped it, late on a loaded desktop.
bool onScreen(QWidget* window)
{
    return test::waitUntil(
        [&] {
            return window->isVisible() && window->windowHandle()
                && window->windowHandle()->isExposed();
        },
        10s);
}

// The outline and the panel as the screen shows them.
void saveScreen(const QRect& area, const QString& name)
{
    test::spinEventLoop(400ms);
    test::x11::screenArea(area).save(test::outputDir("overlays") + "/" + name + ".png");
}

// How many rows of `picture` from `from` differ from the page's rows.
int rowsUnlike(const QImage& picture, int from, const QImage& page)
{
    const QImage rows = picture.convertToFormat(QImage::Format_RGB32);
    int unlike = 0;
    for (int y = 0; y < page.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(rows.constScanLine(from + y));
        const auto* b = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            if ((a[x] & 0xffffff) != (b[x] & 0xffffff)) {
                ++unlike;
                break;
            }
        }
    }
    return unlike;
}

// Turns the wheel over `area`, towards us (down the page) for positive notches, a notch at a
// time as a hand turns it (`paced`): notches that arrive at once make xterm jump further.
void wheel(const QRect& area, int notches, bool paced = true)
{
    test::x11::pointerTo(area.center());
    const uint8_t button = notches < 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
        test::x11::fake(XCB_BUTTON_PRESS, button, area.center());
        test::x11::fake(XCB_BUTTON_RELEASE, button, area.center());
        if (paced)
            test::spinEventLoop(40ms);
    }
}

// Waits until what the screen shows of `area` stops changing.
bool settled(const QRect& area)
{
    QImage before;
    QElapsedTimer since;
    return test::waitUntil(
        [&] {
            // Two looks at least 150 ms apart that agree.
            if (since.isValid() && since.elapsed() < 150)
                return false;
            since.start();
            const QImage now = test::x11::screenArea(area);
            const bool same = !before.isNull() && now == before;
            before = now;
            return same;
        },
        10s);
}

// Turns the wheel over `area` and waits until the page shows where it took it. A page that can
// still go that way must change first: two looks that agree before a busy program has drawn the
// turn would otherwise pass for the end of it.
bool turnAndSettle(const QRect& area, int notches, bool moves, bool paced = true)
{
    const QImage before = test::x11::screenArea(area);
    wheel(area, notches, paced);
    if (moves && !test::waitUntil([&] { return test::x11::screenArea(area) != before; }, 5s))
        return false;
    return settled(area);
}

// Scrolls by hand: the wheel turned over `area` by each of `steps` in turn, each taken in by the
// capture before the next, as a person who scrolls at a fair pace does. The page moves for its
// first `toBottom` notches and then no further.
bool scrollByHand(
    ScrollCaptureSession* session, const QRect& area, const std::vector<int>& steps, int toBottom)
{
    using Kind = ScrollStitcher::Step::Kind;
    const ScrollStitcher& stitcher = session->stitcher();
    // The capture has its first frame and has found nothing new since.
    if (!test::waitUntil([&] { return stitcher.lastStep().kind == Kind::still; }, 5s))
        return false;
    int turned = 0;
    for (const int notches : steps) {
        const bool moves = turned < toBottom;
        turned += notches;
        if (!moves) {
            // At the bottom: the page stays, and so does the picture.
            if (!turnAndSettle(area, notches, false) || stitcher.lastStep().kind != Kind::still)
                return false;
            continue;
        }
        // A frame that takes the move in (the picture grows, or the frame is lost), then one
        // that finds nothing new: the capture has it all, and the page has stopped.
        const int before = stitcher.height();
        bool taken = false;
        wheel(area, notches);
        if (!test::waitUntil(
                [&] {
                    taken = taken || stitcher.height() != before
                        || stitcher.lastStep().kind != Kind::still;
                    return taken && stitcher.lastStep().kind == Kind::still;
                },
                5s))
            return false;
    }
    return true;
}

// A terminal as a person keeps one: xterm with its scroll bar and 2000 saved lines, showing the
// numbers 1 to `lines`, one a line, in its own font: a few screens of lines that differ in a
// digit or two.
class TerminalPeer {
public:
    static constexpr int shown = 24;
    // Lines a notch of the wheel scrolls, and the notches from the first of `lines` lines to the
    // last.
    static constexpr int perNotch = 5;
    static constexpr int toBottom(int lines)
    {
        return (lines + 1 - shown + perNotch - 1) / perNotch;
    }

    explicit TerminalPeer(int lines)
        : lines(lines)
    {
    }

    bool start(QPoint at)
    {
        // The shell leaves a file once every line is written, so the terminal is not caught
        // half-way through them.
        const QString written = m_folder.filePath("written");
        m_process.start(QStringLiteral("xterm"),
            {"-sb", "-sl", "2000", "-geometry",
                QStringLiteral("80x%1+%2+%3").arg(shown).arg(at.x()).arg(at.y()), "-e", "sh", "-c",
                QStringLiteral("seq 1 %1; : > '%2'; exec sleep 600").arg(lines).arg(written)});
        if (!m_process.waitForStarted(5000))
            return false;
        if (!test::waitUntil(
                [&] {
                    return QFile::exists(written) && !test::x11::shownWindowFrames(pid()).isEmpty();
                },
                10s))
            return false;
        window = test::x11::shownWindowFrames(pid()).first();
        return settled(window);
    }
    // Scrolls back to the first line (it starts at the last), in one spin of the wheel: one
    // that goes further than its notches stops there all the same.
    bool toTop() { return turnAndSettle(window, -(toBottom(lines) + 2), true, false); }
    ~TerminalPeer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    qint64 pid() const { return m_process.processId(); }

    const int lines;
    QRect window;
    // The height of a line of its font, and of the picture of all its lines: the first screen
    // (its border and 24 lines) and every line after it, the empty line after the last included.
    static constexpr int lineHeight = 13;
    int pictureHeight() const { return window.height() + (lines + 1 - shown) * lineHeight; }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

// The lines of the terminal's page (and the empty one after them) that `picture` does
// not show where they belong, one under the other from the top: each is compared with the
// terminal's own screen, scrolled back line by line from the top.
QString linesMisplaced(TerminalPeer& terminal, const QImage& picture)
{
    constexpr int border = 2; // xterm's inner border, above the first line
    constexpr int shown = TerminalPeer::shown;
    constexpr int text = 16; // the scroll bar on the left, whose thumb moves, is left out
    const int width = terminal.window.width() - text;
    const QImage rows = picture.convertToFormat(QImage::Format_RGB32);
    QStringList faults;
    if (!terminal.toTop())
        return QStringLiteral("the terminal does not go back to its first line");
    const int last = terminal.lines + 1;
    for (int first = 1;; first += 20) {
        // At the bottom the wheel goes no further: the last screen shows the last 24 lines.
        const int top = std::min(first, last + 1 - shown);
        const QImage screen
            = test::x11::screenArea(terminal.window).convertToFormat(QImage::Format_RGB32);
        for (int k = 0; k < shown; ++k) {
            const int line = top + k;
            const QRect there(text, border + (line - 1) * TerminalPeer::lineHeight, width,
                TerminalPeer::lineHeight);
            const QRect here(
                text, border + k * TerminalPeer::lineHeight, width, TerminalPeer::lineHeight);
            if ((!rows.rect().contains(there) || rows.copy(there) != screen.copy(here))
                && !faults.contains(QStringLiteral("line %1").arg(line)))
                faults << QStringLiteral("line %1").arg(line);
        }
        if (top + shown > last || faults.size() >= 12)
            break;
        if (!turnAndSettle(terminal.window, 4, true)) // 20 lines
            return QStringLiteral("the terminal does not settle");
    }
    return faults.join(QStringLiteral(", "));
}

class ScrollCaptureX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().set(CaptureEffect::noShutterEffectKey, true);
        delegate = std::make_unique<AppDelegate>(recorded.services());
    }
    void TearDown() override
    {
        delegate.reset();
        Defaults::standard().clear();
        OM::apply(OM::Look::system);
    }

    // Starts a long-page capture of the peer, as the menu command does.
    ScrollCaptureSession* begin(const LongPagePeer& peer)
    {
        return begin(qint32(peer.pid()), QStringLiteral("Pages"));
    }

    // Starts a long-page capture of the window of process `pid`, as the menu command does, and
    // waits until its panel shows.
    ScrollCaptureSession* begin(qint32 pid, const QString& name)
    {
        ChatSender::App app;
        app.processID = pid;
        app.name = name;
        recorded.chatTarget = app;
        delegate->startScrollCapture();
        ScrollCaptureSession* session = delegate->scrollCapture();
        if (!session)
            return failed("no capture started for the window of " + name);
        if (!onScreen(session))
            return failed("the capture's panel does not show");
        return session;
    }

    // Records why a capture could not be set up, with a picture of the screen as it was.
    ScrollCaptureSession* failed(const QString& why)
    {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            test::x11::screenArea(screen->geometry())
                .save(test::outputDir("overlays") + "/long-page-set-up-failed.png");
        ADD_FAILURE() << why.toStdString();
        return nullptr;
    }

    // Ticks "Scroll for me" and presses Start with the mouse; pictures the coaching under the
    // name `picture` and answers the captured picture.
    std::optional<QImage> scrollForMe(ScrollCaptureSession* session, const QString& picture)
    {
        QCheckBox* box = session->autoScroll();
        clickAt(box->mapToGlobal(QPoint(8, box->height() / 2)));
        if (!test::waitUntil([&] { return session->scrollsForYou(); }, 3s))
            return std::nullopt;
        GlassButton* go = session->goButton();
        clickAt(go->mapToGlobal(go->rect().center()));
        if (test::waitUntil(
                [&] { return session->status() == "Scrolling for you. It stops at the bottom."; },
                10s)) {
            const QRect outline = session->outline()->frameGeometry();
            test::x11::screenArea(
                outline.united(session->frameGeometry()).adjusted(-10, -10, 10, 10))
                .save(test::outputDir("overlays") + "/" + picture + ".png");
        }
        if (!test::waitUntil([&] { return !recorded.made.empty(); }, 60s))
            return std::nullopt;
        return recorded.made.back().image;
    }

    // Starts a long-page capture of the terminal and presses Start.
    ScrollCaptureSession* beginTerminal(const TerminalPeer& terminal, bool scrollForMe)
    {
        ScrollCaptureSession* session = begin(qint32(terminal.pid()), QStringLiteral("XTerm"));
        if (!session)
            return nullptr;
        if (scrollForMe) {
            QCheckBox* box = session->autoScroll();
            clickAt(box->mapToGlobal(QPoint(8, box->height() / 2)));
            if (!test::waitUntil([&] { return session->scrollsForYou(); }, 3s))
                return failed("\"Scroll for me\" does not take a click");
        }
        GlassButton* go = session->goButton();
        clickAt(go->mapToGlobal(go->rect().center()));
        if (!test::waitUntil([&] { return session->capturing(); }, 3s))
            return failed("Start does not take a click");
        return session;
    }

    test::RecordedServices recorded;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ScrollCaptureX11Test, ATerminalScrolledByHandHasEveryLineOnceInOrder)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        delegate = std::make_unique<AppDelegate>(recorded.services());
        recorded.made.clear();
        constexpr int lines = 60;
        TerminalPeer terminal(lines);
        ASSERT_TRUE(terminal.start(QPoint(160, 80)));
        // From the first line, as a person starts a long page.
        ASSERT_TRUE(terminal.toTop());
        ScrollCaptureSession* session = beginTerminal(terminal, false);
        ASSERT_NE(session, nullptr);

        // Wheel turns of several sizes (5, 20, 10 and 15 lines), the last one cut short at the
        // last line, then a turn past it.
        constexpr int toBottom = TerminalPeer::toBottom(lines);
        static_assert(1 + 4 + 2 < toBottom && 1 + 4 + 2 + 3 >= toBottom);
        ASSERT_TRUE(scrollByHand(session, terminal.window, {1, 4, 2, 3, 2}, toBottom));
        EXPECT_EQ(session->progress(),
            ScrollCaptureSession::progressText(terminal.pictureHeight(), terminal.window.height()));
        GlassButton* go = session->goButton();
        clickAt(go->mapToGlobal(go->rect().center()));
        ASSERT_TRUE(test::waitUntil([&] { return !recorded.made.empty(); }, 5s));
        const QImage picture = recorded.made.back().image;
        const QString suffix = composited ? "-composited" : "";
        picture.save(test::outputDir("overlays") + "/terminal-by-hand" + suffix + ".png");
        // Every line once, in order: no line repeated or left out, each where it belongs.
        EXPECT_NEAR(picture.height(), terminal.pictureHeight(), TerminalPeer::lineHeight / 2);
        EXPECT_EQ(linesMisplaced(terminal, picture).toStdString(), "");
    }
}

TEST_F(ScrollCaptureX11Test, ScrollForMeCapturesATallScrollAreaIntoOnePicture)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        // A new program each time, with no editor open yet.
        delegate = std::make_unique<AppDelegate>(recorded.services());
        recorded.made.clear();
        LongPagePeer peer;
        ASSERT_TRUE(peer.start(QPoint(160, 80)));
        ScrollCaptureSession* session = begin(peer);
        ASSERT_NE(session, nullptr);
        EXPECT_TRUE(session->autoScrollEnabled());
        EXPECT_EQ(session->outline()->board()->labelText(), "Pages");

        const QString suffix = composited ? "-composited" : "";
        const QRect outline = session->outline()->frameGeometry();
        saveScreen(outline.united(session->frameGeometry()).adjusted(-10, -10, 10, 10),
            "long-page-setup" + suffix);
        EXPECT_EQ(test::x11::paintFaults(session), QString());

        const auto picture = scrollForMe(session, "long-page-coaching" + suffix);
        ASSERT_TRUE(picture);
        picture->save(test::outputDir("overlays") + "/long-page-result" + suffix + ".png");
        // The fixed bar once, then the whole page, row for row.
        EXPECT_EQ(picture->width(), peer.window.width());
        ASSERT_EQ(picture->height(), peer.bar + peer.page.height());
        EXPECT_EQ(QColor(picture->pixel(300, peer.bar / 2)), QColor(40, 70, 160));
        EXPECT_EQ(rowsUnlike(*picture, peer.bar, peer.page), 0);
        EXPECT_EQ(delegate->scrollCapture(), nullptr);
    }
}

TEST_F(ScrollCaptureX11Test, ChoosingAPartDimsTheRestAndCancelHandsNothingOver)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        LongPagePeer peer;
        ASSERT_TRUE(peer.start(QPoint(160, 80)));
        ScrollCaptureSession* session = begin(peer);
        ASSERT_NE(session, nullptr);
        CaptureOutline* outline = session->outline();
        const QString suffix = composited ? "-composited" : "";

        // "Choose a part", then a box dragged over the page below the bar.
        auto* choose = session->choice()->buttons().at(1);
        clickAt(choose->mapToGlobal(choose->rect().center()));
        ASSERT_TRUE(test::waitUntil([&] { return outline->board()->choosing(); }, 20s));
        const QRect area = outline->frameGeometry().adjusted(-10, -10, 10, 10);
        saveScreen(area, "long-page-choosing" + suffix);

        const QPoint from = peer.window.topLeft() + QPoint(40, peer.bar + 30);
        const QPoint to = from + QPoint(400, 300);
        test::x11::pointerTo(from);
        test::x11::fake(XCB_BUTTON_PRESS, 1, from);
        for (int i = 1; i <= 10; ++i)
            test::x11::pointerTo(from + (to - from) * i / 10);
        test::x11::fake(XCB_BUTTON_RELEASE, 1, to);
        ASSERT_TRUE(test::waitUntil([&] { return session->part().has_value(); }, 20s));
        EXPECT_EQ(*session->part(), QRectF(40, peer.bar + 30, 400, 300));
        EXPECT_EQ(outline->board()->labelText(), "This part of Pages");
        saveScreen(area, "long-page-part" + suffix);

        GlassButton* cancel = session->cancelButton();
        clickAt(cancel->mapToGlobal(cancel->rect().center()));
        ASSERT_TRUE(test::waitUntil([&] { return delegate->scrollCapture() == nullptr; }, 20s));
        EXPECT_TRUE(recorded.made.empty());
    }
}

} // namespace
} // namespace ombrel

namespace ombrel {
namespace {

TEST_F(ScrollCaptureX11Test, ScrollForMePagesATerminalToItsLastLine)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        delegate = std::make_unique<AppDelegate>(recorded.services());
        recorded.made.clear();
        TerminalPeer terminal(48); // two screens
        ASSERT_TRUE(terminal.start(QPoint(160, 80)));
        ASSERT_TRUE(terminal.toTop());
        ScrollCaptureSession* session = beginTerminal(terminal, true);
        ASSERT_NE(session, nullptr);

        // It scrolls by itself, never asks the user to slow down, and ends at the bottom.
        QStringList said;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                if (delegate->scrollCapture() && !said.contains(session->status()))
                    said << session->status();
                return !recorded.made.empty();
            },
            30s))
            << said.join(" | ").toStdString();
        for (const QString& text : said)
            EXPECT_TRUE(text.startsWith("Scrolling for you")) << text.toStdString();
        const QImage picture = recorded.made.back().image;
        const QString suffix = composited ? "-composited" : "";
        picture.save(test::outputDir("overlays") + "/terminal-scroll-for-me" + suffix + ".png");
        // Every line once, in order: no line repeated or left out, each where it belongs.
        EXPECT_NEAR(picture.height(), terminal.pictureHeight(), TerminalPeer::lineHeight / 2);
        EXPECT_EQ(linesMisplaced(terminal, picture).toStdString(), "");
    }
}

TEST_F(ScrollCaptureX11Test, AScrollAreaScrolledByHandWithWheelStepsOfSeveralSizes)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        delegate = std::make_unique<AppDelegate>(recorded.services());
        recorded.made.clear();
        constexpr int height = 1600;
        LongPagePeer peer(height);
        ASSERT_TRUE(peer.start(QPoint(160, 80)));
        ScrollCaptureSession* session = begin(peer);
        ASSERT_NE(session, nullptr);
        GlassButton* go = session->goButton();
        clickAt(go->mapToGlobal(go->rect().center()));
        ASSERT_TRUE(test::waitUntil([&] { return session->capturing(); }, 20s));

        // A notch moves the page 60 pixels; the moving part is 464 high, so six notches at
        // once (360) are the most that keep a tenth of it in view. Every size from one to six,
        // the last move short of a whole step at the bottom, then a turn past it.
        const QRect page = peer.window.adjusted(0, peer.bar, 0, 0);
        ASSERT_EQ(page.height(), LongPagePeer::moving);
        static_assert(1 + 6 + 2 + 5 + 4 < LongPagePeer::toBottom(height));
        static_assert(1 + 6 + 2 + 5 + 4 + 3 > LongPagePeer::toBottom(height));
        ASSERT_TRUE(
            scrollByHand(session, page, {1, 6, 2, 5, 4, 3, 6}, LongPagePeer::toBottom(height)));
        clickAt(go->mapToGlobal(go->rect().center()));
        ASSERT_TRUE(test::waitUntil([&] { return !recorded.made.empty(); }, 5s));
        const QImage picture = recorded.made.back().image;
        const QString suffix = composited ? "-composited" : "";
        picture.save(test::outputDir("overlays") + "/scroll-area-by-hand" + suffix + ".png");
        ASSERT_EQ(picture.height(), peer.bar + peer.page.height());
        EXPECT_EQ(rowsUnlike(picture, peer.bar, peer.page), 0);
    }
}

// How much of `area` of the screen shows `colour` (within a small distance per channel).
double shareOf(const QRect& area, const QColor& colour)
{
    const QImage seen = test::x11::screenArea(area).convertToFormat(QImage::Format_RGB32);
    int matching = 0;
    for (int y = 0; y < seen.height(); ++y) {
        for (int x = 0; x < seen.width(); ++x) {
            const QColor c = seen.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue())
                < 30)
                ++matching;
        }
    }
    return seen.isNull() ? 0 : double(matching) / (seen.width() * seen.height());
}

// Scrolling by hand, then a pause: the panel asks for Done, and the screen shows the Done button
// where Start was, in the main button's colour, and a click on it ends the capture.
TEST_F(ScrollCaptureX11Test, WhenScrollingPausesTheScreenShowsDoneAndItFinishes)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        delegate = std::make_unique<AppDelegate>(recorded.services());
        recorded.made.clear();
        LongPagePeer peer(1600);
        ASSERT_TRUE(peer.start(QPoint(160, 80)));
        ScrollCaptureSession* session = begin(peer);
        ASSERT_NE(session, nullptr);
        GlassButton* go = session->goButton();
        clickAt(go->mapToGlobal(go->rect().center()));
        ASSERT_TRUE(test::waitUntil([&] { return session->capturing(); }, 3s));
        const QRect page = peer.window.adjusted(0, peer.bar, 0, 0);
        ASSERT_TRUE(scrollByHand(session, page, {2, 2}, LongPagePeer::toBottom(1600)));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return session->status()
                    == "Paused. Keep scrolling, or press Done if that's the end.";
            },
            10s))
            << session->status().toStdString();
        test::spinEventLoop(500ms);

        const QString suffix = composited ? "-composited" : "";
        saveScreen(
            session->frameGeometry().adjusted(-10, -10, 10, 10), "long-page-paused" + suffix);
        EXPECT_EQ(go->label(), "Done");
        const QRect done(go->mapToGlobal(QPoint(0, 0)), go->size());
        // The panel keeps its margin under the buttons as its texts change.
        EXPECT_GE(session->frameGeometry().bottom() - done.bottom(), 18);
        const QColor accent = OM::accent().resolve(go);
        double share = 0;
        EXPECT_TRUE(test::waitUntil([&] { return (share = shareOf(done, accent)) > 0.6; }, 5s))
            << "the screen shows the Done button's colour over " << int(share * 100)
            << "% of its place";

        clickAt(done.center());
        ASSERT_TRUE(test::waitUntil([&] { return !recorded.made.empty(); }, 5s))
            << "a click on Done finishes nothing";
        EXPECT_EQ(delegate->scrollCapture(), nullptr);
    }
}

// The program as a person meets it, with its own editor and library: a long page picked with the
// picker's letter, scrolled by hand and finished with Done.
class LongPageInTheProgramX11 : public test::ProgramFixture {
protected:
    // The visible canvas of the open editor.
    static CanvasView* shownCanvas() { return test::x11::shownInWindows<CanvasView>(); }
};

// The long page opens in the editor at a readable size: its own width, from its top, and the
// wheel scrolls down it. Copied, its tile in Recent shows its top.
TEST_F(LongPageInTheProgramX11, ALongPageOpensReadableAndItsTileShowsItsTop)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        const QString suffix = composited ? "-composited" : "-opaque";
        LongPagePeer peer(2400);
        ASSERT_TRUE(peer.start(QPoint(160, 80)));
        // A click on the page makes it the program in front, then the picker's "l".
        clickAt(peer.window.center());
        FloatingButton* camera = delegate->buttonPanel()->cameraButton();
        test::x11::pointerTo(camera->mapToGlobal(camera->rect().center()));
        ASSERT_TRUE(test::waitUntil([&] {
            return delegate->picker() && delegate->picker()->isVisible()
                && delegate->picker()->hasKeyboard();
        })) << "no picker: "
            << (delegate->picker() != nullptr) << " "
            << (delegate->picker() && delegate->picker()->isVisible()) << " "
            << (delegate->picker() && delegate->picker()->hasKeyboard());
        X11Desktop::instance()->pressKey('l', {});
        ASSERT_TRUE(test::waitUntil([&] { return delegate->scrollCapture() != nullptr; }, 5s))
            << "the picker's l started no long page";
        ScrollCaptureSession* session = delegate->scrollCapture();
        ASSERT_TRUE(onScreen(session));
        GlassButton* go = session->goButton();
        clickAt(go->mapToGlobal(go->rect().center()));
        ASSERT_TRUE(test::waitUntil([&] { return session->capturing(); }, 3s));
        const QRect page = peer.window.adjusted(0, peer.bar, 0, 0);
        ASSERT_TRUE(scrollByHand(session, page, {6, 6, 6, 6, 6, 6}, LongPagePeer::toBottom(2400)));
        clickAt(go->mapToGlobal(go->rect().center()));

        // The editor over the screen, the page at its own size from its top.
        CanvasView* canvas = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (canvas = shownCanvas()) != nullptr; }, 10s))
            << "no editor after Done";
        test::spinEventLoop(800ms);
        const QImage picture = canvas->markup().image();
        ASSERT_EQ(picture.height(), peer.bar + peer.page.height());
        const CanvasMapping mapping = canvas->fit();
        EXPECT_NEAR(mapping.scale, 1, 0.01) << "the page shows at " << mapping.scale;
        const QPoint top = canvas->mapToGlobal(mapping.toView({0, 0}).toPoint());
        EXPECT_EQ(top.y(), canvas->mapToGlobal(QPoint(0, 0)).y()) << "it does not start at its top";
        const QScreen* screen = QGuiApplication::primaryScreen();
        test::x11::screenArea(screen->geometry())
            .scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(test::outputDir("overlays") + "/long-page-in-the-editor" + suffix + ".png");
        // What the screen shows there is the page's top, row for row.
        const QRect shownTop(top + QPoint(20, peer.bar + 10), QSize(200, 120));
        const QImage seen = test::x11::screenArea(shownTop).convertToFormat(QImage::Format_RGB32);
        const QImage wanted = picture.copy(QRect(QPoint(20, peer.bar + 10), QSize(200, 120)))
                                  .convertToFormat(QImage::Format_RGB32);
        int alike = 0;
        for (int y = 0; y < seen.height(); y += 3)
            for (int x = 0; x < seen.width(); x += 3)
                alike += (seen.pixel(x, y) & 0xffffff) == (wanted.pixel(x, y) & 0xffffff);
        EXPECT_GT(alike, 0.9 * (40 * 67)) << "the screen does not show the page's top";

        // The wheel over the picture takes it down the page.
        const QPoint over = canvas->mapToGlobal(QPoint(canvas->width() / 4, canvas->height() / 2));
        wheel(QRect(over, QSize(1, 1)), 5);
        EXPECT_TRUE(test::waitUntil([&] { return canvas->fit().origin.y() < -100; }, 5s))
            << "the wheel did not scroll the page";

        // Copied ("c"): its tile in Recent shows the top of the page, its bar's colour.
        X11Desktop::instance()->pressKey('c', {});
        ASSERT_TRUE(test::waitUntil([&] { return shownCanvas() == nullptr; }, 10s));
        // The copy's thumbnail stands by the buttons for a while, then goes by itself.
        EXPECT_TRUE(
            test::waitUntil([] { return test::x11::shownWindow<QuickThumb>() == nullptr; }, 15s));
        FloatingButton* recentButton = delegate->buttonPanel()->recentButton();
        clickAt(recentButton->mapToGlobal(recentButton->rect().center()));
        ThumbnailView* tile = nullptr;
        ASSERT_TRUE(
            test::waitUntil([&] { return (tile = test::shownRecentTile()) != nullptr; }, 10s))
            << "no tile in Recent";
        test::spinEventLoop(600ms);
        const QRect tileArea(tile->mapToGlobal(QPoint(0, 0)), tile->size());
        test::x11::screenArea(tileArea.adjusted(-20, -20, 20, 20))
            .save(test::outputDir("overlays") + "/long-page-tile" + suffix + ".png");
        const QImage shownTile = test::x11::screenArea(tileArea);
        int bar = 0;
        for (int y = 0; y < shownTile.height(); ++y)
            for (int x = 0; x < shownTile.width(); ++x) {
                const QColor c = shownTile.pixelColor(x, y);
                bar += std::abs(c.red() - 40) + std::abs(c.green() - 70) + std::abs(c.blue() - 160)
                    < 40;
            }
        EXPECT_GT(bar, shownTile.width() * shownTile.height() / 20)
            << "the tile does not show the page's top";
        delegate->toggleRecent();
    }
}

} // namespace
} // namespace ombrel
