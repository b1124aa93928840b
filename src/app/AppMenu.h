#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenuBar;

namespace ombrel {

// The main menu: an application menu with Settings and Quit and an Edit menu whose commands go
// to the focused text field. Where the desktop shows a global menu bar it appears there; its
// keys (Ctrl+, Ctrl+Q and Ctrl+W) work in every window of the application either way, and
// text fields keep their own editing keys.
class AppMenu : public QObject {
    Q_OBJECT
public:
    enum class Action { settings, quit, undo, redo, cut, copy, paste, selectAll, closeWindow };
    struct Item {
        QString menu; // "Ombrel Capture" or "Edit"
        QString title; // empty for a separator
        Action action = Action::settings;
        QKeySequence key;
        bool operator==(const Item&) const = default;
    };
    static std::vector<Item> items();

    AppMenu(
        std::function<void()> showSettings, std::function<void()> quit, QObject* parent = nullptr);
    ~AppMenu() override;

    // Made on first use. A menu bar asks the style for its icons, and Qt loads every picture
    // format's plug-in to read them, so start-up makes it once the first window has been drawn.
    QMenuBar* menuBar();
    // Carries out an item: Edit commands go to the focused widget when it has that command.
    void perform(Action action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_showSettings;
    std::function<void()> m_quit;
    std::unique_ptr<QMenuBar> m_menuBar;
};

} // namespace ombrel
