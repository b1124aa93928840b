#pragma once

#include <QWidget>

namespace ombrel {

// The surface behind the docked editor's side inspector: the panel colour with a hairline along
// its left edge, where it meets the picture.
class InspectorPanel : public QWidget {
    Q_OBJECT
public:
    explicit InspectorPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ombrel
