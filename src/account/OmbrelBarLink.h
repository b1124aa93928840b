#pragma once

#include <QPointF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace ombrel {

// The link to the companion bar app. Not available yet: the companion is never seen, so the
// floating buttons always show.
class OmbrelBarLink {
public:
    enum class State { idle, recording, saving, working };

    // Writes this application's status for the companion.
    static void report(State state, const std::optional<QString>& text = std::nullopt,
        std::optional<double> progress = std::nullopt);
    // Calls `onChange` now and whenever the companion's docking changes: whether the companion
    // hides the floating buttons, and an optional drop point.
    static void start(std::function<void(bool hidesButtons, std::optional<QPointF> drop)> onChange);
    static bool shouldHideFloatingButton();
    static bool isQuiet(const QUrl& url);
    static bool shouldDock(QPointF droppedAt);
    static void dock();
};

} // namespace ombrel
