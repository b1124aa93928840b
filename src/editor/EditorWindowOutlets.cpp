/*
 * Gives the outlets object a set of callbacks onto the window, the pages and the send target, then
 * forwards the user's commands to it. buildOutlets has to run before the commands, since they go
 * straight through m_outlets.
 */
#include "editor/EditorWindowController.h"

#include "editor/views/FloatingPanel.h"
#include "editor/views/GlowButton.h"
#include "editor/views/SendSplit.h"
#include "markup/canvas/CanvasView.h"
#include "platform/ScreenSpace.h"

namespace ombrel {

// The editor controller's outlets: sending, copying, sharing, pinning and the hand-back, and
// where its picture is on screen.

void EditorWindowController::buildOutlets()
{
    // A QPointer turns null once the controller is destroyed, so a callback that captures it then
    // does nothing or answers empty.
    const QPointer<EditorWindowController> self(this);
    EditorOutlets::Host host;
    host.pages
        = [this]() -> const std::vector<EditorPages::PagePointer>& { return m_pages.pages(); };
    host.currentIndex = [this] { return m_pages.currentIndex(); };
    host.window = [self]() -> QWidget* { return self ? self->m_window.data() : nullptr; };
    host.closeWindow = [self] {
        if (self)
            self->requestClose();
    };
    host.pictureOnScreen = [self] { return self ? self->pictureOnScreen() : std::nullopt; };
    host.sendSplit = [self]() -> QWidget* {
        return self ? static_cast<QWidget*>(self->m_sendTarget->sendSplit()) : nullptr;
    };
    host.previousApp = [self] { return self ? self->m_previousApp : std::nullopt; };
    host.stepAside = [self] {
        if (!self)
            return;
        if (self->m_overlay)
            self->m_overlay->hide();
        // Hiding keeps the window alive for comeBack. One embedded in a parent widget is left as
        // it is.
        if (self->m_window && self->m_window->isWindow())
            self->m_window->hide();
    };
    host.comeBack = [self] {
        if (self)
            self->bringForward();
    };
    m_outlets = std::make_unique<EditorOutlets>(std::move(host), m_services.outlets);
}

std::optional<QRectF> EditorWindowController::pictureOnScreen() const
{
    // The page count is tested first, so canvas() is not reached without a page.
    if (m_pages.count() == 0 || !canvas().isVisible())
        return std::nullopt;
    const CanvasView& shown = canvas();
    const CanvasMapping mapping = shown.fit();
    const QRectF picture
        = mapping.toView(QRectF(mapping.base.topLeft(), shown.markup().canvasSize()));
    // Going to global coordinates only shifts the picture, so its size carries over. fromQt then
    // gives a rectangle whose y is the bottom edge.
    return ScreenSpace::current().fromQt(
        QRectF(shown.mapToGlobal(picture.topLeft()), picture.size()));
}

void EditorWindowController::send()
{
    m_outlets->send();
}

void EditorWindowController::pickChat()
{
    m_outlets->pickChat();
}

void EditorWindowController::copyImage()
{
    m_outlets->copyImage();
}

void EditorWindowController::share()
{
    m_outlets->share();
}

void EditorWindowController::pinImage()
{
    m_outlets->pinImage();
}

void EditorWindowController::handBackToPrompts()
{
    m_outlets->handsBack = true;
    m_sendTarget->setHandsBack(true);
    // The retitling comes before refreshTarget, which adds the shortcut again if its own refresh
    // changes the button's tip.
    m_sendTarget->sendButton()->retitle(QStringLiteral("Add to Prompts"));
    refreshTarget();
}

} // namespace ombrel
