#pragma once

#include <QString>

namespace ombrel {

// Words the kit's dialogs and menus share with the maker's other applications, each looked up
// once in the kit's translations ("family") and kept.
namespace OMWords {

const QString& cancel(); // "Cancel"
const QString& tryAgain(); // "Try again"
const QString& signOutMenu(); // "Sign Out", with menu capitals

} // namespace OMWords

} // namespace ombrel
