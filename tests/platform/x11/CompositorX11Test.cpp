/*
 * Starts and stops a compositing manager and checks that Compositor's changed signal reports both,
 * in that order. One that already runs would hide the change, so the test is then skipped.
 */
#include "platform/Compositor.h"

#include "support/X11TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrel;

// The application learns of a compositing manager that starts and stops on its display.
TEST(CompositorX11, SeesAManagerStartAndStop)
{
    if (Compositor::shared().isRunning())
        GTEST_SKIP() << "a compositing manager this test did not start runs on the display";
    std::vector<bool> changes;
    // Declared after `changes` and so destroyed before it, which ends the connection while the
    // vector still exists.
    QObject watch;
    QObject::connect(&Compositor::shared(), &Compositor::changed, &watch,
        [&](bool running) { changes.push_back(running); });
    test::x11::CompositingManager manager;
    ASSERT_TRUE(manager.start()) << "picom did not start (scripts/setup installs it)";
    ASSERT_TRUE(manager.stop());
    EXPECT_EQ(changes, (std::vector<bool> {true, false}));
}
