#include "platform/AccessibilityBus.h"
#include "platform/ScreenSourceX11.h"
#include "reading/AccessibilityReader.h"
#include "reading/VisualReader.h"
#include "support/DesktopAccessibility.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFuture>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace ombrel;
using namespace std::chrono_literals;

namespace screenreadingx11test {

using Kind = ScreenElement::Kind;

QRectF rectOf(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    return QRectF(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());
}

bool near(const QRectF& a, const QRectF& b, double slack)
{
    return std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack
        && std::abs(a.right() - b.right()) <= slack && std::abs(a.bottom() - b.bottom()) <= slack;
}

// Runs `work` on a worker thread while this thread keeps handling events, as the editor's
// background reading does; gives its result, or nothing after `timeout`.
template <typename Work>
auto offMainThread(Work work, std::chrono::milliseconds timeout = 10s)
    -> std::optional<decltype(work())>
{
    QFuture<decltype(work())> future = QtConcurrent::run(work);
    if (!test::waitUntil([&] { return future.isFinished(); }, timeout))
        return std::nullopt;
    return future.result();
}

// The test's desktop with its accessibility switched on the way the user does it, and one
// peer window standing for another application.
class ScreenReadingX11Test : public ombrel::test::DesktopAccessibilitySuite {
protected:
    void TearDown() override
    {
        if (peer.state() != QProcess::NotRunning) {
            ::kill(pid_t(peer.processId()), SIGCONT);
            peer.kill();
            peer.waitForFinished(5000);
        }
    }

    // Starts the peer window and waits until it is on screen and readable through the
    // accessibility bus; gives the frames it reports.
    QJsonObject startPeer(const QStringList& arguments)
    {
        EXPECT_TRUE(AccessibilityBus::current().isEnabled());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        peer.setProcessEnvironment(environment);
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start(test::binaryDir() + QStringLiteral("/peer-window"), arguments);
        if (!peer.waitForStarted(5000))
            return {};
        if (!test::waitUntil([&] { return peer.canReadLine(); }, 15s))
            return {};
        const QJsonObject frames = QJsonDocument::fromJson(peer.readLine()).object();
        const qint64 pid = frames.value(QStringLiteral("pid")).toInteger();
        // The toolkit registers its windows with the bus shortly after they show.
        const bool readable = test::waitUntil(
            [&] {
                AccessibilityBus::Limits limits;
                auto& bus = AccessibilityBus::current();
                const auto app = bus.application(pid, limits);
                const auto windows = app ? bus.children(*app, limits) : std::nullopt;
                return windows && !windows->empty();
            },
            15s);
        EXPECT_TRUE(readable) << "the peer never appeared on the accessibility bus";
        return frames;
    }

    static QRectF screenFrame() { return QGuiApplication::primaryScreen()->geometry(); }

    QProcess peer;
};

TEST_F(ScreenReadingX11Test, ReadsThePeersSaveButtonAtItsPicturePixels)
{
    const QJsonObject frames = startPeer({});
    ASSERT_FALSE(frames.isEmpty());
    const auto pid = qint32(frames.value("pid").toInteger());
    const QRectF save = rectOf(frames.value("save"));
    const QRectF field = rectOf(frames.value("field"));
    const QRectF screen = screenFrame();

    for (const double scale : {1.0, 2.0}) {
        const QSizeF imageSize = screen.size() * scale;
        const auto elements = offMainThread([&] {
            return AccessibilityReader::elements({pid, screen}, imageSize);
        });
        ASSERT_TRUE(elements.has_value());
        const auto button = std::find_if(elements->begin(), elements->end(),
            [](const ScreenElement& e) { return e.kind == Kind::button && e.title == "Save"; });
        ASSERT_NE(button, elements->end()) << "scale " << scale;
        const QRectF expected((save.x() - screen.x()) * scale, (save.y() - screen.y()) * scale,
            save.width() * scale, save.height() * scale);
        EXPECT_TRUE(near(button->rect, expected, 0.01 + scale))
            << "scale " << scale << ": " << button->rect.x() << "," << button->rect.y() << " "
            << button->rect.width() << "x" << button->rect.height();
        EXPECT_EQ(button->label(), QStringLiteral("Button \u201cSave\u201d"));

        const auto named = std::find_if(elements->begin(), elements->end(),
            [](const ScreenElement& e) { return e.kind == Kind::field && e.title == "Name"; });
        ASSERT_NE(named, elements->end());
        EXPECT_TRUE(
            near(named->rect, QRectF(field.topLeft() * scale, field.size() * scale), 0.01 + scale));
    }
}

// What the chat sender asks of another application: the control that has its keyboard.
TEST_F(ScreenReadingX11Test, FindsThePeersFocusedFieldAndItsWindow)
{
    const QJsonObject frames = startPeer({});
    ASSERT_FALSE(frames.isEmpty());
    const qint64 pid = frames.value("pid").toInteger();
    const QRectF field = rectOf(frames.value("field"));
    auto& bus = AccessibilityBus::current();

    const auto read = offMainThread([&] {
        AccessibilityBus::Limits limits;
        limits.deadline = AccessibilityBus::Clock::now() + 2s;
        struct Found {
            std::optional<QString> role, name;
            std::optional<QRectF> frame;
            std::optional<bool> editable;
            bool reachesWindow = false;
        } found;
        const auto app = bus.application(pid, limits);
        const auto focused = app ? bus.focusedControl(*app, limits) : std::nullopt;
        if (!focused)
            return found;
        found.role = bus.role(*focused, limits);
        found.name = bus.text(*focused, AccessibilityBus::Text::name, limits);
        found.frame = bus.frame(*focused, limits);
        found.editable = bus.hasState(*focused, AccessibilityBus::State::editable, limits);
        std::optional<AccessibilityBus::Node> window = focused;
        while (auto up = bus.parent(*window, limits)) {
            if (up == app)
                break;
            window = up;
        }
        found.reachesWindow = window == bus.activeWindow(*app, limits);
        return found;
    });
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->role.has_value()) << "no focused control found";
    EXPECT_EQ(AccessibilityReader::kind(*read->role), Kind::field) << read->role->toStdString();
    EXPECT_EQ(read->name, "Name");
    EXPECT_EQ(read->editable, true);
    ASSERT_TRUE(read->frame.has_value());
    EXPECT_TRUE(near(*read->frame, field, 1));
    EXPECT_TRUE(read->reachesWindow);
}

TEST_F(ScreenReadingX11Test, ReadsTheAddressFieldOfABrowserWindow)
{
    const QJsonObject frames = startPeer(
        {"--class", "chromium", "--address", "https://reader:secret@example.com/docs/start#intro"});
    ASSERT_FALSE(frames.isEmpty());
    const auto pid = qint32(frames.value("pid").toInteger());
    // Wait until the window list names the peer's window, as the desktop reports it.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto windows = ScreenSource::current().windows();
        return std::any_of(windows.begin(), windows.end(),
            [&](const ScreenSource::Window& w) { return w.ownerPID == pid; });
    }));
    const AccessibilityReader::Source source {pid, screenFrame()};

    EXPECT_EQ(AccessibilityReader::browserProcess(source), pid);
    const auto addresses
        = offMainThread([&] { return AccessibilityReader::pageAddresses(source); });
    ASSERT_TRUE(addresses.has_value());
    EXPECT_EQ(*addresses, QStringList {"https://example.com/docs/start"});
    EXPECT_EQ(
        QCoro::waitFor(AccessibilityReader::askedAddress(pid)), "https://example.com/docs/start");
}

TEST_F(ScreenReadingX11Test, FindsThePeersButtonOutlineInACapturedPicture)
{
    const QJsonObject frames = startPeer({});
    ASSERT_FALSE(frames.isEmpty());
    const QRectF screen = screenFrame();
    const QRectF save = rectOf(frames.value("save")).translated(-screen.topLeft());

    // A picture of the whole screen, as a screen capture takes it.
    auto& x11 = static_cast<X11ScreenSource&>(ScreenSource::current());
    const QImage picture = x11.getImage(0, screen.toRect());
    ASSERT_FALSE(picture.isNull());

    // The recogniser would find the word on the button; its box sits inside the outline.
    class Word final : public TextFinder::Candidate {
    public:
        explicit Word(QRectF box)
            : m_box(box)
        {
        }
        float confidence() const override { return 1; }
        std::optional<QRectF> box(qsizetype, qsizetype) const override { return m_box; }

    private:
        QRectF m_box;
    };
    const QRectF word = save.adjusted(30, 10, -30, -10);
    const QSizeF size = picture.size();
    const QRectF normalised(word.x() / size.width(), 1 - word.bottom() / size.height(),
        word.width() / size.width(), word.height() / size.height());
    const std::vector<TextFinder::Line> lines {{"Save", std::make_shared<Word>(normalised)}};

    const auto elements = offMainThread([&] { return VisualReader::elements(picture, lines); });
    ASSERT_TRUE(elements.has_value());

    QImage marked = picture.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&marked);
    painter.setPen(QPen(Qt::magenta, 1));
    for (const ScreenElement& element : *elements)
        painter.drawRect(element.rect.adjusted(0, 0, -1, -1));
    painter.end();
    marked.save(test::outputDir("reading") + "/visual-reader-peer.png");

    const auto button = std::find_if(elements->begin(), elements->end(),
        [](const ScreenElement& e) { return e.kind == Kind::button && e.title == "Save"; });
    ASSERT_NE(button, elements->end());
    EXPECT_TRUE(near(button->rect, save, 2))
        << button->rect.x() << "," << button->rect.y() << " " << button->rect.width() << "x"
        << button->rect.height();
}

TEST_F(ScreenReadingX11Test, AStoppedPeerEndsTheWalkWithinItsCapWhileTheProgramResponds)
{
    const QJsonObject frames = startPeer({});
    ASSERT_FALSE(frames.isEmpty());
    const auto pid = qint32(frames.value("pid").toInteger());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);

    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    const auto elements = offMainThread([&] {
        return AccessibilityReader::elements({pid, screenFrame()}, screenFrame().size());
    });
    const qint64 took = clock.elapsed();
    tick.stop();

    ASSERT_TRUE(elements.has_value());
    EXPECT_TRUE(elements->empty());
    EXPECT_LT(took, AccessibilityReader::walkMilliseconds + 500);
    // The main thread kept turning all along.
    EXPECT_GE(ticks, int(took / 20) / 2);
}

} // namespace screenreadingx11test
