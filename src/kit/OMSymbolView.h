#pragma once

#include "kit/OM.h"
#include "kit/OMType.h"

#include <QWidget>

namespace ombrel {

// A symbol drawn tinted by a colour token, resolved at every paint under the view's own
// appearance. An unknown symbol name keeps its place and draws nothing. Clicks pass through it,
// and assistive technology skips it: the view beside it carries the words.
class OMSymbolView : public QWidget {
    Q_OBJECT
public:
    OMSymbolView(const QString& symbol, qreal pointSize, OMType::Weight weight, const OMColor& tint,
        QSize size, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    const OMColor& tint() const { return m_tint; }
    // Repaints.
    void setTint(const OMColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_pointSize;
    OMType::Weight m_weight;
    OMColor m_tint;
};

} // namespace ombrel
