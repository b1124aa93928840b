#include "app/AppDelegate.h"
#include "kit/CaptureEffect.h"
#include "kit/GlassButton.h"
#include "kit/OM.h"
#include "kit/OMSegmented.h"
#include "overlays/CaptureOutline.h"
#include "overlays/ScrollCaptureSession.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "support/CaptureFakes.h"
#include "support/CaptureX11Pattern.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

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

} // namespace
} // namespace ombrel
