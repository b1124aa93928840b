#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QPlainTextEdit;
class QWidget;

namespace ombrel {

class CanvasView;
class NoteField;
class NotesArea;

// Typing notes and moving between them. A note is typed on its box's card, in the comment field
// for the whole picture, or in place over the picture (the sticky and glass looks); every
// keystroke goes straight into the shown page's marks, without an undo step of its own. The
// typing field and the picture's selection follow each other; Return moves on to the next
// comment and never breaks a line, Escape hands the keyboard back to the picture, and Tab and
// Shift+Tab walk through the cards in box order and the comment, wrapping. Main thread.
class NoteTyping : public QObject {
    Q_OBJECT
public:
    struct Host {
        // The shown page's canvas; null while no page is shown.
        std::function<CanvasView*()> canvas;
        // The editor window.
        std::function<QWidget*()> window;
        // The full-screen window of the on-screen layout; null when there is none.
        std::function<QWidget*()> overlay;
    };

    NoteTyping(NotesArea& notes, Host host);

    // A card's field or the comment field: its keys and edits reach the marks.
    void watch(NoteField* field);
    // A page's in-place note field.
    void watch(CanvasView& canvas);

    // Opens the in-place field on a box's note; in the list look, closes it instead.
    void beginTypingOnNote(int index);
    // Puts a text into a note field and its note as if it had been typed (wording help and
    // dictation use it).
    void setNote(const QString& text, QPlainTextEdit* field);
    // +1 for Tab, -1 for Shift+Tab: the next card in box order, then the comment, wrapping.
    void moveBetweenComments(int step);
    // The field a comment command (speak, type, improve) works on; may open the in-place field.
    QPlainTextEdit* currentCommentField();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CanvasView* canvas() const;
    bool isInPlace(const QPlainTextEdit* field) const;
    void began(NoteField* field);
    void edited(QPlainTextEdit* field);
    void returnPressed(QPlainTextEdit* field);
    void escapePressed(QPlainTextEdit* field);
    void showInPlace(CanvasView& canvas, const QString& text);

    NotesArea& m_notes;
    Host m_host;
    bool m_mirroring = false; // the editor itself is setting the in-place field's text
};

} // namespace ombrel
