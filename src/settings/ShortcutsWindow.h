#pragma once

#include "kit/GlassPopover.h"
#include "settings/EditorShortcut.h"

#include <QAbstractButton>
#include <QMap>
#include <QPointer>

#include <optional>

class QLabel;

namespace ombrel {

// A key of the shortcuts window: the command's key label on a key cap; clicking it waits for
// a new key.
class ShortcutKeyButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ShortcutKeyButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The floating panel that lists the editor's fifteen one-key commands with their keys: click a
// key, then press another to change it (Delete takes it away, Esc keeps it); "Reset" puts every
// key back. Each change is written at once and announced with "EditorShortcutsChanged", so an
// open editor relabels its buttons while the panel is open. At most one panel is open.
class ShortcutsWindow : public GlassPopover {
    Q_OBJECT
public:
    static inline const QString refusal = QStringLiteral(
        "That key can't be a shortcut. Use a letter, a digit other than 1 to 6, or ?.");
    // The keys that always do the same, under the list.
    static inline const QString footerText
        = QStringLiteral("Always: 1 to 6 pick Mark, Select, Blur, Crop, Arrow and Text. Tab and "
                         "Shift+Tab move between comments. Delete removes the selected mark. "
                         "Ctrl+Return sends, Ctrl+C copies, Ctrl+D speaks, Ctrl+Z undoes. Esc "
                         "stops typing.");

    // Closes the open panel, then opens a new one beside the window (on its screen).
    static void present(QWidget* beside);
    using GlassPopover::present;
    static ShortcutsWindow* current();

    ShortcutsWindow();
    ~ShortcutsWindow() override;

    // Places and shows the panel, makes it the active window and starts watching keys.
    void open(QWidget* beside);
    // Stops watching keys, hides the panel and forgets it as the open one. The "Done" button.
    void finish();
    // Waits for a key for the button's command.
    void keyPressed(QAbstractButton* button);
    // Every key button shows its command's key.
    void refresh();
    // Every key back to its default. The "Reset" button.
    void resetPressed();

    const QMap<EditorShortcut::Value, QPointer<ShortcutKeyButton>>& keyButtons() const
    {
        return m_keyButtons;
    }
    std::optional<EditorShortcut> waitingFor() const { return m_waitingFor; }
    QLabel* note() const { return m_note; }
    bool isWatchingKeys() const { return m_watching; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keyDown(QKeyEvent* event);

    QMap<EditorShortcut::Value, QPointer<ShortcutKeyButton>> m_keyButtons;
    std::optional<EditorShortcut> m_waitingFor;
    bool m_watching = false;
    QLabel* m_note = nullptr;
};

} // namespace ombrel
