#include "library/CaptureStore.h"
#include "platform/Defaults.h"
#include "reading/AccessibilityReader.h"
#include "reading/PageAddress.h"
#include "support/CaptureFakes.h"
#include "support/FakeAccessibilityBus.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <gtest/gtest.h>

#include <optional>

using namespace ombrel;

namespace pageaddresstest {

using Text = AccessibilityBus::Text;
using Object = test::FakeAccessibilityBus::Object;

TEST(CleanAddress, KeepsOnlyAbsoluteWebAddresses)
{
    struct Case {
        const char* text;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"  example.com/docs/start \n", "https://example.com/docs/start"},
        {"example.com/docs#intro", "https://example.com/docs"},
        {"example.com/app#/settings/profile", "https://example.com/app#/settings/profile"},
        {"localhost:8080/admin", "https://localhost:8080/admin"},
        {"http://example.org/a?b=c", "http://example.org/a?b=c"},
        {"HTTPS://Example.com/Path", "https://example.com/Path"},
        {"https://user:secret@example.com/private", "https://example.com/private"},
        {"user@example.com/inbox", "https://example.com/inbox"},
        {"localhost", std::nullopt},
        {"localhost/admin", std::nullopt},
        {"intranet/page", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"example.com/two words", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"about:blank", std::nullopt},
        {"javascript://example.com/%0Aalert(1)", std::nullopt},
        {".example.com/page", std::nullopt},
        {"https:///path-only", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccessibilityReader::cleanAddress(c.text), c.expected) << c.text;
}

TEST(CleanAddress, IsOwnMatchesTheHostAndItsSubdomains)
{
    const QSet<QString> hosts {"slack.com", "slack-edge.com"};
    struct Case {
        const char* address;
        bool own;
    };
    const Case cases[] = {
        {"https://app.slack.com/client/T1", true},
        {"https://SLACK.COM/", true},
        {"https://a.slack-edge.com/img", true},
        {"https://notslack.com/", false},
        {"https://slack.com.example.com/", false},
        {"https://example.com/?next=slack.com", false},
        {"not an address", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccessibilityReader::isOwn(c.address, hosts), c.own) << c.address;
}

// A desktop of windows (listed front to back here) and the programs behind them on the bus.
class PageAddressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().remove(PageAddress::key);
        ScreenSource::setCurrent(&screens);
    }
    void TearDown() override
    {
        ScreenSource::setCurrent(nullptr);
        Defaults::standard().remove(PageAddress::key);
    }

    // Puts a window of `appClass` in front of the ones added so far.
    void addWindow(qint64 pid, const QString& appClass, QRect frame)
    {
        ScreenSource::Window window;
        window.windowID = quint32(screens.windows.size() + 1);
        window.ownerPID = pid;
        window.appClass = appClass;
        window.frame = frame;
        window.onScreen = true;
        screens.windows.push_back(window);
    }

    // A browser program with one window at `frame` whose address field shows `field` and whose
    // web area, when given, has the address `page`.
    int addBrowserPage(qint64 pid, QRectF frame, const QString& field,
        const std::optional<QString>& page = std::nullopt)
    {
        int app = bus.applications.count(pid) ? bus.applications[pid] : bus.addApplication(pid);
        Object window;
        window.role = "frame";
        window.frame = frame;
        window.states.insert(AccessibilityBus::State::active);
        const int w = bus.add(window, app);
        Object bar;
        bar.role = "tool bar";
        const int toolbar = bus.add(bar, w);
        Object address;
        address.role = "entry";
        address.texts = {{Text::name, "Address and search bar"}, {Text::content, field}};
        bus.add(address, toolbar);
        if (page) {
            Object web;
            web.role = "document web";
            web.texts = {{Text::documentAddress, *page}};
            bus.add(web, w);
        }
        return w;
    }

    test::FakeScreenSource screens;
    test::FakeAccessibilityBus bus;
    const QRectF screen {0, 0, 1920, 1080};
};

TEST_F(PageAddressTest, FrontBrowserIsOnlyTheWindowInFront)
{
    addWindow(100, "firefox", {0, 0, 1920, 1080});
    EXPECT_EQ(AccessibilityReader::frontBrowser(screen), 100);
    EXPECT_EQ(AccessibilityReader::browserProcess({100, screen}), 100);

    // A chat window in front: the browser behind it is not looked at.
    addWindow(200, "discord", {100, 100, 1200, 800});
    EXPECT_EQ(AccessibilityReader::frontBrowser(screen), std::nullopt);
    EXPECT_EQ(AccessibilityReader::browserProcess({200, screen}), std::nullopt);

    // Small windows and our own are passed over.
    addWindow(300, "Tooltip", {0, 0, 200, 400});
    addWindow(QCoreApplication::applicationPid(), "ombrel-capture", {0, 0, 1920, 1080});
    EXPECT_EQ(AccessibilityReader::frontBrowser(screen), std::nullopt);
    EXPECT_EQ(AccessibilityReader::frontBrowser({1300, 950, 600, 100}), 100);
}

TEST_F(PageAddressTest, ListsTheAddressesOfTheBrowserWindowsTheCaptureShows)
{
    // Two windows of one browser showing the same page, a hidden one behind the front one, and
    // another browser's window beside them.
    addBrowserPage(100, {0, 0, 800, 600}, "example.com/hidden");
    addWindow(100, "chromium", {0, 0, 800, 600});
    addBrowserPage(300, {960, 0, 960, 1080}, "news.example.org/today");
    addWindow(300, "firefox-esr", {960, 0, 960, 1080});
    addBrowserPage(100, {0, 0, 960, 1080}, "example.com/docs#intro");
    addWindow(100, "chromium", {0, 0, 960, 1080});
    addBrowserPage(100, {0, 540, 960, 540}, "https://example.com/docs");
    addWindow(100, "chromium", {0, 540, 960, 540});

    EXPECT_EQ(AccessibilityReader::pageAddresses({100, screen}),
        QStringList({"https://example.com/docs", "https://news.example.org/today"}));

    PageAddress::setOn(false);
    const int before = bus.reads();
    EXPECT_TRUE(AccessibilityReader::pageAddresses({100, screen}).isEmpty());
    EXPECT_EQ(AccessibilityReader::pageAddress(100, QRectF(0, 0, 960, 1080)), std::nullopt);
    EXPECT_EQ(bus.reads(), before);
}

TEST_F(PageAddressTest, ReadsTheWindowWhoseFrameMatchesAndPrefersItsWebArea)
{
    addBrowserPage(100, {0, 0, 960, 1080}, "example.com/typed", "https://example.com/loaded#top");
    addWindow(100, "google-chrome", {0, 0, 960, 1080});

    EXPECT_EQ(AccessibilityReader::pageAddress(100, QRectF(5, 5, 955, 1075)),
        "https://example.com/loaded");
    EXPECT_EQ(AccessibilityReader::pageAddress(100, QRectF(6, 0, 960, 1080)), std::nullopt);
    EXPECT_EQ(AccessibilityReader::pageAddress(100), "https://example.com/loaded");

    // A program that is no browser is not read at all.
    addBrowserPage(500, {0, 0, 960, 1080}, "example.com/notes");
    addWindow(500, "gedit", {0, 0, 960, 1080});
    const int before = bus.reads();
    EXPECT_EQ(AccessibilityReader::pageAddress(500), std::nullopt);
    EXPECT_EQ(bus.reads(), before);
}

TEST_F(PageAddressTest, BuiltInBrowserSkipsItsOwnPages)
{
    const int window = addBrowserPage(700, {0, 0, 1200, 900}, "https://app.slack.com/client/T42");
    addWindow(700, "Slack", {0, 0, 1200, 900});
    Object web;
    web.role = "document web";
    web.texts = {{Text::documentAddress, "https://docs.example.com/guide#setup"}};
    bus.add(web, window);

    EXPECT_EQ(AccessibilityReader::pageAddress(700), "https://docs.example.com/guide");
}

TEST_F(PageAddressTest, AskedAddressReadsTheBrowsersFocusedWindow)
{
    addBrowserPage(100, {0, 0, 960, 1080}, "example.com/asked");
    addWindow(100, "chromium", {0, 0, 960, 1080});

    const std::optional<QString> answer = QCoro::waitFor(AccessibilityReader::askedAddress(100));
    EXPECT_EQ(answer, "https://example.com/asked");
}

TEST_F(PageAddressTest, IsStoredInverted)
{
    Defaults::standard().remove(PageAddress::key);
    EXPECT_TRUE(PageAddress::isOn());
    PageAddress::setOn(false);
    EXPECT_TRUE(Defaults::standard().boolValue(PageAddress::key, false));
    EXPECT_FALSE(PageAddress::isOn());
    PageAddress::setOn(true);
    EXPECT_TRUE(PageAddress::isOn());
}

} // namespace pageaddresstest
