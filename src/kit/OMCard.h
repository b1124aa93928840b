#pragma once

#include "kit/KitSurface.h"

#include <QWidget>

namespace ombrel {

// A rounded card: a fill by tone and a one-pixel hairline border. Base of the settings card.
class OMCard : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal cornerRadius READ radius CONSTANT)
public:
    enum class Tone { panel, raised, sunken };

    explicit OMCard(qreal radius = 14, QWidget* parent = nullptr);

    qreal radius() const { return m_radius; }
    // Subclasses may decide the tone by overriding it; painting always asks.
    virtual Tone tone() const { return m_tone; }
    void setTone(Tone tone);

    // What the card paints, as tokens.
    KitSurface surface() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    Tone m_tone = Tone::panel;
};

} // namespace ombrel
