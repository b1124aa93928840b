#pragma once

#include "kit/OM.h"

#include <QFont>
#include <QLabel>

#include <memory>
#include <optional>

namespace ombrel {

// The kit's wrapping label: word-wrapped, at most `lines` lines (0: no limit), not selectable,
// giving way in width before its neighbours. Its colour stays a token and is resolved again on
// every change of appearance.
class OMLabel : public QLabel {
    Q_OBJECT
public:
    OMLabel(const QString& text, const QFont& font, const OMColor& color, int lines = 0,
        std::optional<qreal> width = std::nullopt, QWidget* parent = nullptr);

    const OMColor& color() const { return m_color; }
    void setColor(const OMColor& color);
    int lines() const { return m_lines; }
    // The widest the text is laid out; unset: as wide as the label is given.
    std::optional<qreal> preferredMaxLayoutWidth() const { return m_width; }
    void setPreferredMaxLayoutWidth(std::optional<qreal> width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paint();
    int capHeight(int height) const;

    OMColor m_color;
    int m_lines;
    std::optional<qreal> m_width;
    std::unique_ptr<OM::Observation> m_appearanceWatch;
};

} // namespace ombrel
