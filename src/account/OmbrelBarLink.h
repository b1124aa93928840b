#pragma once

#include <QDateTime>
#include <QPointF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace ombrel {

class Defaults;
struct Notice;

// This application's side of the link to the maker's companion bar app ("Ombrel Bar"). The
// companion can host the floating camera button in its bar (docking), shows what this
// application is doing and shares the signed-in account. The two meet only in the shared suite
// "com.ombrel.shared" and through notices on the session bus; nothing is sent directly.
//
// The link also keeps the one-use states of the browser sign-in, because the sign-in's return
// link is verified here. Main thread only.
class OmbrelBarLink {
public:
    // This application's short name in the family: the end of every per-app key and the object
    // of every notice it posts.
    static inline const QString appID = QStringLiteral("capture");
    // The companion's application identifier, and the well-known name it owns on the session
    // bus: only the connection owning that name speaks for the companion.
    static inline const QString companionID = QStringLiteral("com.ombrel.bar");

    static inline const QString hidesButtonsKey = QStringLiteral("bar.hidesButtons");
    static inline const QString dockKey = QStringLiteral("dock.capture");
    static inline const QString accountKey = QStringLiteral("account.capture");
    static inline const QString statusKey = QStringLiteral("status.capture");
    static inline const QString barOnKey = QStringLiteral("bar.on");
    static inline const QString dockChanged = QStringLiteral("com.ombrel.bar.dockChanged");
    static inline const QString statusChanged = QStringLiteral("com.ombrel.status.changed");
    static inline const QString barChanged = QStringLiteral("com.ombrel.bar.changed");

    // How long a sign-in state stays valid.
    static constexpr double stateLifetime = 600;
    // How close to the bar's screen edge a dropped button docks.
    static constexpr double dockReach = 40;

    // The application's activity as the companion shows it. `saving` is ours: the companion
    // knows six states, and a save shows there as "working".
    enum class State { idle, working, syncing, watching, recording, attention, saving };
    static QString rawValue(State state);
    static std::optional<State> stateFromRawValue(const QString& raw);

    // Writes this application's activity for the companion and tells it (the whole record is
    // replaced; a progress is clamped to 0 ... 1).
    static void report(State state, const std::optional<QString>& text = std::nullopt,
        std::optional<double> progress = std::nullopt);
    // Calls `onChange` now and whenever the companion's docking changes: whether the companion
    // hides the floating buttons, and an optional drop point (screen space). Called once.
    static void start(std::function<void(bool hidesButtons, std::optional<QPointF> drop)> onChange);
    static bool shouldHideFloatingButton();
    // Whether a button dropped at this point (screen space) lands in the companion's bar. The
    // bar stands at the right edge of the first screen only, so the point must lie on that
    // screen within `dockReach` of its right edge.
    static bool shouldDock(QPointF droppedAt);
    static void dock();

    // A fresh one-use state of 32 URL-safe characters, valid for `stateLifetime` seconds.
    static QString newSignInState();
    // Whether the return link's first "state" names a live state; that state is spent.
    static bool accepts(const QUrl& url);
    static bool isQuiet(const QUrl& url);
    static void signedIn(const QString& email);
    static void signedOut();

    // Whether a notice from the session bus was sent by the companion: its sender owns the
    // companion's bus name. Notices from anyone else are ignored.
    static bool isFromCompanion(const Notice& notice);

    // Outside effects, settable before first use (tests).
    static std::function<Defaults*()> suite; // null: no suite
    static std::function<bool()> companionRunning;
    static std::function<QString()> companionBusOwner; // unique name owning `companionID`
    static std::function<QDateTime()> clock;
    // Forgets every issued state (tests).
    static void forgetStates();
};

} // namespace ombrel
