#pragma once

#include <QString>

namespace ombrel {

// The cleaned form of one step's text, shared by every organiser of numbered steps (a picture's
// highlight notes and a video's text notes): no white space at either end, every inner run of
// white space (line breaks included) one blank, one leading step number such as "3." or "12)"
// with the white space after it dropped, and the first character in upper case. Empty or blank
// text gives the empty string. Never fails and changes nothing else.
QString tidiedStepText(const QString& text);

} // namespace ombrel
