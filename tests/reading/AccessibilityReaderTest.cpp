/*
 * Checks how an application's accessibility tree becomes a list of ScreenElement placed on a
 * screen picture: geometry, filtering, titles, walk order and limits. Each test builds a tree in a
 * fake bus, runs AccessibilityReader::elements over it, and compares the result or the fake's read
 * counters. The reader is given a process id, the screen rectangle and the picture size but no
 * bus, so the fake has to exist before the call.
 */
#include "reading/AccessibilityReader.h"
#include "support/FakeAccessibilityBus.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace ombrel;

namespace accessibilityreadertest {

using Kind = ScreenElement::Kind;
using Text = AccessibilityBus::Text;
using Object = test::FakeAccessibilityBus::Object;

constexpr qint32 appPID = 4242;

// The result always has a frame; a test that needs an object without one must reset it, because an
// empty QRectF still counts as a value.
Object object(const QString& role, QRectF frame, std::map<Text, QString> texts = {})
{
    Object made;
    made.role = role;
    made.frame = frame;
    made.texts = std::move(texts);
    return made;
}

class AccessibilityReaderTest : public ::testing::Test {
protected:
    // An application with one window covering the screen.
    void SetUp() override
    {
        const int app = bus.addApplication(appPID);
        window = bus.add(object(QStringLiteral("frame"), screen), app);
    }

    std::vector<ScreenElement> read(QSizeF imageSize = QSizeF(1440, 900))
    {
        return AccessibilityReader::elements({appPID, screen}, imageSize);
    }

    test::FakeAccessibilityBus bus;
    QRectF screen {0, 0, 1440, 900};
    int window = 0;
};

TEST_F(AccessibilityReaderTest, FramesBecomePicturePixelsOfTheCapturedScreen)
{
    struct Case {
        const char* what;
        QRectF screenFrame;
        QSizeF imageSize;
        QRectF frame;
        QRectF expected;
    };
    // The factor is picture size over screen size, 2880 / 1440 = 2, so x 100 becomes 200. On the
    // second screen the origin comes off first: 1500 - 1440 = 60. In the last case 1400 to 1480 is
    // cut at 1440, leaving 40.
    const Case cases[] = {
        {"two pixels per point", {0, 0, 1440, 900}, {2880, 1800}, {100, 50, 80, 20},
            {200, 100, 160, 40}},
        {"second screen", {1440, 0, 1920, 1080}, {1920, 1080}, {1500, 30, 80, 20},
            {60, 30, 80, 20}},
        {"cut to the captured screen", {0, 0, 1440, 900}, {1440, 900}, {1400, 880, 80, 40},
            {1400, 880, 40, 20}},
    };
    for (const Case& c : cases) {
        // The fixture's bus is alive as well and knows the same process id, but it holds no
        // button, so the Save expected below can come only from this fake.
        test::FakeAccessibilityBus own;
        const int app = own.addApplication(appPID);
        const int frame = own.add(object(QStringLiteral("frame"), c.screenFrame), app);
        own.add(object(QStringLiteral("push button"), c.frame, {{Text::name, "Save"}}), frame);
        const auto found = AccessibilityReader::elements({appPID, c.screenFrame}, c.imageSize);
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0], (ScreenElement {Kind::button, "Save", c.expected})) << c.what;
    }
}

TEST_F(AccessibilityReaderTest, KeepsOnlyElementsThatMeanSomethingOnThePicture)
{
    // A sliver 5 points wide is no element, but what lies inside it is still read.
    const int sliver = bus.add(object(QStringLiteral("panel"), {10, 10, 5, 400}), window);
    bus.add(object(QStringLiteral("link"), {10, 20, 40, 12}, {{Text::name, "Help"}}), sliver);
    bus.add(object(QStringLiteral("scroll pane"), {0, 0, 1440, 810}), window); // 90 %
    // This panel, 300 x 50, is left out while the grouping of 300 x 61 is kept as a section, so an
    // untitled container has to be large enough.
    bus.add(object(QStringLiteral("panel"), {0, 0, 300, 50}), window);
    bus.add(object(QStringLiteral("grouping"), {0, 100, 300, 61}), window);
    bus.add(object(QStringLiteral("label"), {0, 200, 100, 20}, {{Text::name, "  \n"}}), window);
    bus.add(object(QStringLiteral("push button"), {0, 300, 40, 20}), window);
    bus.add(object(QStringLiteral("filler"), {0, 400, 300, 200}), window);
    bus.add(
        object(QStringLiteral("image"), {0, 700, 60, 60}, {{Text::description, "Logo"}}), window);
    Object noFrame = object(QStringLiteral("push button"), {});
    noFrame.frame.reset();
    bus.add(noFrame, window);

    // The link comes first because the walk enters the dropped sliver before it goes on to the
    // siblings.
    const std::vector<ScreenElement> expected {
        {Kind::link, "Help", {10, 20, 40, 12}},
        {Kind::section, "", {0, 100, 300, 61}},
        {Kind::button, "", {0, 300, 40, 20}},
        {Kind::image, "Logo", {0, 700, 60, 60}},
    };
    EXPECT_EQ(read(), expected);
}

TEST_F(AccessibilityReaderTest, TitlesComeFromTheFirstTextThatIsNotBlankAndNeverFromATypedValue)
{
    const int label = bus.add(object(QStringLiteral("label"), {0, 0, 100, 20},
                                  {{Text::content, "Total"}, {Text::name, "Sum"}}),
        window);
    // The typed value is passed over and the name is blank, so the title falls through to the
    // placeholder.
    const int field = bus.add(
        object(QStringLiteral("entry"), {0, 40, 200, 24},
            {{Text::content, "hunter2"}, {Text::name, " "}, {Text::placeholder, "Password"}}),
        window);
    bus.add(object(QStringLiteral("push button"), {0, 80, 80, 24},
                {{Text::content, "ignored"}, {Text::help, "Sends it"}}),
        window);

    const auto found = read();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].title, "Total");
    EXPECT_EQ(found[1].title, "Password");
    EXPECT_EQ(found[2].title, "Sends it");
    // The title alone would not show whether the typed value had been fetched and then dropped;
    // the count proves it was never asked for.
    EXPECT_EQ(bus.textReads(field, Text::content), 0);
    EXPECT_EQ(bus.textReads(label, Text::name), 0);
}

TEST_F(AccessibilityReaderTest, WalksInPreOrderWithinItsDepthAndNodeLimits)
{
    // A chain of nested sections: the deepest read one sits at depth 39 below the window.
    int parent = window;
    std::vector<int> chain;
    for (int depth = 1; depth <= 41; ++depth) {
        // Each width encodes its depth, so the check below can tell which sections came back and
        // in what order: index 0 is 201 wide, index 38 is 239.
        parent = bus.add(object(QStringLiteral("panel"), {0, 0, 200.0 + depth, 100}), parent);
        chain.push_back(parent);
    }
    const auto found = read();
    ASSERT_EQ(found.size(), 39u);
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i].rect.width(), 201.0 + double(i));
    EXPECT_EQ(bus.roleReads(chain[38]), 1); // depth 39
    EXPECT_EQ(bus.roleReads(chain[39]), 0); // depth 40
    EXPECT_EQ(bus.roleReads(chain[40]), 0);

    // 4,100 buttons: only the first 4,000 objects visited (the window among them) are read.
    test::FakeAccessibilityBus wide;
    const int app = wide.addApplication(appPID);
    const int frame = wide.add(object(QStringLiteral("frame"), screen), app);
    for (int i = 0; i < 4100; ++i) {
        wide.add(object(QStringLiteral("push button"),
                     {double(i % 100) * 10, double(i / 100) * 10, 8, 8}),
            frame);
    }
    const auto many = AccessibilityReader::elements({appPID, screen}, {1440, 900});
    // 4,000 visits less the window leave 3,999 buttons. The last has index 3998, so column 98 and
    // row 39, which puts it at (980, 390).
    ASSERT_EQ(many.size(), 3999u);
    EXPECT_EQ(many.back().rect.topLeft(), QPointF(980, 390));
}

TEST_F(AccessibilityReaderTest, ReadsNothingWhileTheDesktopKeepsAccessibilityOff)
{
    bus.add(object(QStringLiteral("push button"), {0, 0, 80, 24}, {{Text::name, "Save"}}), window);
    bus.enabled = false;
    EXPECT_TRUE(read().empty());
    // An empty result is not enough: the tree must stay untouched, and the reader must not switch
    // accessibility on by itself.
    EXPECT_EQ(bus.reads(), 0);
    EXPECT_EQ(bus.enableCalls, 0);

    bus.enabled = true;
    EXPECT_TRUE(AccessibilityReader::elements({appPID + 1, screen}, {1440, 900}).empty());
}

TEST_F(AccessibilityReaderTest, ASlowApplicationEndsTheWalkAtItsTimeLimitWithWhatWasFound)
{
    for (int i = 0; i < 200; ++i) {
        bus.add(object(QStringLiteral("push button"),
                    {double(i % 20) * 50, double(i / 20) * 50, 40, 20},
                    {{Text::name, QString::number(i)}}),
            window);
    }
    bus.delay = std::chrono::milliseconds(60);
    QElapsedTimer clock;
    clock.start();
    const auto found = read();
    const qint64 took = clock.elapsed();
    // The lower bound shows that the time limit ended the walk, not a lack of objects; the upper
    // one allows 500 ms of overrun.
    EXPECT_GE(took, AccessibilityReader::walkMilliseconds);
    EXPECT_LT(took, AccessibilityReader::walkMilliseconds + 500);
    EXPECT_FALSE(found.empty());
    EXPECT_LT(found.size(), 200u);
    EXPECT_EQ(found.front().title, "0");
}

} // namespace accessibilityreadertest
