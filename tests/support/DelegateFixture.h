#pragma once

#include "app/AppDelegate.h"
#include "support/CaptureFakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace ombrel::test {

// A delegate on recorded services, for tests that drive the program's own path: each test
// starts and ends with empty settings and no capture shortcut held. A test that wants other
// settings or services sets them up before calling start() from its own SetUp.
class DelegateFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the delegate with `services` (the recorded ones when empty).
    void start(std::optional<AppDelegate::Services> services = std::nullopt);
    // Waits until no capture runs; false when one still does after `timeout`.
    bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    RecordedServices recorded;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace ombrel::test
