/*
 * Keeps one sign-in window reachable through a shared guarded pointer: present() creates or raises
 * it, and closing clears the pointer and schedules deletion. The hosted view's callbacks start the
 * account sign-in or close the window. The result comes back through finished() or notFinished(),
 * and only the first starts a timed close.
 */
#include "account/SignInWindow.h"

#include "account/OmbrelAccount.h"
#include "kit/AppLogo.h"
#include "kit/OMSignIn.h"
#include "kit/OMWindow.h"
#include "room/OMRoom.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace ombrel {

namespace signinwindow {

QPointer<SignInWindow>& currentWindow()
{
    static QPointer<SignInWindow> window;
    return window;
}

} // namespace signinwindow

SignInWindow* SignInWindow::current()
{
    return signinwindow::currentWindow();
}

void SignInWindow::present()
{
    auto& window = signinwindow::currentWindow();
    if (!window)
        window = new SignInWindow;
    window->show();
    window->raise();
    window->activateWindow();
}

SignInWindow::SignInWindow()
    : QWidget(nullptr,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    const QImage& logo = AppLogo::large();
    m_screen = new OMSignIn(QStringLiteral("Ombrel Capture"),
        QStringLiteral("One sign-in for every Ombrel app.") + u' '
            + QStringLiteral("Capture works the same without it."),
        logo.isNull() ? std::nullopt : std::optional<QImage>(logo), QStringLiteral("Not Now"));

    setWindowTitle(QStringLiteral("Sign in to Ombrel"));
    setAccessibleName(windowTitle());
    setFixedSize(contentWidth, contentHeight);
    OMWindow::style(this);
    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_screen);
    // Needs the fixed size set above: on a 1920x1040 area at the origin, (959,519) minus (279,289)
    // puts the corner at (680,230).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    OMRoom::keep(this, QStringLiteral("capture"));

    QPointer<SignInWindow> self(this);
    m_screen->onSignIn = [self] {
        OmbrelAccount::signIn();
        // Tested after signIn() returns, so a window destroyed during the call is not touched.
        if (self)
            self->m_screen->waiting(true);
    };
    m_screen->onLater = [self] {
        if (self)
            self->close();
    };
}

void SignInWindow::finished(const std::optional<QString>& email)
{
    m_screen->signedIn(email && !email->isEmpty() ? email : std::nullopt);
    QPointer<SignInWindow> self(this);
    // With `this` as context the timer dies with the window; the visibility test skips one the
    // user has already closed.
    QTimer::singleShot(closeAfterMs, this, [self] {
        if (self && self->isVisible())
            self->close();
    });
}

// Starts no timer, so the window stays open with the message.
void SignInWindow::notFinished(const QString& message)
{
    m_screen->failed(message);
}

void SignInWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Cleared now because deletion waits for the event loop; otherwise present() could show a
    // window about to be destroyed.
    if (signinwindow::currentWindow() == this)
        signinwindow::currentWindow() = nullptr;
    // The room keeper lets go of the window when it is destroyed.
    deleteLater();
}

} // namespace ombrel
