#pragma once

#include <QAbstractButton>

namespace ombrel {

// The kit's on/off switch: a capsule with a round knob, accent when on. Small size: 32 x 18.
class OMSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit OMSwitch(bool on = false, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {32, 18}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ombrel
