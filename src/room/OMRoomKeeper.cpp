/*
 * Translates window events, screen changes and room notices into OMRoom calls. A move or plain
 * resize is remembered at once and refitted after a short delay, while a resize with the button
 * held waits for its release. Activation and room changes refit directly. Closing detaches the
 * keeper and has OMRoom drop it.
 */
#include "room/OMRoom.h"

#include "platform/Notifications.h"
#include "platform/X11Desktop.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace ombrel {

// X11 is asked first because Qt's own button state comes from events sent to this application, and
// a drag on a window manager's title bar may send none.
std::function<bool()> OMRoomKeeper::primaryButtonDown = [] {
    if (X11Desktop* desktop = X11Desktop::instance())
        if (const std::optional<Qt::MouseButtons> buttons = desktop->pointerButtons())
            return buttons->testFlag(Qt::LeftButton);
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
};

OMRoomKeeper::OMRoomKeeper(QWidget* window, const std::optional<QString>& own)
    : m_window(window)
    , m_own(own)
{
    window->installEventFilter(this);
    // Captures the raw address because m_window may already be cleared when the signal arrives.
    connect(window, &QObject::destroyed, this, [window] { OMRoom::forget(window); });
    watchScreens();
    for (const char* name : {OMRoom::changed, OMRoom::barChanged})
        m_notices.push_back(DistributedNotifications::observe(
            QString::fromLatin1(name), this, [this](const Notice&) { roomChanged(); }));
}

OMRoomKeeper::~OMRoomKeeper()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

QWidget* OMRoomKeeper::window() const
{
    return m_window.data();
}

void OMRoomKeeper::watchScreens()
{
    // Screens added later go through the same lambda, so they are watched like those present at
    // the start.
    auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, [this] { roomChanged(); });
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { roomChanged(); });
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    connect(app, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        roomChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this] { roomChanged(); });
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { roomChanged(); });
}

// Returns false on every path, so the window still handles its own events.
bool OMRoomKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Move:
        frameChanged(false);
        break;
    case QEvent::Resize:
        frameChanged(true);
        break;
    case QEvent::WindowActivate:
        roomChanged();
        break;
    case QEvent::Close:
        // The window may still refuse to close: look once its own handler has answered.
        QTimer::singleShot(0, this, [this] {
            if (!m_window || !m_window->isVisible())
                closing();
        });
        break;
    default:
        break;
    }
    return false;
}

// During a live resize, moves and resizes are ignored until the poll sees the button released.
void OMRoomKeeper::frameChanged(bool resized)
{
    if (!m_window)
        return;
    // X11 tells of no live resize: a resize while the button is held is one, and it ends when
    // the button is let go.
    if (resized && !m_inLiveResize && m_window->isVisible() && primaryButtonDown()) {
        m_inLiveResize = true;
        m_resizeWatch = new QTimer(this);
        m_resizeWatch->setInterval(buttonPollMs);
        connect(m_resizeWatch, &QTimer::timeout, this, [this] {
            if (primaryButtonDown())
                return;
            m_resizeWatch->deleteLater();
            m_resizeWatch = nullptr;
            m_inLiveResize = false;
            resizedByHand();
        });
        m_resizeWatch->start();
        return;
    }
    if (m_inLiveResize)
        return;
    // Each event updates the wish even while a check is pending, so settle() works from the latest
    // frame.
    OMRoom::remember(m_window);
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(settleMs, this, [this] { settle(); });
}

void OMRoomKeeper::settle()
{
    // Cleared first, so a later move can schedule a new check even if this one does nothing.
    m_pending = false;
    if (m_window && m_window->isVisible() && !primaryButtonDown())
        OMRoom::refit(m_window, m_own);
}

void OMRoomKeeper::resizedByHand()
{
    if (!m_window)
        return;
    // The new size must be remembered before the refit, which would otherwise restore the old
    // wish.
    OMRoom::remember(m_window);
    OMRoom::refit(m_window, m_own);
}

void OMRoomKeeper::roomChanged()
{
    if (m_window && m_window->isVisible())
        OMRoom::refit(m_window, m_own);
}

void OMRoomKeeper::closing()
{
    for (quint64 id : std::exchange(m_notices, {}))
        DistributedNotifications::removeObserver(id);
    if (m_window) {
        m_window->removeEventFilter(this);
        // Comes last because forget() schedules this keeper for deletion.
        OMRoom::forget(m_window);
    }
}

} // namespace ombrel
