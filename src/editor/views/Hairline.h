#pragma once

#include <QWidget>

namespace ombrel {

// A one-pixel horizontal separator in the line colour; its width comes from the layout.
// Clicks fall through to what lies below.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ombrel
