#include "kit/CaptureEffect.h"

#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "platform/Sound.h"
#include "platform/WindowPolicy.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

// The sounds are built into the static library; their resource must be registered by name.
static void registerCaptureSounds()
{
    Q_INIT_RESOURCE(capture_sounds);
}

namespace ombrel {

namespace {

constexpr int lifetimeMs = 520;

// Linear keyframes: the value at `t` (0..1) through (key, value) pairs.
double keyframes(double t, std::initializer_list<std::pair<double, double>> frames)
{
    auto previous = *frames.begin();
    for (const auto& frame : frames) {
        if (t <= frame.first) {
            if (frame.first <= previous.first)
                return frame.second;
            const double f = (t - previous.first) / (frame.first - previous.first);
            return previous.second + (frame.second - previous.second) * f;
        }
        previous = frame;
    }
    return previous.second;
}

// A full-screen panel that ignores the pointer and never takes focus. Without a compositor a
// window cannot be see-through, so it then shows the viewfinder frame alone, cut to its shape.
class FlashPanel final : public QWidget {
public:
    explicit FlashPanel(QScreen* screen, bool seeThrough)
        : QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus
                | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
        , m_seeThrough(seeThrough)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
        if (seeThrough)
            setAttribute(Qt::WA_TranslucentBackground);
        WindowPolicy::apply(this, {WindowPolicy::overlay, true, true, true});
        setObjectName(QStringLiteral("CaptureFlash"));
        setScreen(screen);
        setGeometry(screen->geometry());
        if (!seeThrough) {
            const QRect ring = rect().adjusted(0, 0, -1, -1);
            setMask(QRegion(ring).subtracted(QRegion(ring.adjusted(10, 10, -10, -10))));
        }
        m_clock.start();
        // Only the see-through flash changes as it plays; the frame alone is one colour, and
        // repainting a full-screen window every frame would hold back the editor coming up.
        if (seeThrough) {
            auto* tick = new QTimer(this);
            tick->setTimerType(Qt::PreciseTimer);
            connect(tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
            tick->start(16);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const double elapsed = m_clock.elapsed() / 1000.0;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_seeThrough) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            // White flash: 0 -> 0.7 -> 0 over 0.32 s, easing out.
            const double ft = QEasingCurve(QEasingCurve::OutQuad)
                                  .valueForProgress(std::min(elapsed / 0.32, 1.0));
            const double flash = keyframes(ft, {{0, 0}, {0.18, 0.7}, {1, 0}});
            if (flash > 0)
                painter.fillRect(rect(), QColor(255, 255, 255, int(flash * 255)));
        }
        // Viewfinder: fades in, holds, fades out over 0.5 s while closing in to 97 %.
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1, 1));
        const double vt = curve.valueForProgress(std::min(elapsed / 0.5, 1.0));
        if (!m_seeThrough) {
            // The window is cut to the frame's ring: every pixel of it takes the frame's colour.
            // Only the ring is painted: the rest of the full-screen picture behind it is never
            // touched, and so never takes memory, at the moment a capture holds the most.
            for (const QRect& part : mask())
                painter.fillRect(part, OM::accent().resolve(this));
            return;
        }
        const double opacity = keyframes(vt, {{0, 0}, {0.15, 1}, {0.55, 1}, {1, 0}});
        if (opacity <= 0)
            return;
        const double scale = 1.0 - 0.03 * vt;
        const QPointF centre = QRectF(rect()).center();
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        QColor stroke = OM::accent().resolve(this);
        stroke.setAlphaF(stroke.alphaF() * opacity);
        painter.setPen(QPen(stroke, 6));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(
            QRectF(rect()).adjusted(3, 3, -3, -3), OMRadius::card, OMRadius::card);
    }

private:
    bool m_seeThrough;
    QElapsedTimer m_clock;
};

QPointer<QWidget> g_flash;

} // namespace

bool CaptureEffect::isOn()
{
    return !Defaults::standard().boolValue(QString::fromLatin1(noShutterEffectKey), false);
}

void CaptureEffect::setOn(bool on)
{
    Defaults::standard().set(QString::fromLatin1(noShutterEffectKey), !on);
}

void CaptureEffect::play(QScreen* screen)
{
    if (!isOn())
        return;
    static const bool registered = (registerCaptureSounds(), true);
    Q_UNUSED(registered)
    Sound::playFile(QString::fromLatin1(shutterSound));
    if (OMMotion::isStill())
        return;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;

    if (g_flash) {
        QWidget* old = g_flash;
        g_flash = nullptr;
        old->close();
    }
    auto* panel = new FlashPanel(screen, Compositor::shared().isRunning());
    g_flash = panel;
    panel->show();
    QTimer::singleShot(lifetimeMs, panel, [panel] {
        if (g_flash == panel)
            g_flash = nullptr;
        panel->close();
    });
}

QWidget* CaptureEffect::flash()
{
    return g_flash;
}

} // namespace ombrel
