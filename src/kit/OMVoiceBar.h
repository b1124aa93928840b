#pragma once

#include "kit/OM.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTimer;
class QVariantAnimation;

namespace ombrel {

class OMButton;
class OMIconButton;

// The kit's strip for anything that listens to the microphone: a pulsing red dot, level bars
// that scroll from right to left, a running clock, a round stop button and optionally a done
// button. Fixed height 40; the owner sets the width, starts it and feeds it one level per
// audio buffer.
class OMVoiceBar : public QWidget {
    Q_OBJECT
public:
    // Where the dot and bars go for given bounds and the clock's left edge; empty when there is
    // no room (the dot then stays where it was).
    struct Layout {
        QRectF dot;
        std::vector<QRectF> bars;
        std::vector<double> opacities;
    };

    explicit OMVoiceBar(int count = 36, const std::optional<QString>& done = std::nullopt,
        QWidget* parent = nullptr);
    ~OMVoiceBar() override;

    std::function<void()> onStop;
    std::function<void()> onDone;

    OMIconButton* stopButton() const { return m_stopButton; }
    OMButton* doneButton() const { return m_doneButton; }
    QLabel* clockLabel() const { return m_time; }
    QWidget* dot() const { return m_dot; }
    const std::vector<double>& levels() const { return m_levels; }
    int count() const { return m_count; }
    bool isClockRunning() const { return m_clock != nullptr; }
    // The bar frames as drawn now (they reach the last layout after a short slide).
    const std::vector<QRectF>& barFrames() const { return m_shown; }

    // Resets the clock and the levels, starts the clock, pulses the dot and pops the bar in.
    void start();
    // Scrolls the bars one step left with the new level (clamped into 0.04...1) at the right.
    void push(double level);
    // Stops the clock and the dot's pulse.
    void finishClock();

    // (dB + 50) / 50 clamped into 0...1, in single precision: -50 dB and below is silence,
    // 0 dB and above full.
    static double level(float decibels);
    // "m:ss" of whole seconds: 0:00, 1:05, 75:00.
    static QString clockText(double seconds);
    static std::optional<Layout> layoutFor(
        const QRectF& bounds, double clockMinX, const std::vector<double>& levels);
    static constexpr double floor = 0.04;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void stop();
    void finish();
    void tick();
    void placeControls();
    void layoutBars(bool animated);
    void paint();

    std::vector<double> m_levels;
    int m_count;
    QLabel* m_time = nullptr;
    QWidget* m_dot = nullptr;
    QWidget* m_stack = nullptr;
    double m_started = 0;
    QTimer* m_clock = nullptr;
    OMIconButton* m_stopButton = nullptr;
    OMButton* m_doneButton = nullptr;
    std::vector<QRectF> m_shown;
    std::vector<QRectF> m_from;
    std::vector<QRectF> m_target;
    std::vector<double> m_opacities;
    QVariantAnimation* m_slide = nullptr;
    std::unique_ptr<OM::Observation> m_appearanceWatch;
};

} // namespace ombrel
