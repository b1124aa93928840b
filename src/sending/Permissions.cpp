/*
 * Explains to the user what the desktop must allow, and sends waiting pictures once it does. The
 * public functions go through the replaceable functions in world(), whose defaults show message
 * boxes, query the accessibility bus and start the settings program. explainAccessibility() has
 * the longest path: it asks, switches accessibility on, opens the settings and, if files were
 * given, polls with a timer until they can be sent. g_waitingToSend holds that one timer.
 */
#include "sending/Permissions.h"

#include "platform/AccessibilityBus.h"
#include "platform/ScreenSource.h"
#include "platform/WindowPolicy.h"
#include "sending/ChatSender.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

namespace ombrel {

const QString Permissions::screenRecordingTitle
    = QStringLiteral("Let Ombrel Capture see your screen");
const QString Permissions::screenRecordingMessage = QStringLiteral(
    "Your computer asks before any app can take a picture of your screen. You only do this "
    "once.\n\nTurn on Ombrel Capture in the list that opens. If it asks to quit and reopen, say "
    "yes. If the camera button doesn't come back, open Ombrel Capture again.");
const QString Permissions::accessibilityTitle
    = QStringLiteral("Let Ombrel Capture paste into your chat");
// Ends with a blank line because explainAccessibility() appends one of the two endings below,
// depending on whether files are waiting.
const QString Permissions::accessibilityStart = QStringLiteral(
    "Ombrel Capture presses Ctrl+V and Enter in your chat when you click Send, and names the "
    "buttons and images you point at. For that your desktop's accessibility must be on, so that "
    "other apps say where their text fields and buttons are. You only do this once.\n\n");
const QString Permissions::accessibilityEndingWithoutFiles = QStringLiteral(
    "Click Turn On to switch on your desktop's accessibility. Then open Recent from the small "
    "button above the camera and click the send icon on your picture.");
const QString Permissions::accessibilityEndingWithFiles = QStringLiteral(
    "Click Turn On to switch on your desktop's accessibility. Then click in your chat when I "
    "ask, and your picture goes in. It's also on the clipboard and in Recent.");
const QString Permissions::accessibilityButton = QStringLiteral("Turn On");
const QString Permissions::openSettingsButton = QStringLiteral("Open Settings");
const QString Permissions::failureMessage = QStringLiteral(
    "Please try again. If it keeps happening, quit Ombrel Capture from the tray and open it "
    "again. If your disk is nearly full, free up some space first.");
const QString Permissions::sentAfterPermission
    = QStringLiteral("All set. Sending your picture now.");

namespace {

// The application object owns the timer; this pointer only watches it and turns null once the
// timer is deleted.
QPointer<QTimer> g_waitingToSend;

QMessageBox* makeAlert(const QString& title, const QString& message)
{
    auto* alert
        = new QMessageBox(QMessageBox::NoIcon, QApplication::applicationDisplayName(), title);
    alert->setInformativeText(message);
    // The callers hold the alert in a unique_ptr and askAlert() reads it after it closes, so Qt
    // must not delete it on close.
    alert->setAttribute(Qt::WA_DeleteOnClose, false);
    Permissions::keepOnTop(alert);
    return alert;
}

void presentAlert(const QString& title, const QString& message)
{
    std::unique_ptr<QMessageBox> alert(makeAlert(title, message));
    alert->setStandardButtons(QMessageBox::Ok);
    // exec() waits in a nested event loop, so timers and other events still run while the alert is
    // open.
    alert->exec();
}

bool askAlert(const QString& title, const QString& message, const QString& button)
{
    std::unique_ptr<QMessageBox> alert(makeAlert(title, message));
    QPushButton* open = alert->addButton(button, QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    alert->setDefaultButton(open);
    alert->exec();
    // Compares against the one agreeing button, so "Not Now" and dismissing the alert both answer
    // false. The alert has to be alive here, as it owns the button.
    return alert->clickedButton() == open;
}

// Other programs expose their controls while the desktop's accessibility is on; asking with
// `prompt` turns it on (the user agreed in the alert first).
bool accessibilityBusEnabled(bool prompt)
{
    AccessibilityBus& bus = AccessibilityBus::current();
    if (bus.isEnabled())
        return true;
    // Answers false even right after switching accessibility on, because the result tells how
    // things stood before the request. A later call sees the change.
    if (prompt)
        bus.enable();
    return false;
}

// The desktop's own settings for a pane, where the desktop has them.
void openSettingsPane(const QString& pane)
{
    const QString gnome = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    // Needs both the GNOME settings program and the pane name "accessibility"; with any other
    // combination nothing opens. The program is started detached, so it outlives this one.
    if (!gnome.isEmpty() && pane == QLatin1String("accessibility"))
        QProcess::startDetached(gnome, {QStringLiteral("universal-access")});
}

Permissions::World defaultWorld()
{
    Permissions::World world;
    world.show = presentAlert;
    world.ask = askAlert;
    world.trusted = accessibilityBusEnabled;
    world.openPane = openSettingsPane;
    world.toast = [](const QString&) {};
    // Minutes may have passed: the user is asked again where the pictures go rather than
    // having them pasted into whatever is in front by then.
    world.send = [](const QList<QUrl>& files) { return ChatSender::sendAfterPermission(files); };
    return world;
}

} // namespace

Permissions::World& Permissions::world()
{
    // Built at the first call and returned by reference, so a function replaced in it takes effect
    // for all later calls until resetWorld().
    static World w = defaultWorld();
    return w;
}

void Permissions::resetWorld()
{
    world() = defaultWorld();
    if (g_waitingToSend)
        g_waitingToSend->deleteLater();
    // Cleared at once, since deleteLater() acts only when the event loop runs and waitingToSend()
    // should answer null straight away.
    g_waitingToSend = nullptr;
}

void Permissions::keepOnTop(QMessageBox* alert)
{
    // Modality has to be set before the alert is shown; on a visible window the change would not
    // take effect.
    alert->setWindowModality(Qt::ApplicationModal);
    WindowPolicy::apply(alert, {WindowPolicy::floating, true, false, false});
}

void Permissions::show(const QString& title, const QString& message)
{
    world().show(title, message);
}

bool Permissions::askToOpenSettings(
    const QString& title, const QString& message, const QString& button)
{
    return world().ask(title, message, button);
}

void Permissions::explainScreenRecording()
{
    // The pane is opened only after the user agreed in the alert.
    if (askToOpenSettings(screenRecordingTitle, screenRecordingMessage))
        world().openPane(QStringLiteral("screen-recording"));
}

QString Permissions::failureText(const std::optional<QString>& error)
{
    if (!error)
        return failureMessage;
    // The system's own text is added below the general advice; without an error the advice stands
    // alone.
    return failureMessage + QStringLiteral("\n\nYour system said: ") + *error;
}

void Permissions::explainFailure(const QString& title, const std::optional<QString>& error)
{
    // A missing screen permission takes precedence: the user then gets the permission request
    // instead, and the given title and error are not shown.
    if (!ScreenSource::current().preflight()) {
        explainScreenRecording();
        return;
    }
    show(title, failureText(error));
}

void Permissions::explainAccessibility(const std::optional<QList<QUrl>>& files)
{
    // What counts is whether a list was passed, not whether it has entries: an empty list still
    // gets the ending about the picture and starts the timer.
    const QString message = accessibilityStart
        + (files ? accessibilityEndingWithFiles : accessibilityEndingWithoutFiles);
    if (!askToOpenSettings(accessibilityTitle, message, accessibilityButton))
        return;
    // The result is ignored on purpose of order: this call makes the request, and the timer below
    // finds out whether it worked.
    world().trusted(true);
    world().openPane(QStringLiteral("accessibility"));
    if (!files)
        return;

    // One wait at a time. A second request replaces the first, whose files are then not sent from
    // here.
    if (g_waitingToSend) {
        g_waitingToSend->stop();
        g_waitingToSend->deleteLater();
    }
    // Parented to the application because this function returns long before the wait ends.
    auto* timer = new QTimer(QCoreApplication::instance());
    g_waitingToSend = timer;
    timer->setInterval(world().pollIntervalMs);
    // The count is shared through a pointer because a lambda can't change its by-value captures;
    // what it points to can change and lasts as long as the connection.
    auto ticks = std::make_shared<int>(0);
    // A copy of its own, as the caller's list may be gone by the time the timer fires.
    const QList<QUrl> toSend = *files;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ticks, toSend] {
        ++*ticks;
        // Asks with false, so a tick only checks and doesn't request accessibility again.
        if (world().trusted(false)) {
            // Stopped before sending: if send() runs an event loop of its own, a live timer would
            // fire again and send the same files twice.
            timer->stop();
            timer->deleteLater();
            world().toast(sentAfterPermission);
            world().send(toSend);
        } else if (*ticks > 300) {
            timer->stop(); // about five minutes: give up
            timer->deleteLater();
        }
    });
    timer->start();
}

QTimer* Permissions::waitingToSend()
{
    // A timer that has sent or given up is still returned until the event loop deletes it; after
    // that the answer is null.
    return g_waitingToSend;
}

bool Permissions::accessibilityTrusted(bool prompt)
{
    // With prompt true this is more than a question: the default function switches accessibility
    // on when it is off.
    return world().trusted(prompt);
}

} // namespace ombrel
