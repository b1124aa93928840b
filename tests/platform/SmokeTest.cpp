/*
 * Checks that the application object exists before any test needs it.
 */
#include <QApplication>
#include <gtest/gtest.h>

TEST(Smoke, ApplicationExists)
{
    EXPECT_NE(qApp, nullptr);
}
