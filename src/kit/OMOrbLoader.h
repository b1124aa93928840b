#pragma once

#include "kit/OM.h"

#include <QImage>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QWindow;
class QTimer;

namespace ombrel {

// The kit's working and progress indicator: a turning sphere of glowing points joined by thin
// links inside a ring. A timer of its own asks for frames only while the orb can be seen and
// reduce motion is off; nothing ticks while it is hidden, minimised or paused.
class OMOrbLoader : public QWidget {
    Q_OBJECT
public:
    enum class Mode { assemble, progress, spin };

    // A place on a sphere of radius 0.82, the scattered start offset (in orb radii) and the
    // delay before the point flies in.
    struct Point {
        double x = 0, y = 0, z = 0, fx = 0, fy = 0, d = 0;
    };
    struct Link {
        int a = 0;
        int b = 0;
        double phase = 0;
    };
    // The three values that drive a frame, each 0 to 1.
    struct Stage {
        double appear = 0;
        double linkReveal = 0;
        double ring = 0;
    };
    // A point of one frame: screen position, depth (-1 back to 1 front) and visibility.
    struct Projected {
        QPointF position;
        double depth = 0;
        double k = 0;
    };
    // The ring of one frame; angles in radians in the view's y-down space (-pi/2 is the top,
    // increasing angles run clockwise on screen).
    struct Ring {
        double head = 0;
        double sweep = 0;
        int segments = 0;
    };

    OMOrbLoader(double size, Mode mode, QWidget* parent = nullptr);
    ~OMOrbLoader() override;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    double progress() const { return m_progress; }
    void setProgress(double progress);
    bool onAccent() const { return m_onAccent; }
    void setOnAccent(bool onAccent);

    const std::vector<Point>& points() const { return m_points; }
    const std::vector<Link>& links() const { return m_links; }

    void restart();
    void pause();
    void resume();
    int frames() const { return m_frames; }
    void setFrames(int frames) { m_frames = frames; }
    bool isRunning() const { return m_timer != nullptr; }
    // The frame interval of the running timer in milliseconds, 0 when none runs.
    int timerInterval() const;
    void watchWindow();
    void unwatch();
    void run();

    // The animation clock now (seconds), before the reduce-motion still frame is applied.
    double elapsed() const;
    // Paints one frame at clock time t into the painter, in this view's coordinates.
    void paintFrame(QPainter& painter, double t) const;

    // Monotonic media time in seconds: the kit's motion clock, which tests can drive.
    static std::function<double()> mediaTime;
    // The media time read once; spinning orbs start there so they all turn in step.
    static double epoch();
    // Whether a window can be seen; replaceable.
    static std::function<bool(QWidget* window)> onScreen;
    // The shared dot glow sprite, made once; null when it cannot be made.
    static const QImage* glow();

    // The point cloud and its links for an orb of that size: the same for every orb of the
    // same size class.
    static void build(double size, std::vector<Point>& points, std::vector<Link>& links);
    static double ease(double x);
    static Stage stage(Mode mode, double t, double progress);
    static std::vector<Projected> project(const std::vector<Point>& points, Mode mode,
        const Stage& stage, double t, const QRectF& bounds);
    static std::optional<Ring> ring(Mode mode, const Stage& stage, double t, double width);
    static int frameRate(double width) { return width >= 40 ? 30 : 15; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopTimer();
    void tick();

    Mode m_mode;
    double m_progress = 0;
    bool m_onAccent = false;
    std::vector<Point> m_points;
    std::vector<Link> m_links;
    double m_start = 0;
    QTimer* m_timer = nullptr;
    std::optional<double> m_frozen;
    int m_frames = 0;
    QPointer<QWidget> m_watched;
    QPointer<QWindow> m_watchedHandle;
    std::vector<QMetaObject::Connection> m_windowWatches;
    std::unique_ptr<OM::Observation> m_appearanceWatch;
    // The settled ring's arcs, kept while sweep, size and colour stay the same.
    struct RingCache {
        QImage image;
        double sweep = -1;
        int segments = 0;
        double width = 0;
        QRgb accent = 0;
        qreal dpr = 0;
    };
    mutable RingCache m_ringCache;
};

} // namespace ombrel
