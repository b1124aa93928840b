#pragma once

#include "EditorFakes.h"

#include "editor/EditorWindowController.h"
#include "overlays/FlyingShot.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace ombrel::test {

// A whole editor window on fake readers and a fake library. Each test starts and ends with
// empty settings; the readers' gates open before the editor goes, so that no reading is left
// waiting at one. The toasts the editor shows are noted in `toasts`, a problem's with a "!".
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override { Defaults::standard().clear(); }
    void TearDown() override
    {
        reading->openAll();
        editor.reset();
        Defaults::standard().clear();
        // A picture still flying in (on the real clock) lands before the next test counts
        // flights; on a busy machine a test can end before its flight does.
        EXPECT_TRUE(test::waitUntil([] { return FlyingShot::flights().isEmpty(); }))
            << "a flight never landed";
    }

    // The editor's services over `readers` (the fake reading's when none), with the page
    // addresses off; a test sets more before it makes the editor.
    EditorWindowController::Services services(
        std::shared_ptr<const EditorReaders> readers = nullptr)
    {
        EditorWindowController::Services made;
        made.page = library.services(readers ? std::move(readers) : reading->readers());
        made.pageAddressIsOn = [] { return false; };
        made.toast = [this](const QString& text, bool problem, QWidget*) {
            toasts << text + (problem ? "!" : "");
        };
        return made;
    }

    std::shared_ptr<FakeReading> reading = std::make_shared<FakeReading>();
    FakeLibrary library;
    QStringList toasts;
    std::unique_ptr<EditorWindowController> editor;
};

} // namespace ombrel::test
