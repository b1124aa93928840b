#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "room/OMRoom.h"

#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

// Two monitors of different heights side by side, as the virtual display lays them out.
const QRect firstMonitor(0, 0, 1280, 1024);
const QRect secondMonitor(1280, 0, 1024, 768);

// A display of its own with those two monitors, ended by its processes' ids.
class TwoMonitorDisplay {
public:
    bool start()
    {
        QProcess script;
        script.setWorkingDirectory(test::fixturesDir() + QStringLiteral("/../.."));
        script.start(QStringLiteral("scripts/virtual-display"),
            {QStringLiteral("--monitors"), QStringLiteral("1280x1024+0+0 1024x768+1280+0")});
        if (!script.waitForFinished(30000) || script.exitCode() != 0)
            return false;
        const QString out = QString::fromUtf8(script.readAllStandardOutput());
        const auto display = QRegularExpression(QStringLiteral("DISPLAY=(:\\d+)")).match(out);
        const auto pids
            = QRegularExpression(QStringLiteral("OMBREL_VD_PIDS=\"([^\"]*)\"")).match(out);
        if (!display.hasMatch() || !pids.hasMatch())
            return false;
        name = display.captured(1);
        m_pids = pids.captured(1);
        m_x = xcb_connect(name.toLatin1().constData(), nullptr);
        return m_x && !xcb_connection_has_error(m_x);
    }
    ~TwoMonitorDisplay()
    {
        if (m_x)
            xcb_disconnect(m_x);
        if (!m_pids.isEmpty()) {
            QProcess::execute(
                test::fixturesDir() + QStringLiteral("/../../scripts/virtual-display"),
                {QStringLiteral("stop"), m_pids});
        }
    }

    // The shown windows of a process, by title, with their frames on the root window.
    std::map<QString, QRect> windows(qint64 pid)
    {
        std::map<QString, QRect> found;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        for (quint32 window : cardinals(root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            const std::vector<quint32> owner = cardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
            if (owner.empty() || owner[0] != quint32(pid))
                continue;
            auto* attributes = xcb_get_window_attributes_reply(
                m_x, xcb_get_window_attributes(m_x, window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            auto* geometry = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, window), nullptr);
            auto* at = xcb_translate_coordinates_reply(
                m_x, xcb_translate_coordinates(m_x, window, root, 0, 0), nullptr);
            if (viewable && geometry && at)
                found[title(window)]
                    = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
            std::free(geometry);
            std::free(at);
        }
        return found;
    }
    QRect frameOf(qint64 pid, const QString& titleStart)
    {
        for (const auto& [title, frame] : windows(pid))
            if (title.startsWith(titleStart))
                return frame;
        return {};
    }
    quint32 windowOf(qint64 pid, const QString& titleStart)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        for (quint32 window : cardinals(root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            const std::vector<quint32> owner = cardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
            if (!owner.empty() && owner[0] == quint32(pid) && title(window).startsWith(titleStart))
                return window;
        }
        return 0;
    }

    // Asks the window manager to move a window, as a pager does.
    void move(quint32 window, QPoint to)
    {
        const uint32_t values[] = {uint32_t(to.x()), uint32_t(to.y())};
        xcb_configure_window(m_x, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb_flush(m_x);
    }

    QString name;

private:
    xcb_atom_t atom(const char* atomName)
    {
        auto* reply = xcb_intern_atom_reply(
            m_x, xcb_intern_atom(m_x, 0, uint16_t(std::strlen(atomName)), atomName), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    std::vector<quint32> cardinals(xcb_window_t window, const char* property, xcb_atom_t type)
    {
        std::vector<quint32> values;
        auto* reply = xcb_get_property_reply(
            m_x, xcb_get_property(m_x, 0, window, atom(property), type, 0, 4096), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }
    QString title(xcb_window_t window)
    {
        auto* reply = xcb_get_property_reply(m_x,
            xcb_get_property(m_x, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256),
            nullptr);
        QString text;
        if (reply) {
            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                xcb_get_property_value_length(reply));
        }
        std::free(reply);
        return text;
    }

    QString m_pids;
    xcb_connection_t* m_x = nullptr;
};

// A family app, as the desktop shows one: a process launched from its desktop entry.
class FamilyApp {
public:
    explicit FamilyApp(const QString& identifier)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"),
            QStringLiteral("/usr/share/applications/") + identifier + QStringLiteral(".desktop"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        m_process.waitForStarted(5000);
    }
    ~FamilyApp()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }

private:
    QProcess m_process;
};

bool inside(const QRect& frame, int left, int right, const QRect& monitor)
{
    return !frame.isEmpty() && frame.left() >= left && frame.x() + frame.width() <= right
        && frame.top() >= monitor.top()
        && frame.y() + frame.height() <= monitor.y() + monitor.height();
}

} // namespace

// On a desktop with two screens of different heights, another family app keeps a 300-point
// strip at the right edge of each: the floating buttons start inside the free room of the
// first screen, the Recent panel opens inside it, and once the buttons are on the second screen
// both keep to that screen's free room. Whatever the suite then holds, every window stays on a
// screen.
TEST(ScreenRoomX11, FloatingWindowsKeepToTheFreeRoomOfTheirScreen)
{
    if (!DistributedNotifications::isAvailable())
        GTEST_SKIP() << "no session bus";
    TwoMonitorDisplay display;
    ASSERT_TRUE(display.start()) << "could not start a display with two monitors";
    FamilyApp notes(QStringLiteral("com.ombrel.notes"));

    test::x11::RunningProgram program;
    program.setEnvironment(QStringLiteral("DISPLAY"), display.name);
    {
        Defaults suite(QString::fromLatin1(Defaults::sharedSuite),
            program.configFolder() + QStringLiteral("/Ombrel/com.ombrel.shared.json"));
        suite.set(QStringLiteral("space.notes"),
            QVariantMap {{QStringLiteral("width"), 300}, {QStringLiteral("edge"), "right"}});
        suite.synchronize();
    }
    ASSERT_TRUE(program.launch());
    const qint64 pid = program.processId();
    const int firstFree = firstMonitor.right() + 1 - 300;
    const int secondFree = secondMonitor.right() + 1 - 300;

    QRect buttons;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !(buttons = display.frameOf(pid, QStringLiteral("Ombrel Capture"))).isEmpty();
        },
        30s));
    EXPECT_TRUE(inside(buttons, firstMonitor.left(), firstFree, firstMonitor))
        << buttons.x() << "," << buttons.y() << " " << buttons.width() << "x" << buttons.height();
    EXPECT_EQ(buttons.x() + buttons.width(), firstFree - 24) << "its corner of the free room";

    ASSERT_EQ(program.startAgain({QStringLiteral("ombrel-capture://recent")}), 0);
    QRect recent;
    ASSERT_TRUE(test::waitUntil(
        [&] { return !(recent = display.frameOf(pid, QStringLiteral("Recent"))).isEmpty(); }, 10s));
    EXPECT_TRUE(inside(recent, firstMonitor.left(), firstFree, firstMonitor))
        << recent.x() << " " << recent.width();

    // The buttons go to the second screen, into the strip; the room's change notice brings them
    // and the panel back into its free room.
    ASSERT_EQ(program.startAgain({QStringLiteral("ombrel-capture://recent")}), 0); // hides it
    const quint32 buttonWindow = display.windowOf(pid, QStringLiteral("Ombrel Capture"));
    ASSERT_NE(buttonWindow, 0u);
    display.move(buttonWindow, QPoint(2150, 500));
    ASSERT_TRUE(test::waitUntil(
        [&] { return display.frameOf(pid, QStringLiteral("Ombrel Capture")).x() > secondFree; }));
    // The program learns of the move from the window manager a moment after the server shows
    // it: a notice that comes first finds the buttons where they were, so it is said again.
    bool keptClear = false;
    for (int notice = 0; notice < 10 && !keptClear; ++notice) {
        ASSERT_TRUE(DistributedNotifications::post(QString::fromLatin1(OMRoom::changed)));
        keptClear = test::waitUntil(
            [&] {
                buttons = display.frameOf(pid, QStringLiteral("Ombrel Capture"));
                return inside(buttons, secondMonitor.left(), secondFree, secondMonitor);
            },
            1s);
    }
    EXPECT_TRUE(keptClear) << buttons.x() << " " << buttons.width();
    ASSERT_EQ(program.startAgain({QStringLiteral("ombrel-capture://recent")}), 0);
    EXPECT_TRUE(test::waitUntil([&] {
        recent = display.frameOf(pid, QStringLiteral("Recent"));
        return inside(recent, secondMonitor.left(), secondFree, secondMonitor);
    })) << recent.x()
        << "," << recent.y() << " " << recent.width() << "x" << recent.height();

    // Hostile values from another program: a companion claiming an endless bar, strips of every
    // wrong kind. Every window stays on its screen.
    FamilyApp bar(QStringLiteral("com.ombrel.bar"));
    {
        Defaults suite(QString::fromLatin1(Defaults::sharedSuite),
            program.configFolder() + QStringLiteral("/Ombrel/com.ombrel.shared.json"));
        suite.set(QStringLiteral("bar.on"), true);
        suite.set(QStringLiteral("bar.width"), 1e308);
        suite.set(QStringLiteral("bar.column"), QStringLiteral("{\"width\": 1e400, \"open\": 1}"));
        suite.set(QStringLiteral("space.notes"),
            QVariantMap {{QStringLiteral("width"), QStringLiteral("NaN")},
                {QStringLiteral("edge"), QStringLiteral("left")}});
        suite.set(QStringLiteral("space.bar"),
            QVariantMap {{QStringLiteral("width"), 1999}, {QStringLiteral("edge"), "left"}});
        suite.synchronize();
    }
    ASSERT_TRUE(DistributedNotifications::post(QString::fromLatin1(OMRoom::barChanged)));
    test::spinEventLoop(1500ms);
    const auto shown = display.windows(pid);
    EXPECT_GE(shown.size(), 2u);
    for (const auto& [title, frame] : shown) {
        const bool onFirst
            = inside(frame, firstMonitor.left(), firstMonitor.right() + 1, firstMonitor);
        const bool onSecond
            = inside(frame, secondMonitor.left(), secondMonitor.right() + 1, secondMonitor);
        EXPECT_TRUE(onFirst || onSecond)
            << title.toStdString() << " at " << frame.x() << "," << frame.y() << " "
            << frame.width() << "x" << frame.height();
    }
}
