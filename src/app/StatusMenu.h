#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace ombrel {

// The application's command centre: the status item's menu, also the context menu of the
// floating buttons. It is rebuilt from scratch whenever something it shows changes, so it
// always shows the state of its last rebuild.
class StatusMenu {
public:
    enum class Command {
        none,
        capture,
        scrollCapture,
        record,
        pasteImage,
        openFiles,
        addFromPhone,
        recent,
        settings,
        toggleFloatingButtons,
        help,
        showMeAround,
        whatsNew,
        checkForUpdates,
        contact,
        account,
        signOut,
        signIn,
        quit,
    };

    // One row; a separator has no title.
    struct Item {
        QString title;
        Command command = Command::none;
        bool enabled = true;
        bool separator = false;
        QKeySequence key;
        bool operator==(const Item&) const = default;
    };

    // What the menu shows, read at each rebuild.
    struct State {
        bool recording = false;
        bool buttonsHidden = false;
        std::optional<QString> email; // signed in when set
    };

    static std::vector<Item> items(const State& state);
    // Empties `menu` and fills it anew; choosing an item runs `run` with its command.
    static void fill(QMenu* menu, const State& state, std::function<void(Command)> run);
    // The status item's icon: the application's logo, or the red record symbol while recording.
    static QIcon icon(bool recording);
    // Sets the status item's icon for the state; nothing without an item.
    static void refreshIcon(QSystemTrayIcon* item, bool recording);
    // The symbol of the status item's state (the idle one stands for the logo on this desktop).
    static QString iconSymbol(bool recording);

    // Where "Contact Us…" leads.
    static QString contactAddress();
    static inline const QString name = QStringLiteral("Ombrel Capture");
};

} // namespace ombrel
