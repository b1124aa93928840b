/*
 * Shows a microphone meter in a small window beside an anchor rectangle. show() works out the spot
 * from the anchor and the screen's free area, makes the window visible, then starts the bar, and
 * hear() pushes converted levels into that same bar. Placement and level conversion are static and
 * keep no state.
 */
#include "recording/RecordingVoicePanel.h"

#include "kit/KitSurface.h"
#include "kit/OMIconButton.h"
#include "kit/OMVoiceBar.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"
#include "room/OmbrelSpace.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ombrel {

RecordingVoicePanel::RecordingVoicePanel(std::function<void()> onStop)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , m_bar(new OMVoiceBar(levelBars, std::nullopt, this))
{
    setObjectName(QStringLiteral("om.recordingVoicePanel"));
    setWindowTitle(QStringLiteral("Recording your screen and your voice"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    WindowPolicy::apply(this, {WindowPolicy::floating, true, true, false});
    // `size` is this class's constant, which hides QWidget::size().
    resize(size.toSize());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bar);
    m_bar->onStop = std::move(onStop);
    m_bar->stopButton()->setToolTip(QStringLiteral("Stop recording"));
    m_bar->stopButton()->setAccessibleName(QStringLiteral("Stop recording"));
    m_bar->setToolTip(QStringLiteral("Recording your screen and your voice"));
    m_bar->setAccessibleName(QStringLiteral("Recording your screen and your voice"));
    kit::makeGlassWindow(this);
}

RecordingVoicePanel::~RecordingVoicePanel() = default;

QRectF RecordingVoicePanel::placement(const QRectF& anchor, const QRectF& free)
{
    const qreal w = size.width();
    const qreal h = size.height();
    qreal x
        = free.center().x() < anchor.center().x() ? anchor.left() - w - 10 : anchor.right() + 10;
    // Screen space: the anchor's maximum y is its top.
    qreal y = anchor.bottom() - h;
    // The right limit is applied last, so it wins when `free` is narrower than 266. With `free`
    // from 0 to 1000 and an anchor from 200 to 745, x drops from 755 to 742.
    x = std::min(std::max(x, free.left() + 8), free.right() - w - 8);
    y = std::min(std::max(y, free.top() + 8), free.bottom() - h - 8);
    return QRectF(x, y, w, h);
}

void RecordingVoicePanel::show(const QRectF& anchor)
{
    const ScreenSpace space = ScreenSpace::current();
    const std::optional<int> screen = space.screenIntersecting(anchor);
    const QRectF free = OmbrelSpace::free(screen);
    space.place(this, placement(anchor, free));
    // Qualified because show(anchor) hides the base class's show().
    QWidget::show();
    WindowPolicy::raise(this);
    m_bar->start();
}

double RecordingVoicePanel::barLevel(double level)
{
    // The floor keeps log10 away from zero: level 0 gives -120 dB, level 1 about -18 dB.
    const float decibels = float(20.0 * std::log10(std::max(0.000001, level * 0.125)));
    return OMVoiceBar::level(decibels);
}

void RecordingVoicePanel::hear(double level)
{
    m_bar->push(barLevel(level));
}

} // namespace ombrel
