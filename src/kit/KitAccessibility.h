#pragma once

#include <QAccessible>

namespace ombrel::kit {

// Lets assistive technology read every widget of the class named `className` (its meta-object
// name, "ombrel::OMOrbLoader") with `role` instead of a plain widget's.
void setAccessibleRole(const char* className, QAccessible::Role role);

} // namespace ombrel::kit
