/*
 * Turns key presses seen by an application-wide event filter into calls on the host's functions. A
 * press goes from eventFilter to keyDown, which first rules out other windows, then tries the keys
 * that work even while typing, then leaves text fields their keys, and last tries the Ctrl keys,
 * tool digits and single-key commands. The result decides whether the press is swallowed or goes
 * on to its widget. Separately, labelShortcuts writes the current keys into tool tips, starting
 * from remembered plain tips.
 */
#include "editor/EditorKeys.h"

#include "editor/views/KeyCap.h"
#include "kit/ActionButton.h"
#include "settings/Tour.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ombrel {

EditorKeys::EditorKeys(Host host, QWidget* home, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_home(home)
{
}

ActionButton* EditorKeys::shortcutsButton()
{
    // The pointer is a QPointer, so it reads null again once the button is destroyed, and the next
    // call makes a new one.
    if (!m_shortcutsButton) {
        m_shortcutsButton = new ActionButton(
            QStringLiteral("keyboard"),
            QStringLiteral("Keyboard shortcuts. Press ? to see them, and change any key."),
            [this] {
                if (m_host.perform)
                    m_host.perform(EditorShortcut::keys);
            },
            m_home);
        m_shortcutsButton->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
    }
    return m_shortcutsButton;
}

EditorKeys::~EditorKeys()
{
    stop();
}

void EditorKeys::watch()
{
    if (m_watching || !qApp)
        return;
    qApp->installEventFilter(this);
    m_watching = true;
}

void EditorKeys::stop()
{
    if (!m_watching)
        return;
    if (qApp)
        qApp->removeEventFilter(this);
    m_watching = false;
}

bool EditorKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Qt shows a key press to the filter for the native window object as well as for the widget.
    // Passing over non-widgets keeps one press from running its command twice.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!keyDown(key, static_cast<QWidget*>(watched)))
        return false;
    key->accept();
    return true;
}

QString EditorKeys::characters(const QKeyEvent* event)
{
    // Shift-/ arrives with the text "?" and is returned as it is. Ctrl-D arrives with a control
    // character, so its key code 0x44 is turned into "d".
    const Qt::KeyboardModifiers held = event->modifiers();
    const QString text = event->text();
    const bool plain = !(held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && !text.isEmpty() && text.at(0).isPrint())
        return text;
    // With Ctrl or Alt the text is a control character or nothing; the key says what it was.
    const int key = event->key();
    if (key >= 0x20 && key < 0x7f)
        return QString(QChar(key)).toLower();
    // The Latin-1 letters have key codes equal to their characters: Ctrl with É (0xC9) gives "é".
    // Keys beyond this range, such as the arrows, give an empty string.
    if (key >= 0xa0 && key <= 0xff)
        return QString(QChar(key)).toLower();
    return {};
}

bool EditorKeys::takesText(const QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    // A spin box counts as typing even when it is read-only, unlike the three kinds of field
    // above.
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

// The order of the checks is the order of precedence: dictation, send and Tab come before the text
// field test, all other keys after it. Returning false leaves the key to the widget it was meant
// for.
bool EditorKeys::keyDown(QKeyEvent* event, QWidget* target)
{
    QWidget* window = m_host.window ? m_host.window() : nullptr;
    if (!window || !target)
        return false;
    QWidget* overlay = m_host.overlay ? m_host.overlay() : nullptr;
    QWidget* home = target->window();
    if (home != window && (!overlay || home != overlay))
        return false;
    if (QApplication::activeModalWidget())
        return false;
    // The tour over the window has its own keys.
    if (Tour* tour = Tour::current(); tour && (tour == target || tour->isAncestorOf(target)))
        return false;

    // Caps Lock, the keypad and the group switch never change the outcome.
    const Qt::KeyboardModifiers held = event->modifiers()
        & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool command = held == Qt::ControlModifier;
    const bool shift = held == Qt::ShiftModifier;
    const bool none = held == Qt::NoModifier;
    const int key = event->key();
    const QString typed = characters(event);
    const QString lower = typed.toLower();
    const auto run = [](const std::function<void()>& action) {
        if (action)
            action();
    };

    // Tested before the listening check below. The dictate call itself stops a running dictation,
    // so stopping it first would make the same press start it again.
    if (command && lower == QLatin1String("d")) {
        run(m_host.dictate);
        return true;
    }
    // Any other key that gets this far ends dictation and then still does its own work.
    if (m_host.isListening && m_host.isListening())
        run(m_host.stopDictation);
    if (command && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        run(m_host.send);
        return true;
    }

    // A key sent to a text field of the picture's window types there, whichever window is active.
    QWidget* focus = takesText(target) ? target : QApplication::focusWidget();
    QWidget* findField = m_host.findField ? m_host.findField() : nullptr;
    const bool findFieldTyping
        = findField && focus && (focus == findField || findField->isAncestorOf(focus));
    // X11 reports Shift-Tab as Backtab.
    const bool tabbing = (key == Qt::Key_Tab || key == Qt::Key_Backtab) && (none || shift);
    // Tab steps forward by 1 and Shift-Tab back by 1, and the press is taken even without a host
    // function. While the find field is typed in, Tab falls through to the text field test and
    // keeps its usual meaning.
    if (tabbing && !findFieldTyping) {
        if (m_host.moveBetweenComments)
            m_host.moveBetweenComments(key == Qt::Key_Tab && none ? 1 : -1);
        return true;
    }
    // From here on plain letters and digits are commands, so a field being edited must have left
    // by this point.
    if (takesText(focus))
        return false;

    // After these the comment cards follow the canvas.
    const auto andSync = [this](const std::function<void()>& action) {
        if (action)
            action();
        if (m_host.syncNotes)
            m_host.syncNotes();
        return true;
    };
    // Only builds the call, so that andSync can run it and then sync the cards. Zooming in
    // multiplies by 1.4 and out by 1/1.4, so one step each way cancels out.
    const auto zoomBy = [this](double factor) {
        return [this, factor] {
            if (m_host.zoom)
                m_host.zoom(factor);
        };
    };
    if (command) {
        // Ctrl-C copies the picture, as the copy key does; in a text field it copies the text.
        if (lower == QLatin1String("c")) {
            if (m_host.perform)
                m_host.perform(EditorShortcut::copy);
            return true;
        }
        if (lower == QLatin1String("z"))
            return andSync(m_host.undo);
        if (lower == QLatin1String("=") || lower == QLatin1String("+"))
            return andSync(zoomBy(zoomStep));
        if (lower == QLatin1String("-"))
            return andSync(zoomBy(1 / zoomStep));
        if (lower == QLatin1String("0")) {
            // The host only zooms by a factor, so returning to 1 takes the inverse of the current
            // zoom: at 2.5 the factor is 0.4. The floor of 0.01 keeps a zoom of zero from dividing
            // by zero.
            const double now = m_host.currentZoom ? m_host.currentZoom() : 1;
            return andSync(zoomBy(1 / std::max(0.01, now)));
        }
        return false;
    }
    if (held == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (lower == QLatin1String("z"))
            return andSync(m_host.redo);
        if (lower == QLatin1String("=") || lower == QLatin1String("+"))
            return andSync(zoomBy(zoomStep));
        return false;
    }
    if (shift) {
        // With Shift alone only "?" is a command; a capital letter does not run the command of its
        // small letter.
        if (typed != QLatin1String("?"))
            return false;
        const std::optional<EditorShortcut> found = EditorShortcut::action(typed);
        if (!found)
            return false;
        if (m_host.perform)
            m_host.perform(*found);
        return true;
    }
    if (!none)
        return false;

    // The length test comes first because the string is empty for keys without a character. '1'
    // gives segment 0 and '6' gives segment 5.
    if (lower.size() == 1 && lower.at(0) >= QLatin1Char('1') && lower.at(0) <= QLatin1Char('6')) {
        const int segment = lower.at(0).unicode() - '1';
        return andSync([this, segment] {
            if (m_host.pickTool)
                m_host.pickTool(segment);
        });
    }
    const bool deleting = key == Qt::Key_Backspace || key == Qt::Key_Delete;
    // A selected drawing goes before a selected box, which is tried only at the end. Backspace and
    // Delete have no printable text, so the command lookup between the two is skipped for them.
    if (deleting && m_host.removeSelectedDrawing && m_host.removeSelectedDrawing())
        return true;
    if (!typed.isEmpty()) {
        if (const std::optional<EditorShortcut> found = EditorShortcut::action(typed)) {
            if (m_host.perform)
                m_host.perform(*found);
            return true;
        }
    }
    if (deleting && m_host.removeSelectedBox && m_host.removeSelectedBox()) {
        if (m_host.syncNotes)
            m_host.syncNotes();
        return true;
    }
    return false;
}

void EditorKeys::labelShortcuts(const std::vector<Labelled>& controls, KeyCap* sendKeyCap)
{
    for (const Labelled& each : controls) {
        QWidget* control = each.control;
        if (!control)
            continue;
        // An unknown control reads as an empty string here and gets its tip in the block below:
        // its own tool tip, or the command's title if it has none. Later calls build on that
        // stored text and not on the tip now shown.
        QString plain = m_plainTips.value(control);
        if (!m_plainTips.contains(control)) {
            plain = control->toolTip().isEmpty() ? each.command.title() : control->toolTip();
            m_plainTips.insert(control, plain);
        }
        control->setToolTip(each.command.key()
                ? plain + QStringLiteral(" Key: ") + each.command.keyLabel() + QLatin1Char('.')
                : plain);
    }
    if (sendKeyCap) {
        const EditorShortcut send = EditorShortcut::send;
        sendKeyCap->setText(send.key() ? send.keyLabel() : QString());
    }
}

std::optional<QString> EditorKeys::plainTip(const QWidget* control) const
{
    const auto found = m_plainTips.constFind(control);
    if (found == m_plainTips.cend())
        return std::nullopt;
    return *found;
}

} // namespace ombrel
