/*
 * Carries typed text between the note fields and the shown page's marks, and moves the keyboard
 * from one comment to the next. Signals from watched fields arrive here: an edit is written to the
 * markup first and then copied to the other field showing the same note, if there is one. Moves
 * work through the canvas selection, which NotesArea turns into focus when it syncs. Two flags
 * stop these paths from feeding back: m_mirroring while the in-place field is filled from code,
 * and the notes area's isEditingNote while a focused field sets the selection. The canvas is asked
 * for afresh on each call, because the shown page can change or be absent.
 */
#include "editor/NoteTyping.h"

#include "editor/NotesArea.h"
#include "editor/views/NoteCard.h"
#include "editor/views/NoteField.h"
#include "editor/views/SpellingUnderline.h"
#include "markup/MarkStyle.h"
#include "markup/Markup.h"
#include "markup/canvas/CanvasTextField.h"
#include "markup/canvas/CanvasView.h"
#include "platform/WindowPolicy.h"

#include <QKeyEvent>
#include <QPointer>

#include <vector>

namespace ombrel {

NoteTyping::NoteTyping(NotesArea& notes, Host host)
    : m_notes(notes)
    , m_host(std::move(host))
{
}

// Null both when the host gave no callback and when no page is shown, so callers test the result
// before using it.
CanvasView* NoteTyping::canvas() const
{
    return m_host.canvas ? m_host.canvas() : nullptr;
}

// Compares with the field of the page shown now, so the in-place field of another page does not
// count.
bool NoteTyping::isInPlace(const QPlainTextEdit* field) const
{
    const CanvasView* shown = canvas();
    return field && shown && field == shown->noteField();
}

// The lambdas hold a QPointer because cards are deleted on a rebuild, and passing this as context
// ends the connections with this object.
void NoteTyping::watch(NoteField* field)
{
    const QPointer<NoteField> guarded(field);
    connect(field, &NoteField::editingBegan, this, [this, guarded] {
        if (guarded)
            began(guarded);
    });
    // Only the comment row is unstyled here. The look of a box's card follows the selection and is
    // set in NotesArea::syncNotes.
    connect(field, &NoteField::editingEnded, this, [this, guarded] {
        if (guarded && guarded == m_notes.commentField())
            m_notes.style(m_notes.commentRowView(), false);
    });
    connect(field, &NoteField::edited, this, [this, guarded] {
        if (guarded)
            edited(guarded);
    });
    connect(field, &NoteField::returnPressed, this, [this, guarded] {
        if (guarded)
            returnPressed(guarded);
    });
    connect(field, &NoteField::escapePressed, this, [this, guarded] {
        if (guarded)
            escapePressed(guarded);
    });
    connect(
        field, &NoteField::moveRequested, this, [this](int step) { moveBetweenComments(step); });
}

// The in-place field is wired by hand to the same handlers as the cards. Edits made while
// m_mirroring is set are dropped, since that text came from the marks or from a card and is
// already stored.
void NoteTyping::watch(CanvasView& page)
{
    CanvasTextField* field = page.noteField();
    new SpellingUnderline(field->document());
    field->installEventFilter(this);
    const QPointer<CanvasTextField> guarded(field);
    connect(field, &QPlainTextEdit::textChanged, this, [this, guarded] {
        if (guarded && !m_mirroring)
            edited(guarded);
    });
    connect(field, &CanvasTextField::returnPressed, this, [this, guarded] {
        if (guarded)
            returnPressed(guarded);
    });
    connect(field, &CanvasTextField::escapePressed, this, [this, guarded] {
        if (guarded)
            escapePressed(guarded);
    });
}

bool NoteTyping::eventFilter(QObject* watched, QEvent* event)
{
    // Tab in the in-place note walks the comments rather than the window's controls.
    if (event->type() == QEvent::KeyPress) {
        // Returning true consumes the key, so neither the field nor the window's focus chain sees
        // the Tab.
        if (const auto step = NoteField::tabStep(*static_cast<QKeyEvent*>(event))) {
            moveBetweenComments(*step);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Equal text leaves the field alone. Otherwise the flag must surround setText: without it
// textChanged would run edited(), which writes the text to the box under edit at that moment.
// beginTypingOnNote fills the field before it switches boxes, so that could still be the previous
// box.
void NoteTyping::showInPlace(CanvasView& shown, const QString& text)
{
    CanvasTextField* field = shown.noteField();
    if (field->text() == text)
        return;
    m_mirroring = true;
    field->setText(text);
    m_mirroring = false;
}

void NoteTyping::beginTypingOnNote(int index)
{
    CanvasView* shown = canvas();
    if (!shown)
        return;
    if (NoteLook::current() == NoteLook::list) {
        shown->setEditingNote(std::nullopt);
        return;
    }
    // An index outside the boxes closes the field, so a stale index cannot open another box's
    // note.
    if (index < 0 || index >= int(shown->markup().boxes.size())) {
        shown->setEditingNote(std::nullopt);
        return;
    }
    // The text goes in before the field opens on the box, and the window takes the keyboard before
    // the field asks for focus within it.
    showInPlace(*shown, shown->markup().boxes[size_t(index)].note);
    shown->setEditingNote(index);
    WindowPolicy::takeKeyboard(shown->window());
    shown->noteField()->setFocus(Qt::OtherFocusReason);
}

// Runs when the user enters a card or the comment field, and makes the canvas selection match: the
// card's box, or nothing for the comment.
void NoteTyping::began(NoteField* field)
{
    CanvasView* shown = canvas();
    if (!shown)
        return;
    // The selection follows the field the user went into; its sync leaves the keyboard there.
    m_notes.isEditingNote = true;
    if (field == m_notes.commentField()) {
        shown->setSelected(std::nullopt);
        m_notes.isEditingNote = false;
        // Styled after the selection is cleared, because syncNotes switches the comment row off
        // and would undo it.
        m_notes.style(m_notes.commentRowView(), true);
        return;
    }
    shown->setSelected(field->tag());
    m_notes.isEditingNote = false;
}

// Takes one of three routes: the in-place field writes to the box under edit, the comment field to
// the page's comment, and a card to the box named by its tag. Box indices are checked against the
// current markup, so a field left over from a longer list writes nothing.
void NoteTyping::edited(QPlainTextEdit* field)
{
    CanvasView* shown = canvas();
    if (!shown)
        return;
    const QString text = field->toPlainText();
    if (isInPlace(field)) {
        const std::optional<int> box = shown->editingNote();
        if (!box || *box < 0 || *box >= int(shown->markup().boxes.size()))
            return;
        shown->updateMarkup([&](Markup& markup) { markup.boxes[size_t(*box)].note = text; });
        // A card being typed in is not overwritten, as the text in it is the user's own.
        if (NoteField* card = m_notes.noteField(*box); card && !card->isEditing())
            card->setText(text);
        shown->layOutNoteField();
        return;
    }
    m_notes.fitRow(field);
    if (field == m_notes.commentField()) {
        shown->updateMarkup([&](Markup& markup) { markup.comment = text; });
        return;
    }
    const auto* card = qobject_cast<NoteField*>(field);
    if (!card)
        return;
    const int box = card->tag();
    if (box < 0 || box >= int(shown->markup().boxes.size()))
        return;
    shown->updateMarkup([&](Markup& markup) { markup.boxes[size_t(box)].note = text; });
    // The mirror copy happens only if the in-place field is open on this same box. With it open on
    // box 2, typing on card 1 leaves it alone.
    if (shown->editingNote() == box)
        showInPlace(*shown, text);
}

// Sets the visible field first, then the note behind it, then the other field showing that note.
// Unlike edited(), it also overwrites a card that is being typed in, because the new text is meant
// to replace what stands there.
void NoteTyping::setNote(const QString& text, QPlainTextEdit* field)
{
    CanvasView* shown = canvas();
    if (!shown || !field)
        return;
    const bool inPlace = isInPlace(field);
    if (auto* note = qobject_cast<NoteField*>(field))
        note->setText(text);
    else if (inPlace)
        showInPlace(*shown, text);
    if (field == m_notes.commentField()) {
        shown->updateMarkup([&](Markup& markup) { markup.comment = text; });
        return;
    }
    // The in-place field has no box of its own, so its target is the box under edit. A card
    // carries its box in its tag, and another kind of field yields no box and changes no note.
    const std::optional<int> box = inPlace ? shown->editingNote()
        : qobject_cast<NoteField*>(field)
        ? std::optional<int>(static_cast<NoteField*>(field)->tag())
        : std::nullopt;
    if (box && *box >= 0 && *box < int(shown->markup().boxes.size())) {
        shown->updateMarkup([&](Markup& markup) { markup.boxes[size_t(*box)].note = text; });
        if (NoteField* card = m_notes.noteField(*box))
            card->setText(text);
        if (inPlace)
            shown->layOutNoteField();
        else if (shown->editingNote() == *box)
            showInPlace(*shown, text);
    }
    shown->update();
}

void NoteTyping::returnPressed(QPlainTextEdit* field)
{
    CanvasView* shown = canvas();
    if (!shown)
        return;
    // Box indices that have a card, in ascending order, which the upper_bound below depends on.
    // Hiding boxes have no card and so are skipped.
    std::vector<int> cards;
    for (const auto& [index, card] : m_notes.boxFields())
        cards.push_back(index);
    if (isInPlace(field)) {
        const std::optional<int> box = shown->editingNote();
        const auto at = box ? std::find(cards.begin(), cards.end(), *box) : cards.end();
        if (at == cards.end())
            return;
        // The selection's sync opens the next note in place, or after the last one goes to
        // the comment.
        shown->setSelected(
            std::next(at) == cards.end() ? std::nullopt : std::optional(*std::next(at)));
        return;
    }
    const auto* card = qobject_cast<NoteField*>(field);
    if (!card || card == m_notes.commentField())
        return;
    // Finds the first card after this one even where indices have gaps: with cards 0, 2 and 5,
    // Return on 2 goes to 5. On the last card the keyboard stays where it is.
    const auto next = std::upper_bound(cards.begin(), cards.end(), card->tag());
    if (next != cards.end())
        m_notes.noteField(*next)->setFocus(Qt::OtherFocusReason);
}

void NoteTyping::escapePressed(QPlainTextEdit* field)
{
    CanvasView* shown = canvas();
    if (!shown)
        return;
    // Deselecting comes before the focus change below, since a sync of the selection can itself
    // move the keyboard.
    if (isInPlace(field))
        shown->setSelected(std::nullopt);
    // The picture gets the keyboard back, also where it is a window of its own.
    WindowPolicy::takeKeyboard(shown->window());
    shown->setFocus(Qt::OtherFocusReason);
}

void NoteTyping::moveBetweenComments(int step)
{
    CanvasView* shown = canvas();
    if (!shown)
        return;
    std::vector<std::optional<int>> stops;
    for (const auto& [index, card] : m_notes.boxFields())
        stops.emplace_back(index);
    stops.emplace_back(std::nullopt); // the whole-picture comment
    const int count = int(stops.size());
    // With nothing to start from, the walk begins just outside the list: Tab computes -1 + 1 and
    // lands on the first stop, Shift+Tab computes count - 1 and lands on the comment.
    int current = step > 0 ? -1 : count;
    const std::optional<int> selected = shown->model().validSelected();
    const auto at = selected ? std::find(stops.begin(), stops.end(), selected) : stops.end();
    if (at != stops.end() && selected)
        current = int(at - stops.begin());
    else if (m_notes.commentField()->isEditing())
        current = count - 1;
    // Adding count before the second remainder keeps the result from going negative. With two
    // cards there are three stops, and Shift+Tab from stop 0 gives -1, then 2, the comment; Tab
    // from 2 gives 3, then 0.
    const int next = ((current + step) % count + count) % count;
    shown->setSelected(stops[size_t(next)]);
    m_notes.syncNotes(true);
}

// Looks for a field with focus in the editor window, then in the overlay, then for the selected
// box's field, and falls back on the whole-picture comment. The in-place field counts as focused
// only while a note is open in it.
QPlainTextEdit* NoteTyping::currentCommentField()
{
    CanvasView* shown = canvas();
    const auto typedIn = [&](QWidget* window) -> QPlainTextEdit* {
        // QWidget::focusWidget remembers the focused child of a window that is not active, so the
        // field is still found while another window has the keyboard.
        QWidget* focus = window ? window->focusWidget() : nullptr;
        if (auto* note = qobject_cast<NoteField*>(focus))
            return note;
        if (shown && focus && focus == shown->noteField() && shown->editingNote())
            return shown->noteField();
        return nullptr;
    };
    if (QPlainTextEdit* field = typedIn(m_host.window ? m_host.window() : nullptr))
        return field;
    if (QPlainTextEdit* field = typedIn(m_host.overlay ? m_host.overlay() : nullptr))
        return field;
    if (shown) {
        if (const std::optional<int> selected = shown->model().validSelected()) {
            if (NoteLook::current() == NoteLook::list) {
                if (NoteField* card = m_notes.noteField(*selected))
                    return card;
            } else {
                beginTypingOnNote(*selected);
                return shown->noteField();
            }
        }
    }
    return m_notes.commentField();
}

} // namespace ombrel
