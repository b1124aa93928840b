#pragma once

#include "kit/OMType.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;
class QRectF;

namespace ombrel {

// A symbol at a size and weight, ready to draw in any tint. The tint is chosen when it is
// drawn, so a view paints it with a token resolved under its own appearance.
class OMSymbolImage {
public:
    QString name; // the symbol name the kit asked for ("camera.viewfinder")
    QString iconPath; // the icon theme file that draws it
    qreal size = 15;
    OMType::Weight weight = OMType::Weight::regular;
    QString label; // accessible description; empty for none

    // Draws the symbol, tinted, centred in `rect` at its size (never larger than `rect`).
    void paint(QPainter& painter, const QRectF& rect, const QColor& tint) const;
    // The symbol alone, tinted, `size` x `size` device-independent pixels at `dpr`.
    QImage image(const QColor& tint, qreal dpr = 1) const;

    bool operator==(const OMSymbolImage&) const = default;
};

// Symbol images by the names the kit's callers use. Each name maps to an icon of the Adwaita
// icon theme (a Debian package), drawn as a silhouette in the asked tint.
namespace OMSymbol {

// The symbol of that name, or nothing when the name is empty or unknown.
std::optional<OMSymbolImage> image(const QString& name, qreal size = 15,
    OMType::Weight weight = OMType::Weight::regular, const QString& label = {});

// Draws the named symbol tinted in `rect`; an unknown name draws nothing. Answers whether it
// drew.
bool paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint,
    OMType::Weight weight = OMType::Weight::regular);

// The icon theme name a symbol name maps to; empty when unknown.
QString themeIconName(const QString& name);
// Every symbol name in the table.
QStringList knownNames();
// The icon file of a theme icon name, searched in the data folders; empty when not installed.
QString iconFile(const QString& themeIconName);

} // namespace OMSymbol

} // namespace ombrel
