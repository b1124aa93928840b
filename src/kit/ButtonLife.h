#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;

namespace ombrel {

// Hover life for an ordinary button: while the pointer is over it (and it is enabled) its
// background fades to OM::hover with 7 px corners, and back to none when the pointer leaves.
// The button owns its ButtonLife (a child object) and it refers back weakly, so both go with
// the button; a button carries at most one.
class ButtonLife : public QObject {
    Q_OBJECT
public:
    // Gives the button a ButtonLife unless it already has one.
    static void attach(QAbstractButton* button);
    // The button's ButtonLife, or null.
    static ButtonLife* of(const QAbstractButton* button);

    QAbstractButton* button() const { return m_button; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ButtonLife(QAbstractButton* button);

    QPointer<QAbstractButton> m_button;
};

} // namespace ombrel
