/*
 * Puts words into a comment field, either from live dictation or from a rewrite or spelling check
 * of what is already there. Both ways write through setNote, so the field and the mark it belongs
 * to stay in step, and both report on the status line. The engines and the editor are reached
 * through function tables given to the constructor. Dictation and rewriting finish later, so their
 * callbacks first check that this object and the field still exist. The last rewrite of each field
 * is remembered, which lets the same command undo it.
 */
#include "editor/CommentWords.h"

#include "editor/EditorStatus.h"
#include "kit/ActionButton.h"
#include "kit/OMMotion.h"
#include "kit/OMSymbol.h"
#include "kit/OMVoiceBar.h"
#include "markup/canvas/CanvasTextField.h"
#include "markup/canvas/CanvasView.h"
#include "reading/CommentDictation.h"
#include "reading/NoteWriter.h"
#include "reading/SpellingPanel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ombrel {

namespace commentwords_detail {

// The canvas's note field keeps the index of the box it edits here.
constexpr const char* boxProperty = "box";

bool isEdited(const QWidget* field)
{
    return field && field->hasFocus();
}

} // namespace commentwords_detail

// The functions keep a plain pointer to the dictation, so it must outlive every copy of the
// returned Speech.
CommentWords::Speech CommentWords::Speech::of(CommentDictation& dictation)
{
    CommentDictation* engine = &dictation;
    return {[engine](const QString& after, std::function<void()> onStart,
                std::function<void(const QString&)> onWords, std::function<void()> onStop,
                std::function<void(const QString&)> problem) {
                engine->start(after, std::move(onStart), std::move(onWords), std::move(onStop),
                    std::move(problem));
            },
        [engine] { engine->stop(); }, [engine] { return engine->isListening(); },
        [engine](std::function<void(float)> level) { engine->onLevel = std::move(level); }};
}

CommentWords::Writer CommentWords::Writer::standard()
{
    return {[] { return NoteWriter::canRewrite(); },
        [](QString text) { return NoteWriter::rewritten(std::move(text)); },
        [](const QString& text) { return NoteWriter::misspelledCount(text); },
        [](QWidget* field) {
            SpellingPanel* panel = SpellingPanel::shared();
            if (!panel->checkSpelling(field))
                return false;
            panel->present();
            return true;
        }};
}

CommentWords::CommentWords(EditorStatus* status, Speech speech, Writer writer, Host host)
    : m_status(status)
    , m_speech(std::move(speech))
    , m_writer(std::move(writer))
    , m_host(std::move(host))
{
}

CommentWords::~CommentWords() = default;

// A null field or an unknown kind of widget gives an empty string. Rich text loses its formatting,
// since only the plain text is read.
QString CommentWords::text(const QWidget* field)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(field))
        return line->text();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field))
        return plain->toPlainText();
    if (const auto* rich = qobject_cast<const QTextEdit*>(field))
        return rich->toPlainText();
    return {};
}

void CommentWords::setText(QWidget* field, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        plain->setPlainText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(field))
        rich->setPlainText(text);
}

void CommentWords::tell(const QString& text, bool problem)
{
    if (m_status)
        m_status->tell(text, problem);
}

// The Host's own setNote, when given, does the whole job, and the rest is the fallback. There,
// writing to the field alone would leave the markup with the old note, so the box is updated too.
void CommentWords::setNote(const QString& text, QWidget* field)
{
    if (m_host.setNote) {
        m_host.setNote(text, field);
        return;
    }
    // Without the comment cards: the field, and for the canvas's note field its box.
    setText(field, text);
    CanvasView* canvas = m_host.canvas ? m_host.canvas() : nullptr;
    if (canvas && field == canvas->noteField()) {
        // The field's property must already hold the index of its box, as improveCurrentNote sets
        // it. The range check covers an index that outlived its box: with three boxes only 0 to 2
        // are written.
        const int box = field->property(commentwords_detail::boxProperty).toInt();
        if (box >= 0 && box < int(canvas->markup().boxes.size()))
            canvas->updateMarkup([&](Markup& markup) { markup.boxes[size_t(box)].note = text; });
    }
}

// ---- dictation

bool CommentWords::isListening() const
{
    return m_speech.isListening && m_speech.isListening();
}

void CommentWords::stop()
{
    if (isListening() && m_speech.stop)
        m_speech.stop();
}

void CommentWords::dictateCurrentComment()
{
    if (QWidget* field = m_host.currentCommentField ? m_host.currentCommentField() : nullptr)
        dictate(field);
}

// Works as a toggle: while dictation runs, a call stops it, whichever field is passed. Otherwise
// the field's present text goes to the engine as the text to continue after.
void CommentWords::dictate(QWidget* field)
{
    if (isListening()) {
        m_speech.stop();
        return;
    }
    if (!field || !m_speech.start)
        return;
    if (field->window())
        field->setFocus(Qt::OtherFocusReason);
    CanvasView* canvas = m_host.canvas ? m_host.canvas() : nullptr;
    // The button to light depends on the field: the canvas's note field has one shared speak
    // button, while a card field is asked for its own. With no button, dictation still runs.
    QAbstractButton* light = nullptr;
    if (canvas && field == canvas->noteField())
        light = m_host.speakNoteButton ? m_host.speakNoteButton() : nullptr;
    else if (m_host.micButton)
        light = m_host.micButton(field);
    // The engine may call back after this object, the field or the button is gone. `alive` expires
    // with this object and the two QPointers turn null, so each callback can tell.
    const std::weak_ptr<bool> alive = m_alive;
    const QPointer<QWidget> typed(field);
    const QPointer<QAbstractButton> button(light);
    m_speech.start(
        text(field),
        [this, alive, button] {
            if (alive.expired())
                return;
            m_listeningButton = button;
            showListening(true);
        },
        [this, alive, typed](const QString& words) {
            if (alive.expired() || !typed)
                return;
            // This replaces the whole note, so `words` has to carry the earlier text as well as
            // what was just heard.
            setNote(words, typed);
            CanvasView* shown = m_host.canvas ? m_host.canvas() : nullptr;
            if ((!shown || typed != shown->noteField()) && m_host.fitRow)
                m_host.fitRow(typed);
            // Replacing the text of a multi-line field puts its caret back at the start. Moving it
            // to the end lets the user type on after the spoken words; a field without focus is
            // left alone.
            if (commentwords_detail::isEdited(typed)) {
                if (auto* line = qobject_cast<QLineEdit*>(typed.data()))
                    line->end(false);
                else if (auto* plain = qobject_cast<QPlainTextEdit*>(typed.data()))
                    plain->moveCursor(QTextCursor::End);
            }
        },
        [this, alive] {
            if (!alive.expired())
                showListening(false);
        },
        [this, alive](const QString& problem) {
            if (!alive.expired())
                tell(problem, true);
        });
}

void CommentWords::showListening(bool on)
{
    if (QAbstractButton* button = m_listeningButton) {
        if (auto* action = qobject_cast<ActionButton*>(button)) {
            action->setSymbol(on ? QStringLiteral("mic.fill") : QStringLiteral("mic"));
            action->setLit(on);
        }
        OMMotion::pulse(button, on);
    }
    if (m_host.chime)
        m_host.chime(on);
    // Forgotten only now, because the code above still needed the button to switch its light off.
    if (!on)
        m_listeningButton = nullptr;
    if (!m_status)
        return;
    OMVoiceBar* bar = m_status->voiceBar();
    bar->setVisible(on);
    m_status->statusLabel()->setVisible(!on);
    if (on) {
        m_status->showHint();
        // The engine keeps this callback, so it holds a QPointer in case the bar is destroyed
        // while levels still arrive.
        const QPointer<OMVoiceBar> shown(bar);
        if (m_speech.setOnLevel) {
            m_speech.setOnLevel([shown](float decibels) {
                if (shown)
                    shown->push(OMVoiceBar::level(decibels));
            });
        }
        bar->start();
    } else {
        if (m_speech.setOnLevel)
            m_speech.setOnLevel(nullptr);
        bar->finishClock();
    }
}

// ---- wording

QString CommentWords::spellingText(int misspelled)
{
    // One misspelled word gives "1 word to check.", three give "3 words to check." noRewriting
    // begins with a space, so it joins on directly.
    return (misspelled == 1 ? QStringLiteral("1 word to check.")
                            : QString::number(misspelled) + QStringLiteral(" words to check."))
        + QStringLiteral(" Pick the right spelling in the window that opened.") + noRewriting;
}

// The checks run in a fixed order: an empty comment is refused, then an undo is tried, then a
// rewrite, and the spelling check comes last. Undo applies only while the field still reads
// exactly as the rewrite left it. If "teh cat" became "The cat", a second call brings "teh cat"
// back, but after a further edit the call starts a new rewrite instead.
void CommentWords::improveWording(QWidget* field)
{
    if (!field)
        return;
    const QString current = text(field);
    if (current.trimmed().isEmpty()) {
        tell(QStringLiteral("Type a comment first."), true);
        return;
    }
    const auto change = m_wordingChanges.constFind(field);
    if (change != m_wordingChanges.cend() && change->second == current) {
        // Copied out before remove(), which destroys the entry `change` points to. With the entry
        // gone, the next call rewrites again rather than undoing twice.
        const QString before = change->first;
        m_wordingChanges.remove(field);
        setNote(before, field);
        tell(QStringLiteral("Your own words are back."), false);
        return;
    }
    if (m_writer.canRewrite && m_writer.canRewrite() && m_writer.rewritten) {
        if (m_status)
            rewrite(field, current, m_status->working(rewriting));
        return;
    }
    const int misspelled = m_writer.misspelledCount ? m_writer.misspelledCount(current) : 0;
    if (misspelled == 0) {
        tell(QStringLiteral("No spelling mistakes found.") + noRewriting, false);
        return;
    }
    // With the caret at the start, a check that works from the caret begins at the first word.
    field->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->setCursorPosition(0);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        plain->moveCursor(QTextCursor::Start);
    // The message speaks of a window that opened, so it is shown only when checkSpelling reports
    // success.
    if (m_writer.checkSpelling && m_writer.checkSpelling(field))
        tell(spellingText(misspelled), false);
}

// `work` is only held: the status line shows the rewrite until the coroutine ends.
QCoro::Task<> CommentWords::rewrite(
    QPointer<QWidget> field, QString before, [[maybe_unused]] EditorStatus::Work work)
{
    // The parameters are taken by value because the caller has moved on by the time the coroutine
    // resumes. After the wait `this` may be gone too, so `alive` is tested before any member is
    // used.
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<QString>> asking = m_writer.rewritten(before);
    const std::optional<QString> result = co_await std::move(asking);
    if (alive.expired() || !field)
        co_return;
    // The user typed meanwhile: what they typed stays, the late result goes (and the status
    // line goes back to the hint as `work` ends).
    if (text(field) != before)
        co_return;
    if (!result) {
        tell(QStringLiteral("Couldn't rewrite that one. Red underlines still show any spelling "
                            "mistakes."),
            true);
    } else if (*result == before) {
        tell(QStringLiteral("That comment already reads well."), false);
    } else {
        setNote(*result, field);
        // Stored for the undo in improveWording, which compares the field's text with the second
        // string and restores the first. A newer rewrite of the same field replaces the pair.
        m_wordingChanges.insert(field, {before, *result});
        tell(QStringLiteral("Rewritten on your computer. Press the wand again to undo."), false);
    }
}

void CommentWords::improveCurrentNote()
{
    CanvasView* canvas = m_host.canvas ? m_host.canvas() : nullptr;
    // The note being typed wins over the selected box.
    std::optional<int> box = canvas ? canvas->editingNote() : std::nullopt;
    if (canvas && !box)
        box = canvas->selected();
    if (!canvas || !box || *box < 0 || *box >= int(canvas->markup().boxes.size())) {
        tell(QStringLiteral("Click a comment on the picture first."), true);
        return;
    }
    CanvasTextField* field = canvas->noteField();
    // improveWording reads the field, not the markup, so the box's index and note are loaded into
    // the field first. The index then tells setNote which box gets the new words.
    field->setProperty(commentwords_detail::boxProperty, *box);
    field->setText(canvas->markup().boxes[size_t(*box)].note);
    improveWording(field);
}

} // namespace ombrel
