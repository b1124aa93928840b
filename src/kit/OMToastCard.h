#pragma once

#include "kit/OM.h"
#include "kit/OMTone.h"

#include <QString>

class QRegion;
class QWidget;

namespace ombrel {

// The glass message card of the kit: a symbol and one line of text near the bottom of a
// window's content, rising in, fading out after its time and removing itself. A window shows at
// most one card: a new one replaces the old at once.
namespace OMToast {

// The object name every card carries; earlier cards are found by it.
inline constexpr const char* cardID = "om.toast";

// Puts a card into `window` (its content) for `seconds`. Nothing without a window.
void show(const QString& text, const QString& symbol, const OMColor& tone, QWidget* window,
    double seconds = 2.2);
// In the window when it is given and visible, else on a small panel of its own near the
// bottom of the main screen's free area.
void showOver(const QString& text, const QString& symbol = QStringLiteral("checkmark.circle.fill"),
    const OMColor& tone = OM::ok(), QWidget* window = nullptr, double seconds = 2.2);
// A card in a tone, with the tone's symbol and colour, shown as showOver() shows it.
void show(const QString& text, OMTone tone, QWidget* window, double seconds = 2.6);
// The number of cards now in the window's content; 0 without a window.
int showing(const QWidget* window);
// The card now in the window, if any.
QWidget* card(const QWidget* window);
// The card's rounded outline in the window, or the whole window when it holds no card: what a
// panel made only to show a card keeps when it cannot be see-through.
QRegion cardShape(const QWidget* window);

} // namespace OMToast

} // namespace ombrel
