#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace ombrel {

// The comment font, the comment size and the box border: the user's settings that shape how
// marks look. Everything is read at the moment of use, so a change shows at the next paint.
class MarkStyle {
public:
    struct Choice {
        QString name;
        qreal scale = 1;
    };

    static inline const QString fontKey = QStringLiteral("commentFont");
    static inline const QString sizeKey = QStringLiteral("commentSize");
    static inline const QString borderKey = QStringLiteral("boxBorder");

    // The choices in menu order; the names are also the words the menus show.
    static const QStringList& fonts();
    static const std::vector<Choice>& sizes();
    static const std::vector<Choice>& borders();

    static QString fontName();
    static void setFontName(const QString& name);
    static QString sizeName();
    static void setSizeName(const QString& name);
    static QString borderName();
    static void setBorderName(const QString& name);

    // True while the comment size is "Auto": sizes then follow the picture and its marks.
    static bool isAuto();
    static qreal sizeScale();
    static qreal borderScale();

    // The comment font at `size` picture pixels; with no name, the user's comment font.
    static QFont font(qreal size, QFont::Weight weight = QFont::Medium,
        const std::optional<QString>& name = std::nullopt);

    // The plain system font at `size` picture pixels (badges, labels and captions).
    static QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal);
    static QFont monospacedFont(qreal size, QFont::Weight weight = QFont::Normal);
};

// The five named highlight colours and the user's choice among them.
class HighlightPalette {
public:
    struct Choice {
        QString name;
        QColor color;
    };

    static inline const QString colorKey = QStringLiteral("highlightColor");

    // The colours resolve in the appearance that is current when this is called.
    static std::vector<Choice> choices();

    // The stored name when it names a choice, otherwise "Blue".
    static QString currentName();
    static void setCurrentName(const QString& name);
    static QColor current();
    static std::optional<QColor> color(const QString& name);

    // White, or a near-black grey where white would not stand out on `color`.
    static QColor numberColor(const QColor& color);

    // A round swatch for menus and settings rows.
    static QPixmap dot(const QColor& color, qreal size = 14);
};

// How notes show on a picture: listed under it, as sticky notes or as glass bubbles.
class NoteLook {
public:
    enum Value : int { list, sticky, glass };

    static inline const QString settingsKey = QStringLiteral("noteLookChoiceV2");
    static constexpr std::array<Value, 3> allCases {list, sticky, glass};

    constexpr NoteLook(Value value = list)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    QString title() const;
    static std::optional<NoteLook> fromRawValue(const QString& raw);

    // A missing or unknown stored value reads as `list`.
    static NoteLook current();
    static void setCurrent(NoteLook look);

private:
    Value m_value;
};

// The sticky-note papers, their pins and the paper grain.
class NotePaper {
public:
    struct Paper {
        QString name;
        QColor top;
        QColor bottom; // also the fill under the shadows
        QColor ink; // text and connector colour
    };

    static inline const QString settingsKey = QStringLiteral("notePaper");
    static constexpr int count = 5;

    static const std::array<Paper, count>& colors();
    static const std::array<QColor, count>& pins();

    // The paper of a stored index; indexes out of range (damaged files) wrap into range.
    static const Paper& paper(int index);

    // The paper new boxes get: the stored "notePaper", capped at the last index.
    static int current();
    static void setCurrent(int index);

    // A 128 x 128 grey noise texture, the same on every run; null when it could not be made.
    static const QImage& grain();
};

} // namespace ombrel
