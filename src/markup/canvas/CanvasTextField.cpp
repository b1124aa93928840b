/*
 * Turns a plain text editor into a see-through field whose ground is painted here, beneath the
 * text. Escape, and Return without Shift, leave as signals and do not reach the editor, so the
 * owner decides what they do; other keys edit as usual.
 */
#include "markup/canvas/CanvasTextField.h"

#include <QKeyEvent>
#include <QPainter>

namespace ombrel {

CanvasTextField::CanvasTextField(bool wraps, QWidget* parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    document()->setDocumentMargin(2);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette p = palette();
    // The editor fills its viewport with Base, which would hide the ground drawn in paintEvent().
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
}

void CanvasTextField::setText(const QString& text)
{
    setPlainText(text);
    // setPlainText() leaves the cursor at the start, where typing would go in front of the
    // existing words.
    moveCursor(QTextCursor::End);
}

void CanvasTextField::setGround(const QColor& ground, double radius)
{
    m_ground = ground;
    m_radius = radius;
    update();
}

void CanvasTextField::setInk(const QColor& ink)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, ink);
    QColor placeholder = ink;
    placeholder.setAlphaF(0.55);
    p.setColor(QPalette::PlaceholderText, placeholder);
    setPalette(p);
}

void CanvasTextField::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        emit returnPressed();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CanvasTextField::paintEvent(QPaintEvent* event)
{
    // The painter ends with this block, before the base class opens its own on the same viewport.
    if (m_ground.isValid()) {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_ground);
        painter.drawRoundedRect(QRectF(viewport()->rect()), m_radius, m_radius);
    }
    QPlainTextEdit::paintEvent(event);
}

} // namespace ombrel
