#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QPainter;

namespace ombrel {

// The docked editor's five window sizes as one segmented control: four drawn frames growing
// from small to extra large, and the full-screen symbol. Choosing a segment runs `onChange`;
// setting the selection from code does not.
class SizeControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int segmentWidth = 24;

    explicit SizeControl(QWidget* parent = nullptr);

    std::function<void(int segment)> onChange;

    // -1: none selected.
    int selectedSegment() const { return m_selected; }
    void setSelectedSegment(int segment);
    const QList<QAbstractButton*>& segments() const { return m_segments; }

    // Size icon i (0 to 3): a 16 x 14 frame, 0.4 + 0.2 i of the image, stroked 1.5 wide.
    static void paintSizeIcon(QPainter& painter, const QRectF& image, int index);

private:
    QList<QAbstractButton*> m_segments;
    int m_selected = -1;
};

} // namespace ombrel
