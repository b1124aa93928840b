#pragma once

#include "kit/KitSurface.h"
#include "kit/OMTone.h"

#include <QFont>
#include <QWidget>

namespace ombrel {

class OMLabel;

// A short centred label in a rounded box 20 px high that never stretches or squeezes sideways
// (a long text is clipped, never wrapped or cut with an ellipsis). The plain pill paints no box
// of its own; subclasses give it a fill and border through surface().
class OMPill : public QWidget {
    Q_OBJECT
public:
    static constexpr int pillHeight = 20;

    // The label shows `text` with Arabic-Indic digits in Arabic; the accessible name and tooltip
    // keep the text as given.
    OMPill(const QString& text, const QFont& font, qreal padding, qreal radius,
        QWidget* parent = nullptr);

    OMLabel* label() const { return m_label; }
    qreal radius() const { return m_radius; }

    QString stringValue() const;
    // Shows the text as given (no digit conversion) and makes it the accessible name; the
    // tooltip keeps the text the pill was made with.
    void setStringValue(const QString& text);

    // What the pill paints under its text.
    virtual KitSurface surface() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OMLabel* m_label;
    qreal m_radius;
};

// A pill painted in a tone: the tone's ink on its wash.
class OMBadge : public OMPill {
    Q_OBJECT
public:
    explicit OMBadge(const QString& text, OMTone tone = OMTone::neutral, QWidget* parent = nullptr);

    OMTone tone() const { return m_tone; }
    // Repaints at once.
    void setTone(OMTone tone);

    KitSurface surface() const override;

private:
    OMTone m_tone;
};

} // namespace ombrel
