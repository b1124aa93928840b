#pragma once

#include <QAbstractButton>
#include <QImage>

#include <functional>

class QLabel;

namespace ombrel {

// A list row with an icon, a title and a detail line that fills with the hover colour under the
// pointer and runs its action when clicked.
class GlassRow : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal cornerRadius READ cornerRadius CONSTANT)
public:
    static constexpr qreal height = 46;

    GlassRow(const QImage& icon, const QString& title, const QString& detail, const QString& tip,
        std::function<void()> action, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    qreal cornerRadius() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_action;
    QLabel* m_title;
    QLabel* m_detail;
    bool m_pressed = false;
};

} // namespace ombrel
