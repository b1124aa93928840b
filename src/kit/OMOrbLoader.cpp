/*
 * Runs an animated orb whose picture depends on elapsed time, with a repaint timer that lives only
 * while the orb can be seen. Showing, hiding, a new parent, window events and appearance changes
 * all lead to run(), which starts or drops the timer. tick() merely asks for a repaint and
 * paintEvent() reads the clock, so late ticks cost smoothness but not speed. watchWindow() and
 * unwatch() keep the event filters on the window the orb currently sits in.
 */
#include "kit/OMOrbLoader.h"

#include "kit/KitAccessibility.h"
#include "kit/OM.h"
#include "kit/OMMotion.h"
#include "platform/Appearance.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace ombrel {

std::function<double()> OMOrbLoader::mediaTime = [] { return OMMotion::now(); };

// A visible window with no native handle yet counts as on screen; once it has one, it must also be
// exposed.
std::function<bool(QWidget*)> OMOrbLoader::onScreen = [](QWidget* window) {
    if (!window || !window->isVisible() || window->isMinimized())
        return false;
    const QWindow* handle = window->windowHandle();
    return !handle || handle->isExposed();
};

// Fixed by the first call and shared, so spinning orbs keep in phase: with an epoch of 100, two
// orbs made at different times both show second 7 at time 107.
double OMOrbLoader::epoch()
{
    static const double value = mediaTime();
    return value;
}

OMOrbLoader::OMOrbLoader(double size, Mode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
{
    kit::setAccessibleRole("ombrel::OMOrbLoader", QAccessible::ProgressBar);
    const int side = qRound(size);
    resize(side, side);
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    m_start = mode == Mode::spin ? epoch() : mediaTime();
    setAccessibleName(QCoreApplication::translate("OMOrbLoader", "Working"));
    build(size, m_points, m_links);
    // Colours follow the appearance; a switch of reduce motion starts or stops the timer.
    QPointer<OMOrbLoader> self(this);
    m_appearanceWatch = OM::onAppearanceChange([self] {
        if (self)
            self->update();
    });
    connect(&Appearance::shared(), &Appearance::changed, this, [this] {
        update();
        run();
    });
}

OMOrbLoader::~OMOrbLoader()
{
    stopTimer();
    unwatch();
}

// Starts the time over even if the mode is unchanged, and also ends a pause, since restart()
// clears m_frozen.
void OMOrbLoader::setMode(Mode mode)
{
    m_mode = mode;
    restart();
}

void OMOrbLoader::setProgress(double progress)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    if (m_mode == Mode::progress)
        update();
}

void OMOrbLoader::setOnAccent(bool onAccent)
{
    m_onAccent = onAccent;
    update();
}

void OMOrbLoader::restart()
{
    m_start = m_mode == Mode::spin ? epoch() : mediaTime();
    m_frozen.reset();
    update();
    run();
}

void OMOrbLoader::pause()
{
    m_frozen = mediaTime() - m_start;
    stopTimer();
}

void OMOrbLoader::resume()
{
    // Shifts the start so that the paused time does not count: started at 100 and paused at 104,
    // m_frozen is 4; resuming at 110 sets the start to 106, and elapsed() goes on from 4.
    if (m_frozen) {
        m_start = mediaTime() - *m_frozen;
        m_frozen.reset();
    }
    run();
}

int OMOrbLoader::timerInterval() const
{
    return m_timer ? m_timer->interval() : 0;
}

double OMOrbLoader::elapsed() const
{
    return m_frozen ? *m_frozen : mediaTime() - m_start;
}

void OMOrbLoader::stopTimer()
{
    if (m_timer) {
        m_timer->stop();
        // tick() can get here from the timer's own timeout signal, so the timer must not be
        // deleted on the spot. Clearing the pointer lets run() make a new one straight away.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

// May be called at any time. A running timer is kept with its old interval, so callers that need a
// new rate call stopTimer() first.
void OMOrbLoader::run()
{
    QWidget* win = window();
    const bool canRun = win && onScreen(win) && isVisible() && !OMMotion::isStill() && !m_frozen;
    if (!canRun) {
        stopTimer();
        update();
        return;
    }
    if (m_timer)
        return;
    const int rate = frameRate(width());
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::CoarseTimer); // lets the system bunch wake-ups
    // Whole milliseconds, rounded down: a rate of 30 gives 33.
    m_timer->setInterval(1000 / rate);
    QPointer<OMOrbLoader> self(this);
    connect(m_timer, &QTimer::timeout, this, [self] {
        if (self)
            self->tick();
    });
    m_timer->start();
}

void OMOrbLoader::tick()
{
    QWidget* win = window();
    if (win && onScreen(win) && isVisible()) {
        ++m_frames;
        update();
    } else {
        stopTimer();
    }
}

void OMOrbLoader::watchWindow()
{
    // Without a parent window() would be the orb itself, so nothing is watched then.
    QWidget* win = parentWidget() ? window() : nullptr;
    QWindow* handle = win ? win->windowHandle() : nullptr;
    // Both are compared because the same window can gain a handle later; returning early avoids
    // connecting twice.
    if (m_watched == win && m_watchedHandle == handle)
        return;
    unwatch();
    if (!win)
        return;
    m_watched = win;
    win->installEventFilter(this);
    // The window's handle exists once it has been shown; it tells of exposure, minimising and
    // moves to another screen.
    if (handle) {
        m_watchedHandle = handle;
        handle->installEventFilter(this);
        auto restartTimer = [this] {
            stopTimer();
            run();
        };
        m_windowWatches.push_back(connect(handle, &QWindow::visibilityChanged, this, restartTimer));
        m_windowWatches.push_back(connect(handle, &QWindow::screenChanged, this, restartTimer));
        m_windowWatches.push_back(
            connect(handle, &QWindow::windowStateChanged, this, restartTimer));
    }
}

void OMOrbLoader::unwatch()
{
    for (const QMetaObject::Connection& c : m_windowWatches)
        disconnect(c);
    m_windowWatches.clear();
    if (m_watched)
        m_watched->removeEventFilter(this);
    if (m_watchedHandle)
        m_watchedHandle->removeEventFilter(this);
    m_watched = nullptr;
    m_watchedHandle = nullptr;
}

bool OMOrbLoader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedHandle && event->type() == QEvent::Expose) {
        stopTimer();
        run();
    } else if (watched == m_watched
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide
            || event->type() == QEvent::WindowStateChange)) {
        // Looked at once the event has done its work (a first show makes the handle).
        QPointer<OMOrbLoader> self(this);
        // Using the orb as context drops the call if it is destroyed first.
        QTimer::singleShot(0, this, [self] {
            if (self) {
                self->watchWindow();
                self->stopTimer();
                self->run();
            }
        });
    }
    return QWidget::eventFilter(watched, event);
}

void OMOrbLoader::paintEvent(QPaintEvent*)
{
    OM::DrawingScope scope(this);
    QPainter p(this);
    // Reduce motion shows the fully formed orb as a still picture.
    paintFrame(p, OMMotion::isStill() ? 10.0 : elapsed());
}

void OMOrbLoader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchWindow();
    run();
}

void OMOrbLoader::hideEvent(QHideEvent* event)
{
    // Qt has already cleared the visible flag here, so run() stops the timer.
    QWidget::hideEvent(event);
    run();
}

bool OMOrbLoader::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        // The base class handles the change first; then the filters move to the new window, or
        // come off if the orb has no parent left.
        const bool handled = QWidget::event(event);
        if (!parentWidget()) {
            stopTimer();
            unwatch();
        } else {
            watchWindow();
            run();
        }
        return handled;
    }
    return QWidget::event(event);
}

} // namespace ombrel
