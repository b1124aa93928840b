#pragma once

#include "kit/OM.h"
#include "kit/OMMetrics.h"

namespace ombrel {

// The application's glass tokens: a handful of names over the kit's colours and radii. The
// colours are the kit's light/dark tokens themselves, resolved when drawn.
namespace Glass {

const OMColor& tint(); // OM::raised
const OMColor& rim(); // OM::line
const OMColor& sheen(); // clear
const OMColor& hover(); // OM::hover
const OMColor& seen(); // OM::ok
const OMColor& quietText(); // OM::text2

inline constexpr qreal radius = OMRadius::card; // 14
inline constexpr qreal rowRadius = OMRadius::control; // 8

} // namespace Glass

} // namespace ombrel
