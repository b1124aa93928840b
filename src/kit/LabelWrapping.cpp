/*
 * Makes a label wrap and caps its height at a number of lines. The limit travels as a property on
 * the label, written before the height is worked out; a child object of the label reads it back,
 * sets the maximum height and does so again when the font changes.
 */
#include "kit/LabelWrapping.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>

namespace ombrel {

namespace {

const char* const kLinesProperty = "omWrapLines";
const char* const kByCharacterProperty = "omWrapByCharacter";

// Keeps a limited label no taller than its line limit, whatever its font becomes.
class LineLimit : public QObject {
public:
    explicit LineLimit(QLabel* label)
        : QObject(label)
        , m_label(label)
    {
        setObjectName(QStringLiteral("om.lineLimit"));
        label->installEventFilter(this);
        apply();
    }
    void apply()
    {
        const int lines = m_label->property(kLinesProperty).toInt();
        if (lines <= 0) {
            m_label->setMaximumHeight(QWIDGETSIZE_MAX);
            return;
        }
        // Two lines at a spacing of 16, no contents margins and a margin of 3 give 2 * 16 + 2 * 3
        // = 38 pixels.
        const QMargins margins = m_label->contentsMargins();
        const QFontMetrics metrics(m_label->font());
        m_label->setMaximumHeight(lines * metrics.lineSpacing() + margins.top() + margins.bottom()
            + 2 * m_label->margin());
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FontChange)
            apply();
        return false;
    }

private:
    QLabel* m_label;
};

} // namespace

void wrapsWords(QLabel* label, int lines, bool byCharacter)
{
    if (!label)
        return;
    label->setWordWrap(true);
    label->setProperty(kLinesProperty, std::max(0, lines));
    label->setProperty(kByCharacterProperty, byCharacter);
    if (byCharacter) {
        // A label breaks lines only where the text allows; a zero-width space between letters
        // allows it anywhere without changing what is shown.
        const QString text = label->text();
        QString breakable;
        breakable.reserve(text.size() * 2);
        for (qsizetype i = 0; i < text.size(); ++i) {
            breakable.append(text[i]);
            // No break goes inside a surrogate pair, before a combining mark, after the last
            // character or beside an existing zero-width space. So "abc" grows to five characters,
            // and a second call leaves it as it is.
            const bool joins = text[i].isHighSurrogate() || i + 1 == text.size()
                || text[i + 1].isMark() || text[i] == QChar(0x200B) || text[i + 1] == QChar(0x200B);
            if (!joins)
                breakable.append(QChar(0x200B));
        }
        label->setText(breakable);
    }
    auto* limit
        = label->findChild<LineLimit*>(QStringLiteral("om.lineLimit"), Qt::FindDirectChildrenOnly);
    // A later call reuses the label's one limit, so event filters don't pile up.
    if (limit)
        limit->apply();
    else
        new LineLimit(label);
}

int wrappedLineLimit(const QLabel* label)
{
    return label ? label->property(kLinesProperty).toInt() : 0;
}

} // namespace ombrel
