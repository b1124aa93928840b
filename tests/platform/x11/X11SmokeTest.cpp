/*
 * Checks that Qt runs on its xcb platform plugin here.
 */
#include <QGuiApplication>
#include <gtest/gtest.h>

TEST(X11Smoke, RunsOnXcb)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
}
