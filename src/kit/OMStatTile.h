#pragma once

#include "kit/OMCard.h"
#include "kit/OMTone.h"

#include <functional>

namespace ombrel {

class OMLabel;

// A card with one big number and a caption (led by an optional symbol in the tone's colour);
// a tone other than neutral writes the number in the tone's ink. set() counts the number up.
class OMStatTile : public OMCard {
    Q_OBJECT
public:
    OMStatTile(const QString& value, const QString& caption, const QString& symbol = {},
        OMTone tone = OMTone::neutral, QWidget* parent = nullptr);

    OMLabel* value() const { return m_value; }
    OMLabel* caption() const { return m_caption; }

    // Counts the number up (or down) from the one shown to `value` over 0.7 s, each step
    // written by `format`; the accessible name follows at once.
    void set(double value, std::function<QString(double)> format);

private:
    OMLabel* m_value;
    OMLabel* m_caption;
    OMTone m_tone;
};

} // namespace ombrel
