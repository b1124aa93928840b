#pragma once

#include <QWidget>

namespace ombrel {

// A one-pixel vertical divider between groups of toolbar controls, in the stronger line colour.
class ToolbarDivider : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarDivider(int height = 18, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ombrel
