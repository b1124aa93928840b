#pragma once

#include <QWidget>

class QHBoxLayout;

namespace ombrel {

class OMDivider;

// The slim bar across the top of a window: a leading and a trailing group of controls over a
// hairline, 46 px high. Dragging its bare background moves the window.
class OMToolbar : public QWidget {
    Q_OBJECT
public:
    // `trafficLights` leaves 80 px at the leading edge for window buttons drawn over the bar;
    // without them the leading group starts 16 px in.
    explicit OMToolbar(const QList<QWidget*>& leading = {}, const QList<QWidget*>& trailing = {},
        bool trafficLights = true, QWidget* parent = nullptr);

    QHBoxLayout* leading() const { return m_leading; }
    QHBoxLayout* trailing() const { return m_trailing; }
    OMDivider* line() const { return m_line; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QHBoxLayout* m_leading;
    QHBoxLayout* m_trailing;
    OMDivider* m_line;
};

} // namespace ombrel
