#pragma once

namespace ombrel::test {

// Switches the test desktop's accessibility bus off again, so that later test programs of the
// session start with it off as a user's desktop does.
void switchDesktopAccessibilityOff();

} // namespace ombrel::test
