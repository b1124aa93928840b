#pragma once

#include "kit/KitSurface.h"

#include <QAbstractButton>
#include <QImage>

#include <functional>
#include <optional>

class QLabel;

namespace ombrel {

// The kit's selectable list row: a symbol (or picture), a title, an optional detail and an
// optional trailing text. It fills with the hover colour under the pointer and with the accent
// wash when selected; a click inside runs onClick and the clicked() signal.
class OMRow : public QAbstractButton {
    Q_OBJECT
public:
    OMRow(const QString& symbol, const QString& title,
        const std::optional<QString>& detail = std::nullopt,
        const std::optional<QString>& trailing = std::nullopt, const QImage& image = {},
        QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool hovering() const { return m_hovering; }

    std::function<void()> onClick;

    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    QLabel* trailingLabel() const { return m_trailing; }
    QWidget* symbolView() const { return m_symbolView; }

    // The fill and colours for the current state.
    OMColor fill() const;
    OMColor symbolTint() const;
    OMColor titleColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    KitSurface surface(bool hovering) const;
    void paint();

    QWidget* m_symbolView;
    QLabel* m_title;
    QLabel* m_detail;
    QLabel* m_trailing;
    bool m_selected = false;
    bool m_hovering = false;
    bool m_pressed = false;
    kit::HoverMix* m_mix;
};

} // namespace ombrel
