/*
 * Walks a program's tree on the accessibility bus, either to find the frame of one named object or
 * to list the controls without a name. Both walks go breadth first over a growing queue, bounded
 * by a cap on objects and a deadline. They run on a worker thread while the caller sits in
 * waitUntil, and they hold the bus by reference, so it has to outlive the walk. The search for a
 * frame is repeated until one turns up or the time is out; the list is made in a single walk.
 */
#include "support/AccessibleControls.h"

#include "support/TestSupport.h"

#include <QFuture>
#include <QtConcurrent>

#include <vector>

namespace ombrel::test {

namespace accessiblecontrols_detail {

// Calls `wanted` on the worker thread, so it must not touch widgets. A match whose frame is
// unreadable, empty or refused does not end the search: its children are queued like those of
// other objects.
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
        // A copy, because the insert below can reallocate the queue and leave a reference
        // dangling.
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

// The roles of the controls a person acts on, as the bus names them.
bool isControl(const QString& role)
{
    static const QStringList controls = {QStringLiteral("push button"),
        QStringLiteral("toggle button"), QStringLiteral("check box"),
        QStringLiteral("radio button"), QStringLiteral("menu item"),
        QStringLiteral("check menu item"), QStringLiteral("radio menu item"),
        QStringLiteral("push button menu"), QStringLiteral("combo box"),
        QStringLiteral("spin button"), QStringLiteral("slider"), QStringLiteral("link")};
    return controls.contains(role);
}

QStringList nameless(AccessibilityBus& bus, qint64 pid)
{
    using namespace std::chrono_literals;
    AccessibilityBus::Limits limits;
    limits.perCall = 3000ms; // a busy machine answers slowly
    limits.deadline = AccessibilityBus::Clock::now() + 50s;
    QStringList found;
    const auto application = bus.application(pid, limits);
    if (!application)
        return {QStringLiteral("the program is not on the accessibility bus")};
    struct Item {
        AccessibilityBus::Node node;
        QString path; // the names of the objects it lies in
    };
    std::vector<Item> queue {{*application, QString()}};
    for (size_t next = 0; next < queue.size() && next < 20000 && !limits.expired(); ++next) {
        const Item item = queue[next];
        // Hidden objects are not read out: only what shows counts.
        if (next > 0 && bus.hasState(item.node, AccessibilityBus::State::showing, limits) == false)
            continue;
        // A name that cannot be read counts as empty, so the control is reported; an unreadable
        // role matches no control and is not.
        const QString name
            = bus.text(item.node, AccessibilityBus::Text::name, limits).value_or(QString());
        const QString role = bus.role(item.node, limits).value_or(QString());
        if (isControl(role) && name.trimmed().isEmpty())
            found << role + QStringLiteral(" in ") + item.path;
        // The path handed to the children. Under an unnamed panel in window Main of program App, a
        // button is reported as "push button in /App/Main/[panel]".
        const QString here = item.path
            + (name.isEmpty() ? QStringLiteral("/[") + role + QLatin1Char(']')
                              : QStringLiteral("/") + name.left(40));
        if (const auto children = bus.children(item.node, limits))
            for (const AccessibilityBus::Node& child : *children)
                queue.push_back({child, here});
    }
    if (limits.expired())
        found << QStringLiteral("the walk ran out of time");
    return found;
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
            // Longer than the walk's own 20 seconds. The result is taken only once finished, since
            // result() would block this thread until then.
            waitUntil([&] { return found.isFinished(); }, 30s);
            frame = found.isFinished() ? found.result() : std::nullopt;
            return frame.has_value();
        },
        timeout);
    return frame;
}

} // namespace ombrel::test

namespace ombrel::test {

QStringList namelessControls(AccessibilityBus& bus, qint64 pid, std::chrono::milliseconds timeout)
{
    QFuture<QStringList> found
        = QtConcurrent::run([&bus, pid] { return accessiblecontrols_detail::nameless(bus, pid); });
    // Running out of time gives an entry, because an empty list would mean that every control has
    // a name. The default 60 seconds outlast the walk's 50.
    if (!waitUntil([&] { return found.isFinished(); }, timeout))
        return {QStringLiteral("the walk did not end in time")};
    return found.result();
}

} // namespace ombrel::test
