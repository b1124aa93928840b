#pragma once

#include "kit/GlassPopover.h"
#include "overlays/ScrollStitcher.h"
#include "platform/ScreenSource.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QTimer;

namespace ombrel {

class CaptureOutline;
class GlassButton;
class OMOrbLoader;
class OMSegmented;

// A long-page capture of one window: an outline round the window and a small glass panel in the
// lower right corner of its screen. The user keeps the whole window or drags out a part, may
// tick "Scroll for me", and presses Start; the window is then grabbed every 0.3 s and each frame
// goes to the stitcher, with coaching on the panel. Done (or the automatic end) hands the tall
// picture to `onDone`; Cancel hands over nothing. One session per capture; main thread only.
class ScrollCaptureSession : public GlassPopover {
    Q_OBJECT
public:
    // Everything outside the program that the capture uses, replaceable as a whole by tests.
    struct World {
        // One grab of the window at `size` pixels; a null image when it failed.
        std::function<QCoro::Task<QImage>(ScreenSource::Window, QSize)> grab;
        // Keeps the window's pixels readable while the returned object lives (see ScreenSource).
        std::function<std::shared_ptr<void>(const ScreenSource::Window&)> keepWindow;
        // Device pixels per point of the screen the window is on.
        std::function<double(const ScreenSource::Window&)> scale;
        // Whether wheel events and pointer moves can be posted.
        std::function<bool()> canScroll;
        // Pointer, in Qt's global coordinates (points, y down).
        std::function<void(QPointF)> movePointer;
        std::function<std::optional<QPointF>()> pointer;
        // Turns the wheel down by whole notches under the pointer.
        std::function<void(int notches)> scrollDown;
        // Brings the window (and so its application) to the front.
        std::function<void(const ScreenSource::Window&)> activate;
        // Seconds on a steady clock.
        std::function<double()> now;
        int grabIntervalMs = 300;
        int scrollIntervalMs = 50;

        static World standard();
    };

    enum class Mood { working, good, warning, problem, quiet };

    // How many pixels a wheel notch scrolls a typical page (three lines of 20 pixels).
    static constexpr int pixelsPerNotch = 60;

    // `appName`: the name of the window's application; empty when it has none.
    ScrollCaptureSession(const ScreenSource::Window& window, const QString& appName,
        std::function<void(std::optional<QImage>)> onDone, World world = World::standard());
    ~ScrollCaptureSession() override;

    // Shows the outline and the panel.
    void begin();

    // The panel's controls.
    void goPressed();
    void cancelPressed();
    void choiceChanged(int index);
    void autoChanged(bool ticked);

    // Ends the capture and hands the picture over (only while capturing).
    void finish();
    // Closes the outline and the panel and stops every timer; hands nothing over.
    void dismiss();

    // One tick of the grab timer: starts a grab unless one is under way.
    void grabNow();
    // The end of a grab: the frame goes to the stitcher and the coaching follows.
    void take(const QImage& frame);
    // One tick of the automatic scrolling.
    void scrollTick();

    // The wheel step, in pixels every 0.05 s, for an area `height` points high.
    static int scrollStep(double height);
    // "Captured so far: ..." for `stitched` rows of frames `screenHeight` pixels high.
    static QString progressText(int stitched, int screenHeight);

    // What the panel shows.
    QString heading() const;
    QString status() const;
    Mood mood() const { return m_mood; }
    QString progress() const;
    bool progressShown() const;
    QString goLabel() const;
    bool capturing() const { return m_capturing; }
    bool scrollsForYou() const { return m_scrollsForYou; }
    bool autoScrollEnabled() const;
    std::optional<QRectF> part() const { return m_part; }
    CaptureOutline* outline() const { return m_outline.get(); }
    const ScrollStitcher& stitcher() const { return m_stitcher; }
    // The area scrolled for the user, in screen space.
    QRectF scrolledArea() const;
    // The controls, for tests that press them.
    OMSegmented* choice() const { return m_choice; }
    QCheckBox* autoScroll() const { return m_autoScroll; }
    GlassButton* goButton() const { return m_go; }
    GlassButton* cancelButton() const { return m_cancel; }

private:
    void tell(const QString& text, Mood mood);
    void place();
    void start();
    void coach(int screenHeight);
    void updateProgress(int screenHeight);
    void stopScrolling();
    void stopTimers();
    QCoro::Task<void> grabTask();

    ScreenSource::Window m_window;
    World m_world;
    ScrollStitcher m_stitcher;
    std::function<void(std::optional<QImage>)> m_onDone;
    std::unique_ptr<CaptureOutline> m_outline;
    QPointer<QTimer> m_timer;
    QPointer<QTimer> m_scroller;
    std::shared_ptr<void> m_keptWindow;
    double m_scale = 1;
    QRectF m_windowFrame; // screen space, points
    bool m_busy = false;
    bool m_capturing = false;
    bool m_done = false;
    std::optional<QRectF> m_part;
    bool m_scrollsForYou = false;
    int m_stillCount = 0;
    int m_slowCount = 0;
    double m_lostUntil = -1e300;
    bool m_hasMoved = false;
    int m_step = 0;
    int m_wheelCarry = 0;
    Mood m_mood = Mood::working;

    QLabel* m_heading = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_dot = nullptr;
    QLabel* m_progress = nullptr;
    OMOrbLoader* m_workingOrb = nullptr;
    OMSegmented* m_choice = nullptr;
    QCheckBox* m_autoScroll = nullptr;
    GlassButton* m_cancel = nullptr;
    GlassButton* m_go = nullptr;
    QWidget* m_setupRows[2] = {nullptr, nullptr};
};

} // namespace ombrel
