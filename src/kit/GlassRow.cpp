/*
 * A clickable list row that handles the mouse itself and leaves other ways of pressing to
 * QAbstractButton. A left press is remembered and its release runs the action directly, while
 * clicked() is connected to the same action for presses that do not come from the mouse. The icon
 * and both labels let mouse events through, so the row gets them wherever the pointer is. Entering
 * and leaving only start fades of the hover fill.
 */
#include "kit/GlassRow.h"

#include "kit/Glass.h"
#include "kit/KitSurface.h"
#include "kit/LabelWrapping.h"
#include "kit/Motion.h"
#include "kit/OMType.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ombrel {

namespace {

// The row's icon, tinted OM::text2 like a template image, scaled to fit 28 x 28.
class IconView : public QWidget {
public:
    explicit IconView(QImage icon)
        : m_icon(std::move(icon))
    {
        setFixedSize(28, 28);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        kit::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_icon.isNull())
            return;
        QSizeF size = m_icon.size();
        // Scales small icons up as well: 14 x 14 becomes 28 x 28, and 56 x 28 becomes 28 x 14,
        // drawn 7 down to stand in the middle.
        size.scale(this->size(), Qt::KeepAspectRatio);
        QImage tinted(size.toSize() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        tinted.setDevicePixelRatio(devicePixelRatioF());
        tinted.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image it paints on is drawn to the
            // widget.
            QPainter p(&tinted);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(QPointF(), size), m_icon);
            // SourceIn keeps the icon's alpha and replaces its colours, so just the icon's shape
            // takes the tint.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRectF(QPointF(), size), OM::text2().resolve(this));
        }
        QPainter painter(this);
        painter.drawImage(
            QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), tinted);
    }

private:
    QImage m_icon;
};

QLabel* rowLabel(const QString& text, const QFont& font, const OMColor& colour)
{
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::setTextColor(label, colour);
    wrapsWords(label);
    // The texts give way first when the row is narrow.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

GlassRow::GlassRow(const QImage& icon, const QString& title, const QString& detail,
    const QString& tip, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_action(std::move(action))
    , m_title(rowLabel(title, OMType::body(), OM::text()))
    , m_detail(rowLabel(detail, OMType::small(), OM::text3()))
{
    setText(title);
    setToolTip(tip);
    setAccessibleName(detail.isEmpty() ? title : title + QStringLiteral(", ") + detail);
    setAccessibleDescription(tip);
    setAttribute(Qt::WA_Hover, true);
    setFocusPolicy(Qt::NoFocus);
    // Within this class `height` is the constant 46, which hides QWidget::height().
    setMinimumHeight(int(height));
    // With a vertical Minimum policy a layout does not squeeze the row below its sizeHint(), which
    // leaves room for wrapped texts.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    row->addWidget(new IconView(icon), 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    // Keyboard and accessibility presses.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

qreal GlassRow::cornerRadius() const
{
    return Glass::rowRadius;
}

QSize GlassRow::sizeHint() const
{
    return layout()->sizeHint().expandedTo(QSize(0, int(height)));
}

// The zero width lets a narrow list shrink the row; the labels then wrap.
QSize GlassRow::minimumSizeHint() const
{
    return QSize(0, int(height));
}

// QAbstractButton leaves paintEvent() pure virtual, so a body is needed even with nothing to draw.
void GlassRow::paintEvent(QPaintEvent*)
{
    // The hover fill is painted by Motion::fade under this; the row has nothing else of its own.
}

void GlassRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    Motion::fade(this, OM::hover(), OMMotion::fast);
}

void GlassRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    Motion::fade(this, std::nullopt, OMMotion::fast);
}

// The base class is not called here or on release: it would emit clicked() and the action would
// run twice. Presses of other buttons are ignored and pass on to the parent.
void GlassRow::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->setAccepted(m_pressed);
}

void GlassRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = false;
    event->accept();
    OMMotion::press(this);
    if (m_action)
        m_action();
}

} // namespace ombrel
