/*
 * Checks how a display name leads to a screen number and a compositor selection name, and how the
 * shared Compositor reports forced answers.
 */
#include "platform/Compositor.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(Compositor, SelectionOfTheDisplaysScreen)
{
    // Only a dot after the colon starts the screen number: host.example:0 gives 0,
    // host.example:0.3 gives 3.
    const struct {
        const char* display;
        int screen;
    } cases[] = {{":0", 0}, {":1.2", 2}, {"localhost:10.1", 1}, {"", 0}, {":3.x", 0},
        {"host.example:0", 0}, {"host.example:0.3", 3}};
    for (const auto& c : cases)
        EXPECT_EQ(Compositor::screenOf(c.display), c.screen) << c.display;
    EXPECT_EQ(Compositor::selectionName(1), "_NET_WM_CM_S1");
}

// Without an X display nothing composites; a forced answer is told once per change.
TEST(Compositor, ForcedAnswerIsToldOncePerChange)
{
    Compositor& compositor = Compositor::shared();
    EXPECT_FALSE(compositor.isRunning());
    std::vector<bool> changes;
    QObject watch;
    QObject::connect(&compositor, &Compositor::changed, &watch,
        [&](bool running) { changes.push_back(running); });
    compositor.override(true);
    compositor.override(true);
    EXPECT_TRUE(compositor.isRunning());
    compositor.override(false);
    // Dropping the forced false falls back to false, so no third signal comes.
    compositor.override(std::nullopt);
    EXPECT_FALSE(compositor.isRunning());
    EXPECT_EQ(changes, (std::vector<bool> {true, false}));
}
