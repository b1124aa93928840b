#pragma once

#include "app/AppDelegate.h"
#include "support/CaptureFakes.h"

#include <QTemporaryDir>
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
    // Runs the delegate's start-up and waits until its floating buttons show, then a moment for
    // them to settle; false when they never show.
    bool launch();
    // Waits until no capture runs; false when one still does after `timeout`.
    bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    RecordedServices recorded;
    std::unique_ptr<AppDelegate> delegate;
};

// The program as main() starts it, in this process: the delegate on the program's own services,
// launched, for a user who has seen the welcome, with its library in a folder of the test's.
class ProgramFixture : public DelegateFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir folder;
};

} // namespace ombrel::test
