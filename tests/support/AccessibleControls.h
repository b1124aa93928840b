#pragma once

#include "platform/AccessibilityBus.h"

#include <QRectF>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace ombrel::test {

// The frame on the screen of a program's accessible object named `name`, found as a screen
// reader finds it: breadth first through its windows, the first one shown whose frame `wanted`
// accepts (any, without it). Waits, a bounded time, for one to show; the bus is read off this
// thread while this one keeps handling events.
std::optional<QRectF> shownControl(AccessibilityBus& bus, qint64 pid, const QString& name,
    const std::function<bool(const QRectF&)>& wanted = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace ombrel::test
