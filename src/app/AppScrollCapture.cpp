/*
 * Starts the capture of a long page from the application the user was last working in. The checks
 * run in order, each ending with a message or a quiet return, before the largest fitting window is
 * handed to a ScrollCaptureSession. Its callback lets go of the session first and then passes the
 * picture to the open editor, or opens a new one.
 */
#include "app/AppDelegate.h"

#include "overlays/CapturePicker.h"
#include "overlays/ScrollCaptureSession.h"
#include "sending/Permissions.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace ombrel {

void AppDelegate::startScrollCapture()
{
    if (m_scrollCapture) {
        // One long page at a time: the one under way comes forward again.
        m_scrollCapture->begin();
        return;
    }
    if (!ScreenSource::current().preflight()) {
        Permissions::explainScreenRecording();
        return;
    }
    if (m_picker)
        m_picker->orderOut();
    const QString pickFirst
        = QStringLiteral("Click on the window you want first, then choose this again.");
    const std::optional<ChatSender::App> app = m_services.chatTarget();
    // No target, an invalid process id and this very process are refused alike, since none of them
    // names another program's window.
    if (!app || app->processID <= 0
        || qint64(app->processID) == QCoreApplication::applicationPid()) {
        Permissions::show(QStringLiteral("Which page?"), pickFirst);
        return;
    }

    // The application's largest ordinary window on screen that is taller than 200 points.
    const auto content = ScreenSource::current().shareableContent();
    QScreen* primary = QGuiApplication::primaryScreen();
    const double scale = primary ? primary->devicePixelRatio() : 1.0;
    std::optional<ScreenSource::Window> chosen;
    if (content) {
        for (const ScreenSource::Window& window : content->windows) {
            // Frames are in pixels and the limit in points: at a scale of 2, a height of 400 is
            // exactly 200 points and is refused, while 402 passes.
            if (window.ownerPID != app->processID || !window.onScreen || window.layer != 0
                || window.frame.height() / scale <= 200)
                continue;
            // The product is worked out in 64 bits so that large frames cannot overflow an int. Of
            // two equal areas the first one found stays.
            const qint64 area = qint64(window.frame.width()) * window.frame.height();
            if (!chosen || area > qint64(chosen->frame.width()) * chosen->frame.height())
                chosen = window;
        }
    }
    if (!chosen) {
        Permissions::show(QStringLiteral("No window to capture"), pickFirst);
        return;
    }

    QPointer<AppDelegate> self(this);
    m_scrollCapture = std::make_unique<ScrollCaptureSession>(
        *chosen, app->name, [self](std::optional<QImage> picture) {
            if (!self)
                return;
            // The session is still on the stack that called back: it goes once that unwinds.
            if (ScrollCaptureSession* session = self->m_scrollCapture.release())
                session->deleteLater();
            // No picture means nothing to open, but the session has already been released, so
            // another capture can start.
            if (!picture || picture->isNull())
                return;
            QScreen* screen = self->defaultScreen();
            if (self->m_editor) {
                self->m_editor->receiveCapture(*picture, std::nullopt);
            } else {
                self->m_services.hideRecent();
                self->openEditor(
                    *picture, screen, CaptureStyle::current(), std::nullopt, std::nullopt);
            }
        });
    // The session is stored before it begins, so a callback that comes during begin() already
    // finds it in m_scrollCapture.
    m_scrollCapture->begin();
}

} // namespace ombrel
