#pragma once

#include <gtest/gtest.h>

namespace ombrel::test {

// Switches the test desktop's accessibility bus off again, so that later test programs of the
// session start with it off as a user's desktop does.
void switchDesktopAccessibilityOff();

// A suite whose tests read other programs through the desktop's accessibility: before its first
// test the accessibility is switched on as the permission alert does once the user agrees, and
// after its last it is off again unless it was on before.
class DesktopAccessibilitySuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

private:
    static inline bool wasEnabled = false;
};

} // namespace ombrel::test
