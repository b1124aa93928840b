#pragma once

#include "platform/AccessibilityBus.h"

#include <QRectF>
#include <QString>
#include <QStringList>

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

// The controls a person acts on (buttons, check boxes, menu items and their kin) that show
// now in the windows of the program with process id `pid` and carry no name: each as its role
// and the names of the objects it lies in, read as a screen reader reads them (the bus is read
// off this thread while this one keeps handling events). Empty when every one has a name.
QStringList namelessControls(AccessibilityBus& bus, qint64 pid,
    std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace ombrel::test
