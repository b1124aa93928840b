#pragma once

#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>

namespace ombrel {

class OMVoiceBar;

// The small floating panel beside the floating buttons while a recording takes the voice: a
// live microphone level meter, a clock and a stop button. It never takes focus.
class RecordingVoicePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr QSizeF size {250, 40};
    static constexpr int levelBars = 28;

    explicit RecordingVoicePanel(std::function<void()> onStop);
    ~RecordingVoicePanel() override;

    OMVoiceBar* bar() const { return m_bar; }

    // Where the panel goes beside `anchor` (screen space, y up) inside `free`: towards the larger
    // side of the free area, its top level with the anchor's top, 8 points inside the free area.
    static QRectF placement(const QRectF& anchor, const QRectF& free);
    // Shows the panel beside `anchor` (screen space) and starts the meter and clock.
    void show(const QRectF& anchor);
    // The latest microphone level, 0 to 1.
    void hear(double level);
    // The meter's level for a microphone level: the decibels of the plain root mean square.
    static double barLevel(double level);

private:
    OMVoiceBar* m_bar;
};

} // namespace ombrel
