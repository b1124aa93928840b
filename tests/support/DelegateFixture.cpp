#include "support/DelegateFixture.h"

#include "app/CaptureHotKey.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"

namespace ombrel::test {

void DelegateFixture::SetUp()
{
    Defaults::standard().clear();
    CaptureHotKey::resetForTesting();
}

void DelegateFixture::TearDown()
{
    delegate.reset();
    CaptureHotKey::resetForTesting();
    Defaults::standard().clear();
}

void DelegateFixture::start(std::optional<AppDelegate::Services> services)
{
    delegate = std::make_unique<AppDelegate>(services ? *services : recorded.services());
}

bool DelegateFixture::settle(std::chrono::milliseconds timeout)
{
    return waitUntil([this] { return !delegate->isCapturing(); }, timeout);
}

} // namespace ombrel::test
