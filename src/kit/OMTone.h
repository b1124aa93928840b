#pragma once

#include "kit/OM.h"

#include <QString>

namespace ombrel {

// The five moods a kit message, banner, status line, badge, alert or tile can take. Each gives
// a strong colour (icons, dots), an ink for text, a symbol and a pale wash to sit behind it.
class OMTone {
public:
    enum Value { neutral, info, ok, warn, danger };

    constexpr OMTone(Value value = neutral) // NOLINT(google-explicit-constructor)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; } // NOLINT(google-explicit-constructor)

    const OMColor& color() const;
    const OMColor& ink() const;
    QString symbol() const;
    // The colour at 0.10 in light and 0.14 in dark; neutral gives OM::fill itself.
    OMColor wash() const;

private:
    Value m_value;
};

} // namespace ombrel
