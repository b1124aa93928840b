/*
 * Checks how WindowPolicy turns a level and three switches into Qt window flags, and how it stacks
 * windows. Options go in through apply and are compared with the widget's flags and with what
 * WindowPolicy::options reads back. Later tests change a window already on screen and follow
 * stackingOrder while windows are shown, raised and destroyed.
 */
#include "platform/WindowPolicy.h"

#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <memory>

using namespace ombrel;

TEST(WindowPolicy, OptionsBecomeWindowFlags)
{
    struct Case {
        WindowPolicy::Options options;
        // The flags expected after apply. The popUp row stays on top yet may still take the focus,
        // so the two are checked apart.
        bool onTop, noFocus, transparent;
    };
    const Case cases[] = {
        {{WindowPolicy::normal, false, false, false}, false, false, false},
        {{WindowPolicy::floating, true, true, false}, true, true, false},
        {{WindowPolicy::popUp, true, false, false}, true, false, false},
        {{WindowPolicy::overlay, true, true, true}, true, true, true},
    };
    for (const Case& c : cases) {
        // Starts with a type and a hint of its own, so that an apply which replaced all the flags
        // would be noticed.
        QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        WindowPolicy::apply(&window, c.options);
        const Qt::WindowFlags flags = window.windowFlags();
        SCOPED_TRACE(c.options.level);
        EXPECT_EQ(flags.testFlag(Qt::WindowStaysOnTopHint), c.onTop);
        EXPECT_EQ(flags.testFlag(Qt::WindowDoesNotAcceptFocus), c.noFocus);
        EXPECT_EQ(flags.testFlag(Qt::WindowTransparentForInput), c.transparent);
        EXPECT_EQ(window.testAttribute(Qt::WA_ShowWithoutActivating), c.options.nonActivating);
        // The caller's own type and hints stay.
        EXPECT_EQ(window.windowType(), Qt::Tool);
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(WindowPolicy::options(&window), c.options);
    }
}

TEST(WindowPolicy, ChangesOnAVisibleWindowKeepItShown)
{
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    WindowPolicy::apply(&window, {WindowPolicy::floating, true, true, false});
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
    WindowPolicy::setClickThrough(&window, true);
    WindowPolicy::setLevel(&window, WindowPolicy::overlay);
    // In Qt, changing the flags of a shown widget hides it, so both setters must leave it visible
    // again.
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowTransparentForInput));
    // The widget and its native window each hold flags; the native ones decide what happens on
    // screen, so they're checked as well.
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(WindowPolicy::options(&window).level, WindowPolicy::overlay);
    WindowPolicy::setClickThrough(&window, false);
    EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window.isVisible());
}

TEST(WindowPolicy, StackingFollowsLevelsThenRaiseOrder)
{
    auto make = [](int level) {
        auto window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        WindowPolicy::apply(window.get(), {level, false, true, false});
        return window;
    };
    auto tip = make(WindowPolicy::overlay);
    auto prompt = make(WindowPolicy::popUp);
    auto panel = make(WindowPolicy::floating);
    auto buttons = make(WindowPolicy::floating);
    // Never shown, so it must not turn up in any order below.
    auto hidden = make(WindowPolicy::popUp);
    // Only these windows count: a window another test left open may be in the order too.
    auto order = [&] {
        QList<QWidget*> ours;
        for (QWidget* window : WindowPolicy::stackingOrder()) {
            if (window == tip.get() || window == prompt.get() || window == panel.get()
                || window == buttons.get() || window == hidden.get())
                ours.append(window);
        }
        return ours;
    };
    // Shown highest first: the order must still put higher levels above.
    for (QWidget* window : {tip.get(), prompt.get(), panel.get(), buttons.get()})
        window->show();
    // The list runs from bottom to top. Panel and buttons share a level, and panel lies lower
    // because it was shown first.
    EXPECT_EQ(order(), (QList<QWidget*> {panel.get(), buttons.get(), prompt.get(), tip.get()}));
    // Raising works within a level: panel passes buttons but stays below prompt.
    WindowPolicy::raise(panel.get());
    EXPECT_EQ(order(), (QList<QWidget*> {buttons.get(), panel.get(), prompt.get(), tip.get()}));
    tip.reset(); // a destroyed window simply leaves the order
    EXPECT_EQ(order(), (QList<QWidget*> {buttons.get(), panel.get(), prompt.get()}));
}
