#pragma once

#include "settings/EditorShortcut.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace ombrel {

class ActionButton;
class KeyCap;

// The editor's keyboard: one application-wide key-down watcher that, while the editor is open,
// turns single keys into the editor's commands, tools and zoom, except while a text field is
// being typed in (then only Ctrl-D, Ctrl-Return and Tab reach the editor). Keys of other windows
// and keys under a modal dialog pass untouched. Main thread.
class EditorKeys : public QObject {
    Q_OBJECT
public:
    struct Host {
        std::function<QWidget*()> window; // the editor window
        std::function<QWidget*()> overlay; // the full-screen window, if any
        std::function<QWidget*()> findField;
        std::function<bool()> isListening;
        std::function<void()> stopDictation;
        std::function<void()> dictate; // into the current comment; stops it when listening
        std::function<void()> send;
        std::function<void(int step)> moveBetweenComments;
        std::function<void()> undo;
        std::function<void()> redo;
        std::function<void(double factor)> zoom;
        std::function<double()> currentZoom;
        std::function<void(int segment)> pickTool; // 0 to 5, Mark to Text
        // Removes the selected arrow or label; false when none is selected.
        std::function<bool()> removeSelectedDrawing;
        // Removes the selected highlight box; false when none is selected.
        std::function<bool()> removeSelectedBox;
        std::function<void(EditorShortcut command)> perform;
        // The comment cards after undo, redo, zoom, a tool change or a box removal.
        std::function<void()> syncNotes;
    };

    static constexpr double zoomStep = 1.4;

    EditorKeys(Host host, QWidget* home, QObject* parent = nullptr);

    // The keyboard button: opens the shortcuts window. Made on first use.
    ActionButton* shortcutsButton();
    ~EditorKeys() override;

    // Starts watching; a second call adds no second watcher.
    void watch();
    void stop();
    bool isWatching() const { return m_watching; }

    // Handles one key press meant for `target`; true when the editor took it.
    bool keyDown(QKeyEvent* event, QWidget* target);

    // A control whose tool tip names its command's key.
    struct Labelled {
        EditorShortcut command;
        QPointer<QWidget> control;
    };
    // Writes each command's key into its control's tool tip (" Key: C." after the tip the
    // control had before any key was added, so relabelling never stacks keys), and the send
    // key into the send button's key cap (empty without a key, which hides it).
    void labelShortcuts(const std::vector<Labelled>& controls, KeyCap* sendKeyCap);
    // The control's owner rewrote its tip: the next labelling takes it as the plain tip.
    void tipChanged(const QWidget* control) { m_plainTips.remove(control); }
    // The tip a control had before any key was added to it.
    std::optional<QString> plainTip(const QWidget* control) const;

    // The key's text as the shortcuts read it: what the key types with Shift applied, but
    // without Ctrl, Alt or Super (Ctrl-D reads "d", Shift-/ reads "?").
    static QString characters(const QKeyEvent* event);
    // Whether a widget takes typed text (a line or text field that can be edited).
    static bool takesText(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Host m_host;
    QPointer<QWidget> m_home;
    QPointer<ActionButton> m_shortcutsButton;
    bool m_watching = false;
    QHash<const QWidget*, QString> m_plainTips;
};

} // namespace ombrel
