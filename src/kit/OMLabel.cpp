#include "kit/OMLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPointer>

#include <cmath>

namespace ombrel {

OMLabel::OMLabel(const QString& text, const QFont& font, const OMColor& color, int lines,
    std::optional<qreal> width, QWidget* parent)
    : QLabel(text, parent)
    , m_color(color)
    , m_lines(lines)
    , m_width(width)
{
    setFont(font);
    setWordWrap(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    // Gives way before neighbours at the default priority.
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    setSizePolicy(policy);
    QPointer<OMLabel> self(this);
    m_appearanceWatch = OM::onAppearanceChange([self] {
        if (self)
            self->paint();
    });
    paint();
}

void OMLabel::setColor(const OMColor& color)
{
    m_color = color;
    paint();
}

void OMLabel::setPreferredMaxLayoutWidth(std::optional<qreal> width)
{
    m_width = width;
    updateGeometry();
}

void OMLabel::paint()
{
    const QColor color = m_color.resolve(this);
    if (palette().color(QPalette::WindowText) == color
        && palette().isBrushSet(QPalette::Active, QPalette::WindowText))
        return;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

void OMLabel::paintEvent(QPaintEvent* event)
{
    // Resolved at every paint, so an appearance forced on an ancestor shows at once; the
    // palette only changes (and asks for another paint) when the colour really differs.
    paint();
    QLabel::paintEvent(event);
}

void OMLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A forced appearance on an ancestor shows up as a parent or style change.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange)
        paint();
}

int OMLabel::capHeight(int height) const
{
    if (m_lines <= 0)
        return height;
    const QFontMetrics fm(font());
    const int margins = contentsMargins().top() + contentsMargins().bottom();
    return std::min(height, fm.lineSpacing() * m_lines + margins);
}

int OMLabel::heightForWidth(int width) const
{
    if (m_width)
        width = std::min(width, int(std::ceil(*m_width)));
    return capHeight(QLabel::heightForWidth(width));
}

QSize OMLabel::sizeHint() const
{
    if (!m_width)
        return QLabel::sizeHint();
    const QFontMetrics fm(font());
    const int natural = fm.horizontalAdvance(text()) + 1;
    const int w = std::min(natural, int(std::ceil(*m_width)));
    return {w, heightForWidth(w)};
}

QSize OMLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    hint.setHeight(capHeight(hint.height()));
    return hint;
}

} // namespace ombrel
