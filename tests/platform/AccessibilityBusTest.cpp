#include "platform/AccessibilityBus.h"
#include "support/FakeAccessibilityBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace ombrel;

namespace accessibilitybustest {

using State = AccessibilityBus::State;
using Object = test::FakeAccessibilityBus::Object;
using test::FakeAccessibilityBus;

Object object(const QString& role, std::set<State> states = {State::showing})
{
    Object made;
    made.role = role;
    made.states = std::move(states);
    return made;
}

TEST(AccessibilityBusSearch, TheActiveWindowWinsOverTheFirstShowingOne)
{
    FakeAccessibilityBus bus;
    const int app = bus.addApplication(7);
    bus.add(object("frame", {}), app); // minimised
    const int showing = bus.add(object("frame"), app);
    const AccessibilityBus::Limits limits;
    EXPECT_EQ(bus.activeWindow(FakeAccessibilityBus::nodeOf(app), limits),
        FakeAccessibilityBus::nodeOf(showing));

    const int active = bus.add(object("dialog", {State::showing, State::active}), app);
    EXPECT_EQ(bus.activeWindow(FakeAccessibilityBus::nodeOf(app), limits),
        FakeAccessibilityBus::nodeOf(active));

    const int hidden = bus.addApplication(8);
    bus.add(object("frame", {}), hidden);
    EXPECT_EQ(bus.activeWindow(FakeAccessibilityBus::nodeOf(hidden), limits), std::nullopt);
}

// A window in front with a toolbar and a form; the form's second field has the keyboard. A
// window behind has a focused control of its own, which is not the one the keyboard reaches.
class FocusedControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = bus.addApplication(7);
        const int back = bus.add(object("frame"), app);
        bus.add(object("entry", {State::showing, State::focused}), back);
        window = bus.add(object("frame", {State::showing, State::active}), app);
        const int toolbar = bus.add(object("tool bar"), window);
        bus.add(object("push button"), toolbar);
        const int form = bus.add(object("panel"), window);
        bus.add(object("entry"), form);
        field = bus.add(object("text", {State::showing, State::focused, State::editable}), form);
    }

    FakeAccessibilityBus bus;
    int app = 0;
    int window = 0;
    int field = 0;
};

TEST_F(FocusedControl, IsFoundInTheActiveWindowAndLeadsBackUpToIt)
{
    const AccessibilityBus::Limits limits;
    const auto focused = bus.focusedControl(FakeAccessibilityBus::nodeOf(app), limits);
    ASSERT_EQ(focused, FakeAccessibilityBus::nodeOf(field));
    EXPECT_EQ(bus.hasState(*focused, State::editable, limits), true);

    // Parents lead from the control to the window and the application, and stop there.
    std::optional<AccessibilityBus::Node> up = focused;
    int steps = 0;
    while (auto next = bus.parent(*up, limits)) {
        up = next;
        ++steps;
    }
    EXPECT_EQ(up, FakeAccessibilityBus::nodeOf(app));
    EXPECT_EQ(steps, 3);
}

TEST_F(FocusedControl, GivesNothingPastItsNodeCapOrItsDeadline)
{
    // The window, the toolbar and the form are looked at; the field comes sixth.
    EXPECT_EQ(bus.focusedControl(FakeAccessibilityBus::nodeOf(app), {}, 5), std::nullopt);
    EXPECT_EQ(bus.focusedControl(FakeAccessibilityBus::nodeOf(app), {}, 6),
        FakeAccessibilityBus::nodeOf(field));

    // An application that answers slowly: the search ends with the limits, not with the tree.
    // However slow the machine, once the deadline has passed it asks for no more than the two
    // reads (its state, its children) of the node it had already begun.
    bus.delay = std::chrono::milliseconds(40);
    AccessibilityBus::Limits limits;
    limits.deadline = AccessibilityBus::Clock::now() + std::chrono::milliseconds(100);
    EXPECT_EQ(bus.focusedControl(FakeAccessibilityBus::nodeOf(app), limits), std::nullopt);
    EXPECT_TRUE(limits.expired());
    EXPECT_LE(bus.lateReads(), 2);
}

} // namespace accessibilitybustest
