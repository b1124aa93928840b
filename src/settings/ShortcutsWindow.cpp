/*
 * Shows a panel listing the editor commands with their keys, and lets the user give each one
 * another key. A click on a key button stores its command in `m_waitingFor`; the next key press
 * reaches `keyDown` through an event filter on the whole application, which sets, clears or
 * refuses the key. `EditorShortcut` holds the keys and the buttons only display them, so `refresh`
 * rereads the labels after a change. `present` finishes a panel that is still open before making a
 * new one; `open` installs the filter, and `finish` or the destructor removes it.
 */
#include "settings/ShortcutsWindow.h"

#include "kit/GlassButton.h"
#include "kit/GlassView.h"
#include "kit/KitSurface.h"
#include "kit/LabelWrapping.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMType.h"
#include "platform/WindowPolicy.h"
#include "settings/SettingsShortcutKeys.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace ombrel {

namespace shortcutswindow_detail {

// The pointer clears itself when the panel is destroyed by other means, so `current` never returns
// a deleted panel.
QPointer<ShortcutsWindow>& open()
{
    static QPointer<ShortcutsWindow> panel;
    return panel;
}

// Equals `glassWidth` less the layout's side margins of 24 each: 660 - 48 = 612. Change the three
// together.
constexpr int textWidth = 612;
constexpr int glassWidth = 660;

QLabel* label(const QString& text, const QFont& font, const OMColor& color, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    made->setFont(font);
    kit::setTextColor(made, color);
    return made;
}

} // namespace shortcutswindow_detail

// ---- key button

ShortcutKeyButton::ShortcutKeyButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    setFont(OMType::mono(12));
    setCursor(Qt::PointingHandCursor);
    // Without keyboard focus, the button can't take Space as a click.
    setFocusPolicy(Qt::NoFocus);
}

QSize ShortcutKeyButton::sizeHint() const
{
    // Leaves 10 on each side of the text, with a minimum width of 44: text 20 wide would give 40
    // and becomes 44, while text 60 wide gives 80.
    const int width = fontMetrics().horizontalAdvance(text()) + 20;
    return {std::max(44, width), 24};
}

void ShortcutKeyButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    SettingsKeyBadge::paintCap(painter, rect(), this);
    painter.setPen(OM::text().resolve(this));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- the panel

ShortcutsWindow* ShortcutsWindow::current()
{
    return shortcutswindow_detail::open();
}

void ShortcutsWindow::present(QWidget* beside)
{
    if (ShortcutsWindow* old = current()) {
        old->finish();
        // Deletion waits for the event loop, so a call that started in one of the old panel's own
        // handlers can still return through it.
        old->deleteLater();
    }
    auto* panel = new ShortcutsWindow();
    shortcutswindow_detail::open() = panel;
    panel->open(beside);
}

ShortcutsWindow::ShortcutsWindow()
    : GlassPopover(OMRadius::dialog, false)
{
    setMovableByBackground(true);
    using namespace shortcutswindow_detail;
    // Unlike the other glass panels it takes the keyboard: it listens for the new key.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    WindowPolicy::apply(this, {WindowPolicy::floating, true, false, false});
    setWindowTitle(QStringLiteral("Keyboard shortcuts"));

    QWidget* surface = glass();
    auto* main = new QVBoxLayout(surface);
    main->setContentsMargins(24, 22, 24, 20);
    main->setSpacing(10);
    main->addWidget(
        label(QStringLiteral("Keyboard shortcuts"), OMType::title(), OM::text(), surface));
    main->addSpacing(-6); // 4 after the heading
    QLabel* explanation = label(QStringLiteral("In the editor, press Esc to stop typing, then one "
                                               "key. Click a key here and press another to change "
                                               "it."),
        OMType::label(), OM::text2(), surface);
    wrapsWords(explanation);
    explanation->setMaximumWidth(textWidth);
    main->addWidget(explanation);

    auto* columns = new QHBoxLayout();
    columns->setSpacing(24);
    QVBoxLayout* halves[2] = {new QVBoxLayout(), new QVBoxLayout()};
    for (QVBoxLayout* half : halves) {
        half->setSpacing(2);
        columns->addLayout(half, 1);
    }
    // The two glass buttons get bare callbacks with no receiver object, so the guarded pointer
    // turns a late call into nothing once the panel is gone.
    const QPointer<ShortcutsWindow> self(this);
    for (EditorShortcut::Value each : EditorShortcut::allCases) {
        const EditorShortcut command(each);
        auto* row = new QHBoxLayout();
        row->setContentsMargins(4, 2, 0, 2);
        QLabel* title = label(command.title(), OMType::body(), OM::text(), surface);
        wrapsWords(title);
        // The title's own width is ignored, so a long title wraps within its half instead of
        // widening the column.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(title, 1);
        auto* key = new ShortcutKeyButton(command.keyLabel(), surface);
        // `keyPressed` turns this name back into the command, so it must stay the raw value or
        // clicks do nothing.
        key->setObjectName(command.rawValue());
        key->setToolTip(QStringLiteral("Click, then press the key you want for ")
            + command.title().toLower() + QStringLiteral(". Delete turns it off."));
        key->setAccessibleName(command.title() + QStringLiteral(" key"));
        connect(key, &QAbstractButton::clicked, this, [self, key] {
            if (self)
                self->keyPressed(key);
        });
        row->addWidget(key, 0, Qt::AlignVCenter);
        m_keyButtons.insert(each, key);
        // Commands up to and including `organise` go left and the rest right, so the order of the
        // enum values decides the split.
        halves[each <= EditorShortcut::organise ? 0 : 1]->addLayout(row);
    }
    // The stretches keep the rows at the top when one column is shorter than the other.
    halves[0]->addStretch(1);
    halves[1]->addStretch(1);
    main->addLayout(columns);

    QLabel* footer = label(footerText, OMType::small(), OM::text3(), surface);
    wrapsWords(footer);
    footer->setMaximumWidth(textWidth);
    main->addWidget(footer);
    m_note = label(QString(), OMType::label(), OM::ok(), surface);
    main->addWidget(m_note);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    auto* reset = new GlassButton(QStringLiteral("Reset"), false, [self] {
        if (self)
            self->resetPressed();
    });
    reset->setToolTip(QStringLiteral("Put every shortcut back to how it started"));
    reset->setAccessibleName(QStringLiteral("Reset"));
    auto* done = new GlassButton(QStringLiteral("Done"), true, [self] {
        if (self)
            self->finish();
    });
    done->setToolTip(QStringLiteral("Close the shortcuts"));
    done->setAccessibleName(QStringLiteral("Done"));
    buttons->addWidget(reset, 1);
    buttons->addWidget(done, 1);
    main->addLayout(buttons);
    surface->setFixedWidth(glassWidth);
}

ShortcutsWindow::~ShortcutsWindow()
{
    // Covers a panel destroyed without `finish`; `qApp` is null if the application object has
    // already gone.
    if (m_watching && qApp)
        qApp->removeEventFilter(this);
}

void ShortcutsWindow::open(QWidget* beside)
{
    glass()->adjustSize();
    adjustSize();
    const QSize size = sizeHint().expandedTo(glass()->sizeHint());
    // `beside` only picks the screen; the panel is centred there, not placed next to the widget.
    QScreen* screen = beside && beside->window() ? beside->window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // On the fallback area the centre is (639, 399), so a size of 660 by 500 starts at (309, 149).
    const QPoint origin = visible.center() - QPoint(size.width() / 2, size.height() / 2);
    present(QRect(origin, size));
    activateWindow();
    if (!m_watching && qApp) {
        // Filtering at the application sees a key before the focused child of the panel can use
        // it.
        qApp->installEventFilter(this);
        m_watching = true;
    }
}

void ShortcutsWindow::finish()
{
    if (m_watching && qApp)
        qApp->removeEventFilter(this);
    m_watching = false;
    hide();
    // The comparison keeps an older panel that finishes late from clearing the entry of a newer
    // one.
    if (current() == this)
        shortcutswindow_detail::open() = nullptr;
}

void ShortcutsWindow::keyPressed(QAbstractButton* button)
{
    const std::optional<EditorShortcut> command
        = button ? EditorShortcut::fromRawValue(button->objectName()) : std::nullopt;
    if (!command)
        return;
    // Another button may still read "Press a key" from an earlier click; this restores its label
    // before the wait moves to the new command.
    refresh();
    m_waitingFor = command;
    button->setText(QStringLiteral("Press a key"));
    button->updateGeometry();
    m_note->clear();
}

void ShortcutsWindow::refresh()
{
    for (auto it = m_keyButtons.cbegin(); it != m_keyButtons.cend(); ++it) {
        if (it.value()) {
            it.value()->setText(EditorShortcut(it.key()).keyLabel());
            // The width hint follows the text, so the layout must be told when a label changes.
            it.value()->updateGeometry();
        }
    }
}

void ShortcutsWindow::resetPressed()
{
    EditorShortcut::resetAll();
    // Ends a pending wait, or the next key would still be assigned to the command clicked before
    // the reset.
    m_waitingFor.reset();
    refresh();
    m_note->setText(QStringLiteral("Every shortcut is back to how it started."));
    EditorShortcut::changed();
}

bool ShortcutsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // An application filter also sees objects that aren't widgets, such as `QWindow`, for which
    // the cast below would be invalid.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    // Keys of other windows are never touched.
    if (static_cast<QWidget*>(watched)->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!keyDown(key))
        return false;
    key->accept();
    return true;
}

bool ShortcutsWindow::keyDown(QKeyEvent* event)
{
    const int key = event->key();
    // With no command waiting, Esc closes the panel and other keys go on to their usual receiver.
    if (!m_waitingFor) {
        if (key != Qt::Key_Escape)
            return false;
        finish();
        return true;
    }
    const EditorShortcut command = *std::exchange(m_waitingFor, std::nullopt);
    // Shift still applies (Shift-/ gives "?"); Ctrl, Alt and Super keep the key from counting.
    const QString typed = event->text();
    const bool held
        = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Here Esc only cancels the wait and leaves the key as it was; a second Esc closes the panel.
    if (key == Qt::Key_Escape) {
        m_note->clear();
    } else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        command.setKey(std::nullopt);
        m_note->setText(command.title() + QStringLiteral(" has no key now."));
    } else if (!held && EditorShortcut::usable(typed)) {
        // `setKey` returns the command that gave up this key, if there was one. With titles "Crop"
        // and "Blur" and the label "C", the note reads "C is now crop. Blur has no key."
        const std::optional<EditorShortcut> lost = command.setKey(typed);
        QString note = command.keyLabel() + QStringLiteral(" is now ") + command.title().toLower()
            + QLatin1Char('.');
        if (lost)
            note += QLatin1Char(' ') + lost->title() + QStringLiteral(" has no key.");
        m_note->setText(note);
    } else {
        m_note->setText(refusal);
    }
    // Needed after a cancel or a refusal too, since the clicked button still reads "Press a key".
    refresh();
    EditorShortcut::changed();
    return true;
}

} // namespace ombrel
