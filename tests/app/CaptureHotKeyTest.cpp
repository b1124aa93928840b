/*
 * Checks that the stored shortcut name decides which key combination is held, using a fake grabber
 * that records the last grab and lets a test press it. CaptureHotKey works through static
 * functions and a stored setting, so the fixture clears both around a test. start() hands over the
 * action and makes the first grab; after that a change of name takes effect at once, while before
 * it a name is merely stored.
 */
#include "app/CaptureHotKey.h"
#include "platform/Defaults.h"
#include "support/CaptureFakes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

class HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().remove(CaptureHotKey::settingKey);
        CaptureHotKey::resetForTesting();
    }
    void TearDown() override
    {
        CaptureHotKey::resetForTesting();
        Defaults::standard().remove(CaptureHotKey::settingKey);
    }
    // Built before SetUp and destroyed after TearDown, so both resets run while the grabber
    // exists.
    test::FakeHotKeyGrabber grabber;
};

} // namespace

TEST_F(HotKeyTest, EachChoiceGrabsItsKeysAndTheDefaultIsShiftCtrl2)
{
    struct Case {
        const char* name;
        quint32 keysym;
        quint32 modifiers;
    };
    // The names follow Mac keys: Command becomes Control, Option becomes Alt and Control becomes
    // Super.
    const Case cases[] = {
        {"Shift-Command-2", 0x32, HotKeyGrabber::Shift | HotKeyGrabber::Control},
        {"Option-Shift-S", 0x73, HotKeyGrabber::Shift | HotKeyGrabber::Alt},
        {"Control-Option-Space", 0x20, HotKeyGrabber::Super | HotKeyGrabber::Alt},
    };
    int presses = 0;
    CaptureHotKey::start([&] { ++presses; });
    EXPECT_EQ(CaptureHotKey::currentName(), QStringLiteral("Shift-Command-2"));
    EXPECT_TRUE(grabber.holding);
    EXPECT_EQ(grabber.keysym, 0x32u);
    for (const Case& c : cases) {
        CaptureHotKey::setCurrentName(QString::fromLatin1(c.name));
        EXPECT_TRUE(grabber.holding) << c.name;
        EXPECT_EQ(grabber.keysym, c.keysym) << c.name;
        EXPECT_EQ(grabber.modifiers, c.modifiers) << c.name;
        EXPECT_EQ(CaptureHotKey::status(), CaptureHotKey::Status::registered);
    }
    // The name was set three times since start(), yet one press counts once: grabbing again does
    // not add handlers.
    grabber.press();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(CaptureHotKey::displayName(QStringLiteral("Control-Option-Space")),
        QStringLiteral("Super+Alt+Space"));
}

TEST_F(HotKeyTest, OffAndUnknownNamesHoldNothingAndDoNotFallBack)
{
    int presses = 0;
    CaptureHotKey::start([&] { ++presses; });
    ASSERT_TRUE(grabber.holding);
    for (const char* name : {"Off", "Command-F5"}) {
        CaptureHotKey::setCurrentName(QString::fromLatin1(name));
        EXPECT_FALSE(grabber.holding) << name;
        EXPECT_EQ(CaptureHotKey::status(), CaptureHotKey::Status::none);
        grabber.press();
        EXPECT_EQ(presses, 0) << name;
        // Back to a known name, so that the next round has a held combination to let go of.
        CaptureHotKey::setCurrentName(QStringLiteral("Option-Shift-S"));
        ASSERT_TRUE(grabber.holding);
    }
}

TEST_F(HotKeyTest, BeforeStartNamesAreOnlyStoredAndAStartReplacesTheAction)
{
    CaptureHotKey::setCurrentName(QStringLiteral("Option-Shift-S"));
    CaptureHotKey::refresh();
    EXPECT_EQ(grabber.grabCount, 0);
    EXPECT_EQ(
        Defaults::standard().string(CaptureHotKey::settingKey), QStringLiteral("Option-Shift-S"));

    int first = 0;
    int second = 0;
    CaptureHotKey::start([&] { ++first; });
    CaptureHotKey::start([&] { ++second; });
    grabber.press();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1); // one handler, the latest action
}

TEST_F(HotKeyTest, ATakenCombinationIsReported)
{
    QStringList reported;
    CaptureHotKey::setOnTaken([&](const QString& name) { reported << name; });
    // Set ahead of start(), which makes the grab and reports the result before it returns.
    grabber.nextResult = HotKeyGrabber::Result::taken;
    CaptureHotKey::start([] {});
    EXPECT_EQ(CaptureHotKey::status(), CaptureHotKey::Status::taken);
    EXPECT_EQ(reported, QStringList {QStringLiteral("Shift-Command-2")});
    // The callback writes to a local list, so it is dropped before that list goes.
    CaptureHotKey::setOnTaken(nullptr);
}
