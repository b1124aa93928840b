/*
 * Builds the comment side of the editor and joins its parts: the cards, the typing in them, and
 * dictation and rewording. Each part gets a host of callbacks and reaches the others through the
 * controller. The notes area is made first, the typing is built on top of it, and the comment
 * words use both once a command comes in. The callbacks ask for the shown canvas each time, so
 * they follow a change of page. The same code redraws canvases and cards when the style or the
 * comment look changes.
 */
#include "editor/EditorWindowController.h"

#include "editor/NoteTyping.h"
#include "editor/NotesArea.h"
#include "editor/views/FloatingPanel.h"
#include "editor/views/NoteField.h"
#include "kit/ActionButton.h"
#include "kit/Chime.h"
#include "kit/OMButton.h"
#include "markup/canvas/CanvasView.h"
#include "platform/WindowPolicy.h"
#include "reading/CommentDictation.h"
#include "reading/NoteWriter.h"

#include <QPlainTextEdit>
#include <QTimer>

namespace ombrel {

// The editor controller's comment cards, typing, comment looks, dictation and wording.

void EditorWindowController::styleChanged()
{
    // Pages that are not shown are included, so they are already up to date when the user turns to
    // them. The call only schedules a repaint.
    for (const EditorPages::PagePointer& page : m_pages.pages()) {
        page->canvas().update();
    }
    // An editor made ahead of its picture has no page, and then there is no canvas to lay a note
    // field out on.
    if (m_pages.count()) {
        canvas().layOutNoteField();
        m_notes->rebuildNotes();
        m_notes->syncNotes(false);
    }
}

void EditorWindowController::noteLookChanged()
{
    m_notes->noteLookChanged();
    for (const EditorPages::PagePointer& page : m_pages.pages())
        page->canvas().update();
}

// --- the notes area and typing

void EditorWindowController::buildNotes(QWidget* home)
{
    const QPointer<EditorWindowController> self(this);
    // Shared by the notes area and the typing. It answers null while there is no page, because the
    // canvas may be asked for only when one exists.
    const auto shownCanvas = [self]() -> CanvasView* {
        return self && self->m_pages.count() ? &self->canvas() : nullptr;
    };
    NotesArea::Host notes;
    notes.canvas = shownCanvas;
    notes.addressRow = [self](int index) { return self ? self->addressRow(index) : nullptr; };
    notes.canRewrite = [] { return NoteWriter::canRewrite(); };
    // The comment words are made in buildCommentWords, so the pointer is tested for a card's
    // button that calls before then.
    notes.dictate = [self](NoteField* field) {
        if (self && self->m_commentWords)
            self->m_commentWords->dictate(field);
    };
    notes.improveWording = [self](NoteField* field) {
        if (self && self->m_commentWords)
            self->m_commentWords->improveWording(field);
    };
    // The typing is made after the notes area, so a field reported while the area is being
    // constructed is not watched from here. The comment field is therefore handed to the typing
    // explicitly at the end of buildNotes.
    notes.fieldMade = [self](NoteField* field) {
        if (self && self->m_typing)
            self->m_typing->watch(field);
    };
    notes.rebuilt = [self] {
        if (!self)
            return;
        // The comment buttons of the toolbar stand in for the cards' own where cards don't
        // show them.
        const bool cardsHaveButtons
            = self->style == CaptureStyle::miniPanel || NoteLook::current() == NoteLook::list;
        self->m_chrome->actions.improveNoteButton()->setVisible(!cardsHaveButtons);
        self->m_chrome->actions.speakNoteButton()->setVisible(!cardsHaveButtons);
        // Asked again at each rebuild, so the tip matches what rewriting can do at that moment.
        self->m_chrome->actions.improveNoteButton()->setToolTip(NoteWriter::canRewrite()
                ? QStringLiteral("Fix the spelling and rewrite this comment, on your computer")
                : QStringLiteral("Check the spelling in this comment"));
    };
    notes.synced = [self] {
        if (self)
            self->refreshUndoButtons();
    };
    notes.beginTypingOnNote = [self](int box) {
        if (self)
            self->m_typing->beginTypingOnNote(box);
    };
    // On screen the panel follows the notes area's height within the free area, once the
    // layout has taken the new height in.
    notes.fitToolbar = [self] {
        // A zero delay runs the call when control is back in the event loop. The controller is the
        // timer's context, so the call is dropped if the controller is destroyed first.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->fitToolbar();
        });
    };
    notes.activateWindow = [self] {
        if (self)
            WindowPolicy::takeKeyboard(self->m_window);
    };
    m_notes = std::make_unique<NotesArea>(home, style == CaptureStyle::miniPanel, notes);
    NoteTyping::Host typing;
    typing.canvas = shownCanvas;
    typing.window = [self]() -> QWidget* { return self ? self->m_window.data() : nullptr; };
    typing.overlay = [] { return static_cast<QWidget*>(nullptr); };
    // The typing is built on the notes area, which must exist first and outlive it. The member
    // order in the class sees to that, as members are destroyed in reverse.
    m_typing = std::make_unique<NoteTyping>(*m_notes, typing);
    m_typing->watch(m_notes->commentField());
}

void EditorWindowController::setHighlightColor(const QString& name)
{
    m_colours->setHighlightColor(name);
}

// ---- dictation and wording

void EditorWindowController::buildCommentWords()
{
    const QPointer<EditorWindowController> self(this);
    CommentWords::Speech speech = m_services.speech;
    // The start function alone decides. If it is empty, all four speech functions are replaced
    // together; if it is set, the others are used as given.
    if (!speech.start) {
        // The dictation, with its microphone, is made when it is first asked for.
        speech.start
            = [self](const QString& after, std::function<void()> onStart,
                  std::function<void(const QString&)> onWords, std::function<void()> onStop,
                  std::function<void(const QString&)> problem) {
                  if (!self)
                      return;
                  // Later starts use the same object again. Until the first start, stopping does
                  // nothing and isListening answers false.
                  if (!self->m_dictation)
                      self->m_dictation = std::make_unique<CommentDictation>();
                  self->m_dictation->start(after, std::move(onStart), std::move(onWords),
                      std::move(onStop), std::move(problem));
              };
        speech.stop = [self] {
            if (self && self->m_dictation)
                self->m_dictation->stop();
        };
        speech.isListening
            = [self] { return self && self->m_dictation && self->m_dictation->isListening(); };
        // A level handler is not stored when there is no dictation yet, so it has to be set after
        // the first start.
        speech.setOnLevel = [self](std::function<void(float)> level) {
            if (self && self->m_dictation)
                self->m_dictation->onLevel = std::move(level);
        };
    }
    CommentWords::Writer writer = m_services.writer;
    // As with speech, one empty function replaces the whole writer, so parts of two writers are
    // not mixed.
    if (!writer.rewritten)
        writer = CommentWords::Writer::standard();
    CommentWords::Host host;
    host.currentCommentField
        = [self]() -> QWidget* { return self ? self->m_typing->currentCommentField() : nullptr; };
    host.canvas = [self]() -> CanvasView* {
        return self && self->m_pages.count() ? &self->canvas() : nullptr;
    };
    host.setNote = [self](const QString& text, QWidget* field) {
        // Text edits go through the typing. Another kind of field, or a controller that is gone,
        // gets its text set directly.
        if (auto* typed = qobject_cast<QPlainTextEdit*>(field); self && typed)
            self->m_typing->setNote(text, typed);
        else
            CommentWords::setText(field, text);
    };
    host.fitRow = [self](QWidget* field) {
        if (auto* typed = qobject_cast<QPlainTextEdit*>(field); self && typed)
            self->m_notes->fitRow(typed);
    };
    host.micButton = [self](QWidget* field) -> QAbstractButton* {
        auto* typed = qobject_cast<QPlainTextEdit*>(field);
        return self && typed ? self->m_notes->micButton(typed) : nullptr;
    };
    host.speakNoteButton = [self]() -> QAbstractButton* {
        return self ? self->m_chrome->actions.speakNoteButton() : nullptr;
    };
    host.chime = [](bool starting) {
        if (starting)
            Chime::start();
        else
            Chime::stop();
    };
    // The status line is passed as a plain pointer and stays owned by the controller, so it must
    // be built before this. The speech, writer and host are moved from and must not be used
    // afterwards.
    m_commentWords = std::make_unique<CommentWords>(
        m_status.get(), std::move(speech), std::move(writer), std::move(host));
    m_chrome->actions.speakNoteButton()->setToolTip(CommentWords::speakTip);
    // Set only after the comment words exist, which is why these actions test the controller
    // alone.
    m_chrome->actions.setAction(&ActionButtons::Actions::dictateCurrentComment, [self] {
        if (self)
            self->m_commentWords->dictateCurrentComment();
    });
    m_chrome->actions.setAction(&ActionButtons::Actions::improveCurrentNote, [self] {
        if (self)
            self->m_commentWords->improveCurrentNote();
    });
}

} // namespace ombrel
