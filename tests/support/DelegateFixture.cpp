/*
 * Puts the program's delegate under test with settings and shortcut state that no other test has
 * touched. The base fixture only cleans up; a test or derived fixture calls start() to make the
 * delegate and then launch() to run it. ProgramFixture does both itself, after preparing what
 * start-up reads.
 */
#include "support/DelegateFixture.h"

#include "app/CaptureHotKey.h"
#include "app/FloatingButtonPanel.h"
#include "library/CaptureStore.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"

#include <QWidget>
#include <QWindow>

namespace ombrel::test {

void DelegateFixture::SetUp()
{
    Defaults::standard().clear();
    CaptureHotKey::resetForTesting();
}

void DelegateFixture::TearDown()
{
    // The delegate goes first, so whatever its end still does to the shortcut or the settings is
    // covered by the two resets after it.
    delegate.reset();
    CaptureHotKey::resetForTesting();
    Defaults::standard().clear();
}

void DelegateFixture::start(std::optional<AppDelegate::Services> services)
{
    delegate = std::make_unique<AppDelegate>(services ? *services : recorded.services());
}

bool DelegateFixture::launch()
{
    delegate->applicationDidFinishLaunching();
    // Shown on the screen, not only to Qt: a click sent before the window is mapped lands on
    // whatever lies beneath, which on a busy machine is a while.
    if (!waitUntil(
            [this] {
                const QWidget* panel = delegate->buttonPanel();
                return panel && panel->isVisible() && panel->windowHandle()
                    && panel->windowHandle()->isExposed();
            },
            std::chrono::seconds(20)))
        return false;
    spinEventLoop(std::chrono::milliseconds(200));
    return true;
}

bool DelegateFixture::settle(std::chrono::milliseconds timeout)
{
    return waitUntil([this] { return !delegate->isCapturing(); }, timeout);
}

void ProgramFixture::SetUp()
{
    DelegateFixture::SetUp();
    ASSERT_TRUE(folder.isValid());
    // These settings must follow the base SetUp, which clears them, and come before start(), so
    // that the delegate finds them at launch.
    Defaults::standard().set(QStringLiteral("welcomeShown"), true);
    CaptureStore::setFolder(folder.filePath(QStringLiteral("library")));
    start(AppDelegate::Services::standard());
    ASSERT_TRUE(launch()) << "the floating buttons never showed";
}

void ProgramFixture::TearDown()
{
    // The library folder is put back only after the delegate that uses it is gone.
    DelegateFixture::TearDown();
    CaptureStore::setFolder(QString());
}

} // namespace ombrel::test
