#pragma once

#include <QWidget>

class QLabel;

namespace ombrel {

// A small rounded chip naming a screen element; highlighted while on. Long names wrap onto more
// lines instead of growing past 240 px.
class SelectionChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 240;

    explicit SelectionChip(const QString& text, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    QLabel* label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
    bool m_on = false;
};

} // namespace ombrel
