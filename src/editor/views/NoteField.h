#pragma once

#include <QPlainTextEdit>

#include <optional>

class QKeyEvent;

namespace ombrel {

// The field a note is typed in on a comment card, and the whole-picture comment field: no frame
// or ground of its own, wrapping at word boundaries, never scrolling (its card grows instead).
// Return, Escape, Tab and Shift+Tab are reported rather than acted on, so Return never puts a
// line break into a note; Ctrl+Return and Alt+Return go on to the window's shortcuts.
class NoteField : public QPlainTextEdit {
    Q_OBJECT
public:
    // The comment field's tag; a card's field carries its box's index.
    static constexpr int commentTag = -1;

    explicit NoteField(int tag, QWidget* parent = nullptr);

    int tag() const { return m_tag; }
    QString text() const { return toPlainText(); }
    // Replaces the text, keeping the cursor at its end; reports no change of text.
    void setText(const QString& text);
    // +1 for Tab and -1 for Shift+Tab (no other modifier); none for any other key.
    static std::optional<int> tabStep(const QKeyEvent& key);

    // Whether the field is being typed in: it holds its window's keyboard focus (also while
    // that window is in the back).
    bool isEditing() const;

signals:
    void returnPressed();
    void escapePressed();
    // +1 for Tab, -1 for Shift+Tab.
    void moveRequested(int step);
    // The keyboard came into the field, or left it (not by the window going to the back).
    void editingBegan();
    void editingEnded();
    // The user changed the text (setText does not count).
    void edited();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    int m_tag;
    bool m_settingText = false;
};

} // namespace ombrel
