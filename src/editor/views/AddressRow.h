#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace ombrel {

// One web address of a page in the comment area: a tick box that says whether the address goes
// on the picture, a globe and the address itself, wrapping anywhere when it is long.
class AddressRow : public QWidget {
    Q_OBJECT
public:
    static inline const QString tickTip = QStringLiteral(
        "Ticked, this web address goes in the picture, so whoever reads it knows which page it is");

    // `onTick` runs with the new state when the user ticks or unticks the box.
    AddressRow(const QString& address, bool included, std::function<void(bool included)> onTick,
        QWidget* parent = nullptr);

    QCheckBox* tickBox() const { return m_tick; }
    QLabel* label() const { return m_label; }

private:
    QCheckBox* m_tick;
    QLabel* m_label;
};

} // namespace ombrel
