#pragma once

#include <QAbstractButton>

#include <functional>

namespace ombrel {

// The small symbol button that makes the "more" end of the send control: the symbol in the
// on-accent colour, a deeper accent fill under the pointer, and a closure run on click.
class ChevronButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 30;

    explicit ChevronButton(const QString& symbol, const QString& tip, std::function<void()> handler,
        QWidget* parent = nullptr);

    bool hovering() const { return m_hovering; }
    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const QString m_symbol;
    const std::function<void()> m_handler;
    bool m_hovering = false;
};

} // namespace ombrel
