#pragma once

#include <QColor>

namespace ombrel::markcolors {

// The kit colours the marks paint with, resolved for the current appearance.
QColor accent();
QColor ok();
QColor warn();
QColor teal();
QColor pink();
QColor cyan();
QColor onAccent();
// Resolved under the dark appearance whatever the current one is.
QColor raisedDark();
QColor panel2Dark();

} // namespace ombrel::markcolors
