#pragma once

#include <QWidget>

namespace ombrel {

// A one-pixel hairline in OM::line: 1 px high (or wide, when vertical), as long as its layout
// makes it. Not an accessibility element.
class OMDivider : public QWidget {
    Q_OBJECT
public:
    explicit OMDivider(bool vertical = false, QWidget* parent = nullptr);

    bool isVertical() const { return m_vertical; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_vertical;
};

} // namespace ombrel
