#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>

#include <optional>
#include <vector>

namespace ombrel {

// The optional gradient frame put around pictures when they are saved, sent and copied: its
// three settings, the ready-made looks and the small swatch menus show. Settings are read at
// every use, so a change made anywhere is seen at the next read.
class Backdrop {
public:
    struct Look {
        QString name;
        QList<QColor> colors; // one colour, or a gradient's start and end

        bool operator==(const Look&) const = default;
    };

    static inline const QString onKey = QStringLiteral("backdropOn");
    static inline const QString lookKey = QStringLiteral("backdropLook");
    static inline const QString customColourKey = QStringLiteral("backdropCustomColour");

    static bool isOn();
    static void setOn(bool on);
    // An index into looks(); any negative value means the user's own colour. Not clamped.
    static int lookIndex();
    static void setLookIndex(int index);
    // The user's own colour; the first colour of the first look when none is stored or the
    // stored text does not read.
    static QColor customColor();
    static void setCustomColor(const QColor& color);

    static const std::vector<Look>& looks();
    // The colours of the current look: the custom colour alone for a negative index, else the
    // look at the index clamped into the table.
    static QList<QColor> colors();
    // "your colour" for a negative index, else the current look's name.
    static QString lookName();

    // "#RRGGBB" read leniently: number signs and spaces around it are ignored; exactly six
    // hexadecimal digits must remain.
    static std::optional<QColor> color(const QString& hex);
    // "#RRGGBB" in upper case.
    static QString hex(const QColor& color);

    // A 16 x 16 round swatch of the colours (a gradient for two) with a light rim, for menus.
    static QPixmap swatch(const QList<QColor>& colors, qreal devicePixelRatio = 2);
};

} // namespace ombrel
