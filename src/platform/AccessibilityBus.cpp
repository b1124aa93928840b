#include "platform/AccessibilityBus.h"

#include "platform/AtSpiBus.h"

#include <algorithm>
#include <atomic>

namespace ombrel {

namespace accessibilitybus_detail {
std::atomic<AccessibilityBus*> g_override {nullptr};
} // namespace accessibilitybus_detail

std::chrono::milliseconds AccessibilityBus::Limits::wait() const
{
    if (deadline == Clock::time_point::max())
        return perCall;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), perCall);
}

AccessibilityBus& AccessibilityBus::current()
{
    if (AccessibilityBus* bus = accessibilitybus_detail::g_override.load())
        return *bus;
    // Lives as long as the program; its connection may be used from any thread.
    static AtSpiBus* real = new AtSpiBus;
    return *real;
}

void AccessibilityBus::setCurrent(AccessibilityBus* bus)
{
    accessibilitybus_detail::g_override.store(bus);
}

} // namespace ombrel
