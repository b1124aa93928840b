/*
 * Works out read timeouts, searches another program's object tree for its window and focused
 * control, and picks which bus serves the calls. The focus search starts at the window that
 * activeWindow chooses, and both searches hand the same limits to each read, so one deadline
 * covers the whole walk.
 */
#include "platform/AccessibilityBus.h"

#include "platform/AtSpiBus.h"

#include <algorithm>
#include <atomic>
#include <deque>

namespace ombrel {

namespace accessibilitybus_detail {
std::atomic<AccessibilityBus*> g_override {nullptr};
} // namespace accessibilitybus_detail

std::chrono::milliseconds AccessibilityBus::Limits::wait() const
{
    if (deadline == Clock::time_point::max())
        return perCall;
    // Rounding up keeps the wait at 1 ms or more until the deadline is reached: 0.4 ms left gives
    // 1, not 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), perCall);
}

std::optional<AccessibilityBus::Node> AccessibilityBus::activeWindow(
    const Node& application, const Limits& limits)
{
    const auto windows = children(application, limits);
    if (!windows)
        return std::nullopt;
    // Each state gets its own pass, so an active window listed last still beats a showing one
    // listed first.
    for (const State state : {State::active, State::showing}) {
        for (const Node& window : *windows) {
            if (limits.expired())
                return std::nullopt;
            // A failed read counts as not having the state.
            if (hasState(window, state, limits).value_or(false))
                return window;
        }
    }
    return std::nullopt;
}

std::optional<AccessibilityBus::Node> AccessibilityBus::focusedControl(
    const Node& application, const Limits& limits, int maxNodes)
{
    const auto window = activeWindow(application, limits);
    if (!window)
        return std::nullopt;
    std::deque<Node> queue {*window};
    for (int visited = 0; !queue.empty() && visited < maxNodes && !limits.expired(); ++visited) {
        const Node node = queue.front();
        queue.pop_front();
        if (hasState(node, State::focused, limits).value_or(false))
            return node;
        // Children join the back, so nearer levels are visited first; a failed read skips only
        // this branch.
        if (auto below = children(node, limits))
            queue.insert(queue.end(), below->begin(), below->end());
    }
    return std::nullopt;
}

AccessibilityBus& AccessibilityBus::current()
{
    if (AccessibilityBus* bus = accessibilitybus_detail::g_override.load())
        return *bus;
    // Lives as long as the program; its connection may be used from any thread.
    static AtSpiBus* real = new AtSpiBus;
    return *real;
}

// References obtained earlier from current() still point to the former bus.
void AccessibilityBus::setCurrent(AccessibilityBus* bus)
{
    accessibilitybus_detail::g_override.store(bus);
}

} // namespace ombrel
