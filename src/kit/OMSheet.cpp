/*
 * Builds a titled panel with a footer of buttons, shows it in a dialog and reports a yes-or-no
 * answer through a callback. The constructor lays out the labels, content and buttons; present()
 * then measures the sheet, wraps it in a new Panel and stores the callback. Button presses, keys
 * and the close box lead through accepted() or cancelled() to answer(), which takes the panel down
 * and calls the callback. A shown sheet is a child of its panel, so deleting the panel deletes the
 * sheet too.
 */
#include "kit/OMSheet.h"

#include "kit/KitAccessibility.h"
#include "kit/KitSurface.h"
#include "kit/OMButton.h"
#include "kit/OMLabel.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"
#include "kit/OMWords.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace ombrel {

namespace OMSheetParts {

// The panel a sheet is shown in: its keys and its close box answer through the sheet.
class Panel : public QDialog {
public:
    Panel(OMSheet* sheet, QWidget* parent)
        : QDialog(parent)
        , m_sheet(sheet)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (m_sheet && event->modifiers() == Qt::NoModifier && m_sheet->handleKey(event->key()))
            return;
        // The keypad's Enter key arrives with KeypadModifier set, so it needs a check of its own.
        if (m_sheet && event->modifiers() == Qt::KeypadModifier && m_sheet->handleKey(event->key()))
            return;
        // Return never falls through to QDialog's own default button.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            return;
        // Escape on a sheet without a Cancel button gets here; QDialog turns it into reject(), so
        // it still cancels.
        QDialog::keyPressEvent(event);
    }
    // Replaces QDialog's own closing: answer() hides the panel, not this method. The close box
    // comes through here as well.
    void reject() override
    {
        if (m_sheet)
            m_sheet->cancelled();
    }

private:
    QPointer<OMSheet> m_sheet;
};

} // namespace OMSheetParts

std::optional<QString> OMSheet::defaultCancel()
{
    return OMWords::cancel();
}

qreal OMSheet::clampWidth(qreal width)
{
    return std::clamp<qreal>(width, 480, 720);
}

// The sheet becomes the parent of `content` and the `extra` buttons, so they are deleted with it.
// An empty `help` or `action`, or no `cancel`, leaves that part out.
OMSheet::OMSheet(const QString& title, const QString& help, QWidget* content, const QString& action,
    const std::optional<QString>& cancel, bool destructive, const std::vector<OMButton*>& extra,
    qreal width)
    : QWidget(nullptr)
    , m_width(clampWidth(width))
    , m_destructive(destructive)
{
    static const bool role = [] {
        kit::setAccessibleRole("ombrel::OMSheet", QAccessible::Grouping);
        return true;
    }();
    Q_UNUSED(role);

    // 48 is the left and right margin of 24 each: a width of 600 leaves 552 for the text.
    const int inner = int(m_width) - 48;
    auto* titleLabel = new OMLabel(title, OMType::page(), OM::text(), 0, inner, this);
    m_titleLabel = titleLabel;

    auto* body = new QVBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);
    body->addWidget(titleLabel);
    if (!help.isEmpty())
        body->addWidget(new OMLabel(help, OMType::body(), OM::text2(), 0, inner, this));
    if (content) {
        // The layout's own spacing of 8 is added to this, which makes the gap above the content
        // 16.
        body->addSpacing(16 - 8);
        content->setParent(this);
        body->addWidget(content);
    }

    m_footer = new QHBoxLayout;
    m_footer->setContentsMargins(0, 0, 0, 0);
    m_footer->setSpacing(8);
    for (OMButton* button : extra) {
        button->setParent(this);
        m_footer->addWidget(button, 0, Qt::AlignVCenter);
    }
    m_footer->addStretch(1);
    if (cancel) {
        m_cancelButton = new OMButton(
            *cancel, OMButton::Kind::secondary, OMButton::Size::regular, QString(),
            [this] { cancelled(); }, this);
        m_footer->addWidget(m_cancelButton, 0, Qt::AlignVCenter);
    }
    if (!action.isEmpty()) {
        m_primary = new OMButton(
            action, destructive ? OMButton::Kind::danger : OMButton::Kind::primary,
            OMButton::Size::regular, QString(), [this] { accepted(); }, this);
        m_footer->addWidget(m_primary, 0, Qt::AlignVCenter);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 28, 24, 20);
    outer->setSpacing(24);
    outer->addLayout(body);
    outer->addLayout(m_footer);
    setFixedWidth(int(m_width));
    // present() reads this back as the panel's window title.
    setAccessibleName(title);
    kit::repaintOnAppearanceChange(this);
}

QStringList OMSheet::buttonTitles() const
{
    QStringList titles;
    // The stretch has no widget, so the cast gives null and it is skipped.
    for (int i = 0; i < m_footer->count(); ++i)
        if (auto* button = qobject_cast<OMButton*>(m_footer->itemAt(i)->widget()))
            titles << button->text();
    return titles;
}

void OMSheet::present(QWidget* window, std::function<void(bool)> done)
{
    if (layout())
        layout()->activate();
    // heightForWidth() is negative when nothing in the layout depends on the width; sizeHint()
    // then gives the height.
    const QSize fitting(int(m_width),
        heightForWidth(int(m_width)) > 0 ? heightForWidth(int(m_width)) : sizeHint().height());
    QScreen* screen
        = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // At most 70% of the screen's available height: 1000 gives 700.
    const int limit = screen ? int(0.7 * screen->availableGeometry().height()) : 630;
    const int height = std::min(fitting.height(), limit);

    if (m_sheetWindow) {
        // Shown again: the old panel goes without answering.
        m_answer = nullptr;
        // The sheet must leave the old panel first, or it would be deleted with it as a child.
        setParent(nullptr);
        m_sheetWindow->deleteLater();
    }
    auto* panel = new OMSheetParts::Panel(this, window);
    panel->setWindowTitle(accessibleName());
    auto* holder = new QVBoxLayout(panel);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(this);
    panel->setFixedSize(fitting.width(), height);
    m_sheetWindow = panel;
    m_answer = std::move(done);

    if (window) {
        panel->setWindowModality(Qt::WindowModal);
        const QRect over = window->frameGeometry();
        panel->move(over.center() - QPoint(fitting.width() / 2, height / 2));
        panel->show();
    } else {
        if (screen)
            panel->move(
                screen->availableGeometry().center() - QPoint(fitting.width() / 2, height / 2));
        panel->show();
        panel->raise();
        panel->activateWindow();
    }
    QWidget* field = firstDescendant(this, [](QWidget* view) {
        auto* edit = qobject_cast<QLineEdit*>(view);
        return edit && !edit->isReadOnly() && edit->isEnabled();
    });
    if (field)
        field->setFocus();
}

// Return counts as handled even when it presses nothing, as on a destructive sheet or one without
// an action.
bool OMSheet::handleKey(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A destructive sheet has no default key.
        if (m_primary && !m_destructive)
            accepted();
        return true;
    }
    if (key == Qt::Key_Escape && m_cancelButton) {
        cancelled();
        return true;
    }
    return false;
}

void OMSheet::accepted()
{
    answer(true);
}

void OMSheet::cancelled()
{
    answer(false);
}

void OMSheet::answerForTests(bool accepted)
{
    answer(accepted);
}

void OMSheet::answer(bool accepted)
{
    if (QDialog* panel = m_sheetWindow) {
        panel->hide();
        // Deletion waits for the event loop, because this can run inside a click or key handler of
        // the panel or its children.
        panel->deleteLater();
    }
    m_sheetWindow = nullptr;
    // The callback is moved out and the member emptied before the call. A second answer then finds
    // nothing to call, and a callback that presents the sheet again does not get its new callback
    // wiped.
    auto pending = std::move(m_answer);
    m_answer = nullptr;
    if (pending)
        pending(accepted);
}

void OMSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OM::raised().resolve(this));
}

} // namespace ombrel
