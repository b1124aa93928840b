#include "app/AppDelegate.h"
#include "app/FloatingButton.h"

#include "kit/CaptureEffect.h"
#include "kit/Toast.h"
#include "markup/canvas/CanvasView.h"
#include "overlays/CapturePicker.h"
#include "overlays/CountdownRing.h"
#include "sending/Permissions.h"
#include "settings/Tour.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace ombrel {

namespace {

const QString screenFailureTitle = QStringLiteral("Couldn't capture the screen");
const QString windowFailureTitle = QStringLiteral("Couldn't capture that window");

// The height used to turn top-left frames into bottom-left ones: the first screen's.
int firstScreenHeight(QScreen* fallback)
{
    const auto screens = QGuiApplication::screens();
    if (!screens.isEmpty())
        return screens.first()->geometry().height();
    return fallback ? fallback->geometry().height() : 0;
}

} // namespace

namespace appcapture {

// Plays the shutter once the editor's windows are on the screen, at most a quarter of a second
// on: the flash is a full-screen window of its own, and made and shown before them it holds them
// back. A window is on the screen once it has painted and the display has shown (exposed) it:
// Qt sends a painted window's pixels only then.
class EffectAfterPaint final : public QObject {
public:
    EffectAfterPaint(QWidget* editorWindow, QScreen* screen,
        std::shared_ptr<ScreenSource::OwnWindowsAway> ownAway)
        : m_window(editorWindow ? editorWindow->window() : nullptr)
        , m_screen(screen)
        , m_ownAway(std::move(ownAway))
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(250, this, [this] { play(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint) {
            if (auto* canvas = qobject_cast<CanvasView*>(watched); canvas && !m_canvas)
                m_canvas = canvas;
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && m_window)
                m_windowPainted = m_windowPainted || widget->window() == m_window;
        }
        if ((type == QEvent::Paint || type == QEvent::Expose) && !m_checking) {
            // Looked at after this event has been handled, and the pictures sent.
            m_checking = true;
            QTimer::singleShot(0, this, [this] {
                m_checking = false;
                if (isShown())
                    play();
            });
        }
        return false;
    }

private:
    static bool isExposed(const QWidget* widget)
    {
        return widget && widget->window()->windowHandle()
            && widget->window()->windowHandle()->isExposed();
    }

    bool isShown() const
    {
        return m_canvas && m_windowPainted && isExposed(m_canvas) && isExposed(m_window);
    }

    void play()
    {
        if (m_played)
            return;
        m_played = true;
        qApp->removeEventFilter(this);
        CaptureEffect::play(m_screen);
        // Our windows hidden for the picture come back once the editor is up.
        m_ownAway.reset();
        deleteLater();
    }

    QPointer<QWidget> m_window;
    QPointer<QScreen> m_screen;
    QPointer<CanvasView> m_canvas;
    bool m_windowPainted = false;
    bool m_checking = false;
    bool m_played = false;
    std::shared_ptr<ScreenSource::OwnWindowsAway> m_ownAway;
};

// Plays the shutter and brings back our windows hidden for the picture (`ownAway`, when it
// is the last holder) once the editor's windows are on the screen.
void playEffectOnceDrawn(QWidget* editorWindow, QScreen* screen,
    std::shared_ptr<ScreenSource::OwnWindowsAway> ownAway = {})
{
    if (!editorWindow || (!CaptureEffect::isOn() && !ownAway)) {
        ownAway.reset();
        CaptureEffect::play(screen);
        return;
    }
    new EffectAfterPaint(editorWindow, screen, std::move(ownAway));
}

} // namespace appcapture

QScreen* AppDelegate::defaultScreen() const
{
    if (m_buttonPanel && m_buttonPanel->screen())
        return m_buttonPanel->screen();
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

void AppDelegate::capture(QScreen* screen)
{
    if (m_isCapturing)
        return;
    if (!ScreenSource::current().preflight()) {
        Permissions::explainScreenRecording();
        return;
    }
    if (m_picker)
        m_picker->orderOut();
    if (m_editor && m_editor->stepOutForNextScreen()) {
        // This press only put the editor aside; the next press captures the next screen.
        setCameraPulse(true);
        return;
    }
    setCameraPulse(false);
    QScreen* chosen = screen ? screen : defaultScreen();
    m_isCapturing = true;
    runScreenCapture(chosen);
}

QCoro::Task<void> AppDelegate::runScreenCapture(QPointer<QScreen> screen)
{
    QPointer<AppDelegate> self(this);
    ScreenSource::Grab grabbed = co_await grab(screen, false);
    if (!self)
        co_return;
    if (grabbed.ok()) {
        const auto source = accessibilitySource(screen);
        if (m_editor) {
            // The open editor may be among the windows hidden: back before it takes the page.
            grabbed.ownAway.reset();
            m_editor->receiveCapture(grabbed.image, source);
        } else {
            m_services.hideRecent();
            // Our windows that could take the keyboard come back under the new editor; the
            // others once it is drawn.
            if (grabbed.ownAway)
                grabbed.ownAway->bringBackFocusable();
            openEditor(grabbed.image, screen, CaptureStyle::current(), source, std::nullopt);
        }
        appcapture::playEffectOnceDrawn(
            m_editor ? m_editor->window() : nullptr, screen, std::move(grabbed.ownAway));
    } else {
        Permissions::explainFailure(screenFailureTitle, grabbed.error);
    }
    if (self)
        m_isCapturing = false;
}

void AppDelegate::captureAfterCountdown(int seconds)
{
    Toast::hideNow();
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    QPointer<AppDelegate> self(this);
    QPointer<QScreen> chosen(screen);
    CountdownRing::run(seconds, screen, [self, chosen] {
        if (self)
            self->capture(chosen.data());
    });
}

void AppDelegate::captureAnother()
{
    if (m_isCapturing || !m_editor)
        return;
    m_isCapturing = true;
    runAnotherCapture(defaultScreen());
}

QCoro::Task<void> AppDelegate::runAnotherCapture(QPointer<QScreen> screen)
{
    QPointer<AppDelegate> self(this);
    ScreenSource::Grab grabbed = co_await grab(screen, false);
    if (!self)
        co_return;
    // The editor's own windows are among those hidden: back before it takes the page.
    grabbed.ownAway.reset();
    if (grabbed.ok()) {
        setCameraPulse(false);
        if (m_editor)
            m_editor->receiveCapture(grabbed.image, accessibilitySource(screen));
        appcapture::playEffectOnceDrawn(m_editor ? m_editor->window() : nullptr, screen);
    } else {
        Permissions::explainFailure(screenFailureTitle, grabbed.error);
    }
    if (self)
        m_isCapturing = false;
}

void AppDelegate::capture(const ScreenSource::Window& window)
{
    if (m_isCapturing)
        return;
    m_isCapturing = true;
    runWindowCapture(window, defaultScreen());
}

QCoro::Task<void> AppDelegate::runWindowCapture(
    ScreenSource::Window window, QPointer<QScreen> screen)
{
    QPointer<AppDelegate> self(this);
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    const QSize size = GrabSize::forWindow(QSizeF(window.frame.size()) / scale, scale);
    ScreenSource::Grab grabbed = co_await ScreenSource::current().grabWindow(window, size);
    if (!self)
        co_return;
    if (m_editor)
        grabbed.ownAway.reset();
    if (grabbed.ok()) {
        std::optional<AccessibilityReader::Source> source;
        const QRectF frame(
            QPointF(window.frame.topLeft()) / scale, QSizeF(window.frame.size()) / scale);
        if (window.ownerPID > 0)
            source = AccessibilityReader::Source {qint32(window.ownerPID), frame};
        if (m_editor) {
            m_editor->receiveCapture(grabbed.image, source);
        } else {
            m_services.hideRecent();
            const double height = firstScreenHeight(screen);
            const QRectF flyFrom(frame.x(), height - frame.bottom(), frame.width(), frame.height());
            if (grabbed.ownAway)
                grabbed.ownAway->bringBackFocusable();
            openEditor(grabbed.image, screen, CaptureStyle::miniPanel, source, flyFrom);
        }
        appcapture::playEffectOnceDrawn(
            m_editor ? m_editor->window() : nullptr, screen, std::move(grabbed.ownAway));
    } else {
        Permissions::show(windowFailureTitle, grabbed.error);
    }
    if (self)
        m_isCapturing = false;
}

void AppDelegate::openEditor(const QImage& image, QScreen* screen, CaptureStyle style,
    const std::optional<AccessibilityReader::Source>& source, std::optional<QRectF> flyFrom)
{
    const QRect beside = m_buttonPanel ? m_buttonPanel->frameGeometry() : QRect();
    std::unique_ptr<CaptureEditor> editor;
    if (m_readyEditor && m_readyStyle == style) {
        // Made ahead: it only takes its picture and its place.
        editor = std::move(m_readyEditor);
        editor->begin(image, screen, beside, source);
    } else {
        editor = m_services.makeEditor(image, screen, style, beside, source);
    }
    if (!editor)
        return;
    if (flyFrom)
        editor->setFlyFrom(*flyFrom);
    present(std::move(editor));
}

void AppDelegate::openEditor(const QImage& image)
{
    if (m_editor) {
        m_editor->receiveCapture(image, std::nullopt);
        return;
    }
    m_services.hideRecent();
    openEditor(image, defaultScreen(), CaptureStyle::miniPanel, std::nullopt, std::nullopt);
}

void AppDelegate::present(std::unique_ptr<CaptureEditor> editor)
{
    if (std::exchange(m_handBackNext, false))
        editor->handBackToPrompts();
    adoptEditorForTest(std::move(editor));
    m_editor->present();
    if (std::exchange(m_tourWhenOpened, false)) {
        CaptureEditor* shown = m_editor.get();
        QPointer<AppDelegate> self(this);
        m_services.after(900, [self, shown] {
            // Only when the editor the tour was asked for is still the open one, and not over
            // the tour a first docked editor has just started by itself.
            if (self && self->m_editor.get() == shown && !Tour::current())
                shown->showMeAround();
        });
    }
}

void AppDelegate::setCameraPulse(bool on)
{
    m_cameraPulsing = on;
    if (m_buttonPanel) {
        if (on)
            m_buttonPanel->cameraButton()->startPulsing();
        else
            m_buttonPanel->cameraButton()->stopPulsing();
    }
}

QCoro::Task<ScreenSource::Grab> AppDelegate::grab(QScreen* screen, bool again)
{
    QPointer<QScreen> guardedScreen(screen);
    const Screens screens = co_await screensToGrab();
    if (!screens.value)
        co_return ScreenSource::Grab {{}, screens.error};
    if (screens.value->displays.empty()) {
        m_screensForGrab.reset();
        co_return ScreenSource::Grab {{}, QStringLiteral("Screen capture isn't supported here.")};
    }
    const auto& displays = screens.value->displays;
    const ScreenSource::Display* display = &displays.front();
    // The screen's display by its name, from the list already read; asked of the source only
    // when no name matches.
    const auto named = std::find_if(displays.begin(), displays.end(), [&](const auto& candidate) {
        return guardedScreen && !candidate.name.isEmpty()
            && candidate.name == guardedScreen->name();
    });
    if (named != displays.end()) {
        display = &*named;
    } else if (const auto number = ScreenSource::current().screenNumber(guardedScreen)) {
        for (const auto& candidate : displays) {
            if (candidate.displayID == *number) {
                display = &candidate;
                break;
            }
        }
    }
    const ScreenSource::Display chosen = *display;
    const double scale = chosen.scale > 0 ? chosen.scale : 1.0;
    const QSize size = GrabSize::forDisplay(QSizeF(chosen.frame.size()) / scale, scale);
    ScreenSource::Grab result
        = co_await ScreenSource::current().grabDisplay(chosen, size, screens.value->ours);
    if (result.ok() || again)
        co_return result;
    // One retry, with the screens read afresh.
    m_screensForGrab.reset();
    co_return co_await grab(guardedScreen, true);
}

void AppDelegate::watchScreensForGrab()
{
    if (m_watchesScreensForGrab)
        return;
    m_watchesScreensForGrab = true;
    QPointer<AppDelegate> self(this);
    auto forget = [self] {
        if (self)
            self->m_screensForGrab.reset();
    };
    auto watch = [this, forget](
                     QScreen* screen) { connect(screen, &QScreen::geometryChanged, this, forget); };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [forget, watch](QScreen* screen) {
        watch(screen);
        forget();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, forget);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, forget);
}

QCoro::Task<AppDelegate::Screens> AppDelegate::screensToGrab()
{
    watchScreensForGrab();
    if (m_screensForGrab && !m_screensForGrab->displays.empty())
        co_return Screens {m_screensForGrab, {}};
    QString error;
    const auto content = ScreenSource::current().shareableContent(&error);
    if (!content)
        co_return Screens {std::nullopt, error};
    ScreensForGrab screens;
    screens.displays = content->displays;
    screens.ours = {qint64(QCoreApplication::applicationPid())};
    m_screensForGrab = screens;
    co_return Screens {screens, {}};
}

void AppDelegate::prepareGrab()
{
    [](QPointer<AppDelegate> self) -> QCoro::Task<void> {
        if (self)
            co_await self->screensToGrab();
    }(this);
}

std::optional<AccessibilityReader::Source> AppDelegate::accessibilitySource(QScreen* screen)
{
    const auto target = m_services.chatTarget();
    if (!target || !screen)
        return std::nullopt;
    // Qt's screen geometry already has its origin at the top left of the first screen.
    return AccessibilityReader::Source {target->processID, QRectF(screen->geometry())};
}

} // namespace ombrel
