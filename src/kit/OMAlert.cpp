/*
 * Builds message boxes, shows them and passes the answer to a callback. base() fills in the text,
 * addButtons() adds the buttons and records which one is the action, and run() shows the box,
 * reports and disposes of it; choseAction() then compares the clicked button with the recorded
 * one. make() stops before run(), so its caller shows and disposes of the box. The text request
 * takes another path, through a sheet holding a field.
 */
#include "kit/OMAlert.h"

#include "kit/OMField.h"
#include "kit/OMSheet.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace ombrel::OMAlert {

namespace OMAlertParts {

constexpr const char* actionProperty = "om.actionButton";

// The box belongs to `parent` when there is one. A missing detail becomes an empty string, for
// which QMessageBox shows no second text.
QMessageBox* base(const QString& title, const std::optional<QString>& detail, QWidget* parent)
{
    auto* alert = new QMessageBox(parent);
    alert->setText(title);
    alert->setInformativeText(detail.value_or(QString()));
    alert->setWindowTitle(title);
    return alert;
}

// Sets up the first (action) button and the optional cancel button as `make` describes.
QPushButton* addButtons(QMessageBox* alert, const QString& action,
    const std::optional<QString>& cancel, bool destructive)
{
    QPushButton* first = alert->addButton(
        action, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    // Stored as a plain QObject* because actionButton() reads that exact type back before casting
    // it.
    alert->setProperty(actionProperty, QVariant::fromValue<QObject*>(first));
    if (cancel) {
        QPushButton* second = alert->addButton(*cancel, QMessageBox::RejectRole);
        // Escape and closing the box both count as this button, so they are answered as a cancel.
        alert->setEscapeButton(second);
        if (destructive) {
            // Return never confirms a destructive action.
            first->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
            // A push button in a dialog is auto-default and would take Return once focused. With
            // this off, Return passes on to the default button, which is Cancel.
            first->setAutoDefault(false);
            alert->setDefaultButton(second);
        } else {
            alert->setDefaultButton(first);
        }
    } else {
        // Qt also treats a lone button as the escape button, so Escape here counts as choosing the
        // action.
        alert->setDefaultButton(first);
    }
    return first;
}

// Window-modal on `window` and answered when it closes, or application-modal and answered now.
void run(QMessageBox* alert, QWidget* window, std::function<void(const QMessageBox*)> answered)
{
    if (window) {
        alert->setWindowModality(Qt::WindowModal);
        // The answer is read before the box goes, since choseAction() needs its clicked button.
        // deleteLater() is needed because the box is still emitting finished() here, and deleting
        // it at once would destroy the sender in mid-signal.
        QObject::connect(alert, &QMessageBox::finished, alert, [alert, answered] {
            answered(alert);
            alert->deleteLater();
        });
        alert->open();
        return;
    }
    // Blocks in a nested event loop until the box is answered; no signal of the box is running
    // afterwards, so it can be deleted directly.
    alert->exec();
    answered(alert);
    delete alert;
}

} // namespace OMAlertParts

QMessageBox* make(const QString& title, const std::optional<QString>& detail, const QString& action,
    const std::optional<QString>& cancel, bool destructive, OMTone tone, QWidget* parent)
{
    QMessageBox* alert = OMAlertParts::base(title, detail, parent);
    // `destructive` outranks the tone: a destructive alert with the warn tone still gets the
    // critical icon.
    if (tone == OMTone::danger || destructive)
        alert->setIcon(QMessageBox::Critical);
    else if (tone == OMTone::warn)
        alert->setIcon(QMessageBox::Warning);
    else
        alert->setIcon(QMessageBox::Information);
    OMAlertParts::addButtons(alert, action, cancel, destructive);
    return alert;
}

QAbstractButton* actionButton(const QMessageBox* alert)
{
    return alert ? qobject_cast<QAbstractButton*>(
               alert->property(OMAlertParts::actionProperty).value<QObject*>())
                 : nullptr;
}

bool choseAction(const QMessageBox* alert)
{
    const QAbstractButton* action = actionButton(alert);
    // The null check comes first because a foreign box that was never clicked has neither button,
    // and two nulls would otherwise match.
    return action && alert->clickedButton() == action;
}

void confirm(const QString& title, const std::optional<QString>& detail, const QString& action,
    const QString& cancel, bool destructive, QWidget* window, std::function<void(bool)> done)
{
    QMessageBox* alert = OMAlertParts::base(title, detail, window);
    alert->setIcon(destructive ? QMessageBox::Critical : QMessageBox::Warning);
    OMAlertParts::addButtons(alert, action, cancel, destructive);
    // `done` runs for either outcome, with false for Cancel or Escape, and while the box still
    // exists.
    OMAlertParts::run(alert, window, [done](const QMessageBox* answered) {
        if (done)
            done(choseAction(answered));
    });
}

void problem(const QString& title, const std::optional<QString>& detail, QWidget* window,
    std::function<void()> retry)
{
    QMessageBox* alert = OMAlertParts::base(title, detail, window);
    alert->setIcon(QMessageBox::Critical);
    if (retry)
        OMAlertParts::addButtons(alert, OMWords::tryAgain(), OMWords::cancel(), false);
    else
        OMAlertParts::addButtons(
            alert, QCoreApplication::translate("family", "OK"), std::nullopt, false);
    OMAlertParts::run(alert, window, [retry](const QMessageBox* answered) {
        // The lone OK is recorded as the action too, so choseAction() is true for it. Testing
        // `retry` first keeps an empty function from being called, which would throw.
        if (retry && choseAction(answered))
            retry();
    });
}

// "  notes " gives "notes" when accepted and nothing when cancelled; spaces alone give nothing
// either way.
std::optional<QString> textAnswer(bool accepted, const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!accepted || trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

OMSheet* askForText(const QString& title, const std::optional<QString>& detail,
    const QString& placeholder, const QString& text, const QString& action, QWidget* window,
    std::function<void(std::optional<QString>)> done)
{
    auto* field = new OMField(placeholder, text);
    field->setMinimumWidth(300);
    auto* sheet = new OMSheet(title, detail.value_or(QString()), field, action);
    // If the field is gone when the sheet answers, the guard is null, the text reads as empty and
    // `done` gets nothing.
    QPointer<OMField> fieldGuard(field);
    sheet->present(window, [fieldGuard, done](bool accepted) {
        if (done)
            done(textAnswer(accepted, fieldGuard ? fieldGuard->text() : QString()));
    });
    return sheet;
}

} // namespace ombrel::OMAlert
