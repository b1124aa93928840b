/*
 * Connects keyboard commands to the editor and runs its guided tour. Key handling reaches the
 * controller through a set of callbacks, and the one-key commands meet in a single switch that
 * either clicks the matching button or calls the part that does the work. The key labels are
 * written from a list that pairs commands with their controls. The callbacks look up the editor's
 * parts when they are called, without testing each part for null, so the chrome, words, typing and
 * send target have to exist before the first key arrives. The tour also finds its widgets through
 * callbacks.
 */
#include "editor/EditorWindowController.h"

#include "editor/NoteTyping.h"
#include "editor/NotesArea.h"
#include "editor/views/FloatingPanel.h"
#include "editor/views/GlowButton.h"
#include "editor/views/SendSplit.h"
#include "editor/views/ToolStrip.h"
#include "kit/ActionButton.h"
#include "kit/OM.h"
#include "kit/OMButton.h"
#include "kit/OMSegmented.h"
#include "markup/canvas/CanvasView.h"
#include "settings/ShortcutsWindow.h"
#include "settings/Tour.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>

namespace ombrel {

// The editor controller's keys, shortcut labels and guided tour.

void EditorWindowController::buildKeys()
{
    // The callbacks hold a guarded pointer, which Qt clears when the controller is destroyed. A
    // late call then does nothing or gives an empty answer (null, false or a zoom of 1.0).
    const QPointer<EditorWindowController> self(this);
    EditorKeys::Host keys;
    keys.window = [self]() -> QWidget* { return self ? self->window() : nullptr; };
    keys.overlay = [self]() -> QWidget* { return self ? self->overlay() : nullptr; };
    keys.findField = [self]() -> QWidget* { return self ? self->m_words->findField() : nullptr; };
    keys.dictate = [self] {
        if (self)
            self->m_commentWords->dictateCurrentComment();
    };
    keys.isListening = [self] { return self && self->m_commentWords->isListening(); };
    keys.stopDictation = [self] {
        if (self)
            self->m_commentWords->stop();
    };
    // Takes the same route as the one-key command, so it ends in a click on the send button.
    keys.send = [self] {
        if (self)
            self->perform(EditorShortcut::send);
    };
    keys.undo = [self] {
        if (self)
            self->undo();
    };
    keys.redo = [self] {
        if (self)
            self->redo();
    };
    keys.zoom = [self](double factor) {
        if (self)
            self->zoom(factor);
    };
    // The canvas belongs to the shown page, so it may be asked for only when there is a page. An
    // editor made ahead of its picture has none and answers 1.0.
    keys.currentZoom
        = [self] { return self && self->m_pages.count() ? self->canvas().zoom() : 1.0; };
    keys.pickTool = [self](int segment) {
        if (!self)
            return;
        ToolStrip* strip = self->m_chrome->tools.modeControl();
        // The segment is set only when it differs, but the mode change below is reported either
        // way, so the key of the tool already chosen still goes through modeChanged.
        if (strip->selectedSegment() != segment)
            strip->setSelectedSegment(segment);
        self->m_chrome->tools.modeChanged();
    };
    // The answer says whether a drawing was removed. False means that there was no page or no
    // selected drawing and nothing changed.
    keys.removeSelectedDrawing = [self] {
        if (!self || !self->m_pages.count() || !self->canvas().selectedDrawing())
            return false;
        self->canvas().removeSelectedDrawing();
        return true;
    };
    keys.removeSelectedBox = [self] {
        if (!self || !self->m_pages.count())
            return false;
        const std::optional<int> box = self->canvas().model().validSelected();
        // Tests whether there is a selection, not its value: box 0 is a valid box and is removed
        // like the others.
        if (!box)
            return false;
        // Removing a box changes the canvas's selection. The flag is up for just that time, so the
        // cards follow without the keyboard moving, and leaving the function puts back whatever
        // value it had before.
        const QScopedValueRollback quiet(self->m_quietSelection, true);
        self->canvas().remove(*box);
        return true;
    };
    keys.perform = [self](EditorShortcut command) {
        if (self)
            self->perform(command);
    };
    keys.syncNotes = [self] {
        if (self)
            self->m_notes->syncNotes(false);
    };
    keys.moveBetweenComments = [self](int step) {
        if (self)
            self->m_typing->moveBetweenComments(step);
    };
    // The window is read once here, unlike in the window callback above, so it has to be built
    // before this runs.
    m_keys = new EditorKeys(std::move(keys), m_window, this);
}

// Commands with a button of their own in the send, copy, share and add cases go through that
// button, so key and mouse start the same action. The remaining cases call the code directly. A
// new command needs a case here, and an entry in labelShortcuts if a control is to show its key.
void EditorWindowController::perform(EditorShortcut command)
{
    switch (command) {
    case EditorShortcut::send:
        m_sendTarget->sendButton()->click();
        break;
    case EditorShortcut::copy:
        m_chrome->actions.copyButton()->click();
        break;
    case EditorShortcut::share:
        m_chrome->actions.shareButton()->click();
        break;
    case EditorShortcut::speak:
        m_commentWords->dictateCurrentComment();
        break;
    case EditorShortcut::edit:
        // With no current comment the command does nothing. The field's own window is activated
        // first, because a widget gets keyboard focus only once its window is active.
        if (QPlainTextEdit* field = m_typing->currentCommentField()) {
            field->window()->activateWindow();
            field->setFocus(Qt::ShortcutFocusReason);
        }
        break;
    case EditorShortcut::add:
        m_chrome->actions.addButton()->click();
        break;
    case EditorShortcut::blur:
        m_words->hidePrivate();
        break;
    case EditorShortcut::tiles:
        cropSelections();
        break;
    case EditorShortcut::organise:
        organiseSteps();
        break;
    case EditorShortcut::wand:
        // In the list look the current field is handed over explicitly. In the other looks
        // CommentWords is asked for the current note and finds it by itself.
        if (NoteLook::current() == NoteLook::list)
            m_commentWords->improveWording(m_typing->currentCommentField());
        else
            m_commentWords->improveCurrentNote();
        break;
    case EditorShortcut::find:
        if (m_window) {
            m_window->activateWindow();
            m_words->findField()->setFocus(Qt::ShortcutFocusReason);
        }
        break;
    case EditorShortcut::look: {
        OMSegmented* looks = m_chrome->look.lookControl();
        // Steps to the next look and wraps at the end. With three looks, index 2 gives (2 + 1) % 3
        // = 0. A negative index counts as 0, so the step from there goes to 1.
        const int next = (std::max(0, looks->selected()) + 1) % int(NoteLook::allCases.size());
        looks->select(next, true);
        // Calling an empty std::function throws, so the handler is tested first.
        if (looks->onChange)
            looks->onChange(next);
        break;
    }
    case EditorShortcut::undo:
        undo();
        break;
    case EditorShortcut::redo:
        redo();
        break;
    case EditorShortcut::keys:
        ShortcutsWindow::present(m_window);
        break;
    }
}

// Needs the keys, chrome, send target and words to be built already. The edit, look and keys
// commands have no entry, so no control is labelled for them. The send key cap is passed
// separately because it shows the key itself, outside a tool tip.
void EditorWindowController::labelShortcuts()
{
    using Labelled = EditorKeys::Labelled;
    ActionButtons& actions = m_chrome->actions;
    m_keys->labelShortcuts(
        {
            Labelled {EditorShortcut::send, m_sendTarget->sendButton()},
            Labelled {EditorShortcut::copy, actions.copyButton()},
            Labelled {EditorShortcut::share, actions.shareButton()},
            Labelled {EditorShortcut::add, actions.addButton()},
            Labelled {EditorShortcut::blur, actions.autoBlurButton()},
            Labelled {EditorShortcut::tiles, m_chrome->pageCommands.cropSelectionsButton()},
            Labelled {EditorShortcut::organise, m_chrome->pageCommands.organiseButton()},
            Labelled {EditorShortcut::wand, actions.improveNoteButton()},
            Labelled {EditorShortcut::speak, actions.speakNoteButton()},
            Labelled {EditorShortcut::undo, m_chrome->pageCommands.undoButton()},
            Labelled {EditorShortcut::redo, m_chrome->pageCommands.redoButton()},
            Labelled {EditorShortcut::find, m_words->findField()},
        },
        m_sendTarget->sendSplit()->keyCap());
}

void EditorWindowController::showMeAround()
{
    // Over a window on screen only: a hidden or minimised editor has nothing to show.
    if (!m_window || !m_window->isVisible())
        return;
    // The tour can outlast this call, and the editor may close meanwhile, so the steps and the
    // closing callback check this pointer before they use the controller.
    const QPointer<EditorWindowController> self(this);
    // Gives the widget around a control, so that a step points at the whole group and not at the
    // single field or button.
    const auto container = [](QWidget* view) { return view ? view->parentWidget() : nullptr; };
    // Each step has a title, a text and a function that finds its widget. The function may answer
    // null: the on-screen layout has no picture holder, for example, so the first step has no
    // widget there.
    std::vector<Tour::Step> steps {
        {QStringLiteral("Welcome to your picture"),
            QStringLiteral("This is what you just captured. Drag anywhere on it to draw a "
                           "numbered box around the thing you want to talk about."),
            [self]() -> QWidget* { return self ? self->m_pictureHolder : nullptr; }},
        {QStringLiteral("Six ways to mark"),
            QStringLiteral("Mark draws a box. Select clicks a real button or text. Blur hides "
                           "something private. Crop keeps a part. Arrow points, and Text adds a "
                           "label. Keys 1 to 6 switch between them."),
            [self]() -> QWidget* { return self ? self->m_chrome->tools.modeControl() : nullptr; }},
        {QStringLiteral("Find, blur and copy"),
            QStringLiteral("Type a word to find it on the picture. The eye blurs emails, cards "
                           "and passwords for you. The next button copies every word in the "
                           "picture as text."),
            [self, container]() -> QWidget* {
                return self ? container(self->m_words->findField()) : nullptr;
            }},
        {QStringLiteral("A card for every mark"),
            QStringLiteral("Each mark gets its own card here, with a close-up of what you "
                           "marked. Type what's wrong, or press the mic and say it. Point at a "
                           "card and its mark lights up."),
            [self]() -> QWidget* {
                // Found by object name among all the window's descendants. The scroll area has to
                // keep the name notesScroll, or this step finds no widget.
                return self && self->m_window
                    ? self->m_window->findChild<QWidget*>(QStringLiteral("notesScroll"))
                    : nullptr;
            }},
        {QStringLiteral("Colour, look and backdrop"),
            QStringLiteral("The dot picks a colour for everything, or for just the mark you've "
                           "selected. The frame puts your picture on a backdrop for sharing."),
            [self, container]() -> QWidget* {
                return self ? container(self->m_chrome->look.colorButton()) : nullptr;
            }},
        {QStringLiteral("Send it"),
            QStringLiteral("Click in your chat, then Send to Chat. Copy puts it on the "
                           "clipboard, Share sends it anywhere, and Pin keeps it on top while "
                           "you work."),
            [self, container]() -> QWidget* {
                return self ? container(self->m_sendTarget->sendButton()) : nullptr;
            }},
    };
    Tour::start(m_window, std::move(steps), [self] {
        if (!self)
            return;
        // The toast is an optional service. Without it the tour still ends by showing the status
        // hint.
        if (self->m_services.toast) {
            self->m_services.toast(QStringLiteral("That's the tour. Show Me Around, in the menu, "
                                                  "brings it back any time."),
                false, self->m_window);
        }
        self->m_status->showHint();
    });
}

} // namespace ombrel
