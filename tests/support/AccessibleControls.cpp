#include "support/AccessibleControls.h"

#include "support/TestSupport.h"

#include <QFuture>
#include <QtConcurrent>

#include <vector>

namespace ombrel::test {

namespace accessiblecontrols_detail {

std::optional<QRectF> accessibleFrame(AccessibilityBus& bus, qint64 pid, const QString& name,
    const std::function<bool(const QRectF&)>& wanted)
{
    using namespace std::chrono_literals;
    AccessibilityBus::Limits limits;
    limits.perCall = 1000ms;
    limits.deadline = AccessibilityBus::Clock::now() + 20s;
    const auto application = bus.application(pid, limits);
    if (!application)
        return std::nullopt;
    std::vector<AccessibilityBus::Node> queue {*application};
    for (size_t next = 0; next < queue.size() && next < 4000 && !limits.expired(); ++next) {
        const AccessibilityBus::Node node = queue[next];
        if (bus.text(node, AccessibilityBus::Text::name, limits) == name) {
            const auto frame = bus.frame(node, limits);
            if (frame && !frame->isEmpty() && (!wanted || wanted(*frame)))
                return frame;
        }
        if (const auto children = bus.children(node, limits))
            queue.insert(queue.end(), children->begin(), children->end());
    }
    return std::nullopt;
}

} // namespace accessiblecontrols_detail

std::optional<QRectF> shownControl(AccessibilityBus& bus, qint64 pid, const QString& name,
    const std::function<bool(const QRectF&)>& wanted, std::chrono::milliseconds timeout)
{
    using namespace std::chrono_literals;
    std::optional<QRectF> frame;
    waitUntil(
        [&] {
            QFuture<std::optional<QRectF>> found = QtConcurrent::run([&bus, pid, name, wanted] {
                return accessiblecontrols_detail::accessibleFrame(bus, pid, name, wanted);
            });
            waitUntil([&] { return found.isFinished(); }, 30s);
            frame = found.isFinished() ? found.result() : std::nullopt;
            return frame.has_value();
        },
        timeout);
    return frame;
}

} // namespace ombrel::test
