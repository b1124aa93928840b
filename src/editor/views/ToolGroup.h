#pragma once

#include <QList>
#include <QWidget>

class QPainter;

namespace ombrel {

// A 30 px rounded capsule that lines up a few toolbar controls; sunken, it has the sunken fill,
// a hairline border and insets its controls by 1 px at both ends.
class ToolGroup : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedHeight = 30;

    explicit ToolGroup(const QList<QWidget*>& views, int spacing = 0, bool sunken = false,
        QWidget* parent = nullptr);

    bool sunken() const { return m_sunken; }
    QSize sizeHint() const override;
    // The sunken look, also the tool strip's: the sunken fill with a hairline border.
    static void paintSunken(QPainter& painter, const QRect& rect, const QWidget* appearanceOf);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const bool m_sunken;
};

} // namespace ombrel
