/*
 * Turns a plain text editor into a field that reports certain keys instead of acting on them. Tab
 * is caught in event(), before the base class can move the focus with it, while Return and Escape
 * are caught in keyPressEvent. A flag raised by setText keeps text set by code apart from typing.
 * Focus changes are reported unless the window or a popup caused them.
 */
#include "editor/views/NoteField.h"

#include "editor/views/SpellingUnderline.h"
#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMType.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace ombrel {

NoteField::NoteField(int tag, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_tag(tag)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    document()->setDocumentMargin(2);
    setFont(OMType::body());
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // It takes whatever width its card leaves free.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    applyColors();
    new SpellingUnderline(document());
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            emit edited();
    });
    kit::repaintOnAppearanceChange(this, [this] { applyColors(); });
}

void NoteField::setText(const QString& text)
{
    // Setting equal text again would lose the cursor position and the undo history.
    if (toPlainText() == text)
        return;
    // setPlainText emits textChanged before it returns, and the flag keeps that from being
    // reported as an edit.
    m_settingText = true;
    setPlainText(text);
    moveCursor(QTextCursor::End);
    m_settingText = false;
}

bool NoteField::isEditing() const
{
    const QWidget* home = window();
    // hasFocus() would turn false once the window is inactive; the window's focus widget stays the
    // same.
    return home && home->focusWidget() == this;
}

void NoteField::applyColors()
{
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, OM::text().resolve(this));
    p.setColor(QPalette::PlaceholderText, OM::text3().resolve(this));
    setPalette(p);
}

std::optional<int> NoteField::tabStep(const QKeyEvent& key)
{
    // Shift and the keypad flag are allowed; Ctrl+Tab, for one, gives none.
    const Qt::KeyboardModifiers mods = key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if ((key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab) || mods != 0)
        return std::nullopt;
    // Shift+Tab can arrive as Backtab or as Tab with Shift, and both give -1.
    return key.key() == Qt::Key_Backtab || (key.modifiers() & Qt::ShiftModifier) ? -1 : 1;
}

bool NoteField::event(QEvent* event)
{
    // Tab walks between the comments, not through the window's controls.
    if (event->type() == QEvent::KeyPress) {
        if (const std::optional<int> step = tabStep(*static_cast<QKeyEvent*>(event))) {
            emit moveRequested(*step);
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void NoteField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter on the number pad carries KeypadModifier, so it counts as plain Return; so does
        // Shift+Return.
        const Qt::KeyboardModifiers mods
            = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (mods == 0)
            emit returnPressed();
        else
            event->ignore(); // Ctrl+Return sends: a window shortcut, never a line break
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NoteField::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit editingBegan();
}

void NoteField::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    // A context menu takes the focus with the popup reason, so opening one does not end the edit.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit editingEnded();
}

void NoteField::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // Palette changes are not answered, since applyColors causes one itself through setPalette.
    if (event->type() == QEvent::StyleChange)
        applyColors();
}

} // namespace ombrel
