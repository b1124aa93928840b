#pragma once

#include "kit/KitSurface.h"

#include <QLineEdit>
#include <QRectF>
#include <QSizeF>

namespace ombrel {

// Where a kit field keeps its text: a fixed distance from the left and right edges and
// vertically centred, for drawing, editing and selecting alike.
class OMInsetCell {
public:
    explicit OMInsetCell(QSizeF inset = {10, 0})
        : m_inset(inset)
    {
    }
    virtual ~OMInsetCell() = default;

    QSizeF inset() const { return m_inset; }
    void setInset(QSizeF inset) { m_inset = inset; }

    // `bounds` inset by the inset, then as high as the text (`naturalHeight`) and centred in
    // what is left; the inset rectangle itself when the text is at least as high.
    QRectF titleRect(const QRectF& bounds, qreal naturalHeight) const;
    // The natural size of the cell given the platform's: 2 x the inset wider.
    virtual QSizeF cellSize(const QSizeF& natural) const;

private:
    QSizeF m_inset;
};

// The same for hidden (password) text, whose natural width stays the platform's.
class OMSecureInsetCell : public OMInsetCell {
public:
    using OMInsetCell::OMInsetCell;
    QSizeF cellSize(const QSizeF& natural) const override { return natural; }
};

// The kit's single-line text field: a rounded, sunken box with a thin border that turns into a
// thicker accent border while the user types in it; optionally secure (hidden characters).
class OMField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int fieldHeight = 32;

    explicit OMField(const QString& placeholder = {}, const QString& text = {}, bool secure = false,
        QWidget* parent = nullptr);
    ~OMField() override;

    const OMInsetCell& cell() const { return *m_cell; }
    bool isSecure() const;
    bool isFocused() const { return m_editing; }

    // Stores the placeholder and shows it in the body font and OM::text3.
    void setPlaceholderText(const QString& text);

    // What the field paints under its text: sunken fill, 1 px line2 border, or 1.5 px accent
    // while editing.
    KitSurface surface() const;
    // 1 when enabled, 0.5 when disabled.
    qreal paintedOpacity() const { return isEnabled() ? 1.0 : 0.5; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paint();

    std::unique_ptr<OMInsetCell> m_cell;
    bool m_editing = false;
};

} // namespace ombrel
