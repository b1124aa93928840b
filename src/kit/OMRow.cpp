/*
 * Lays out a clickable row of picture, title with optional detail, and optional trailing text, and
 * keeps its look in step with selection and hover. State changes go through paint(), which
 * recolours the labels and schedules a repaint, while paintEvent draws only the background. Mouse
 * handling replaces the button's own, and clicks reach onClick through the clicked signal.
 */
#include "kit/OMRow.h"

#include "kit/LabelWrapping.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ombrel {

namespace {

// The row's leading picture: a given image at 22 x 22, else the symbol at 15 px in 18 x 18,
// tinted by the row's state.
class SymbolView : public QWidget {
public:
    SymbolView(const OMRow* row, QString symbol, QImage image)
        : m_row(row)
        , m_symbol(std::move(symbol))
        , m_image(std::move(image))
    {
        // The view's size is settled here once, by whether an image was given, as the image never
        // changes later.
        const int side = m_image.isNull() ? 18 : 22;
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (!m_image.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QSizeF size = m_image.size();
            // Fits the picture inside the square without distortion: a 44 x 22 image becomes 22 x
            // 11 and is centred with 5.5 above and below.
            size.scale(this->size(), Qt::KeepAspectRatio);
            painter.drawImage(
                QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                m_image);
            return;
        }
        kit::drawSymbol(painter, rect(), m_symbol, 15, OMType::Weight::regular,
            m_row->symbolTint().resolve(this));
    }

private:
    // Not owned. The row's layout makes this view a child of the row, and the tint is read at each
    // paint so it follows the selection.
    const OMRow* m_row;
    QString m_symbol;
    QImage m_image;
};

QLabel* rowLabel(const QString& text, const QFont& font, int lines)
{
    // Made without a parent; adding it to the row's layout gives it one.
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A negative count, used for the trailing text, leaves the label on one line.
    if (lines >= 0)
        wrapsWords(label, lines);
    return label;
}

} // namespace

OMRow::OMRow(const QString& symbol, const QString& title, const std::optional<QString>& detail,
    const std::optional<QString>& trailing, const QImage& image, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbolView(new SymbolView(this, symbol, image))
    , m_title(rowLabel(title, OMType::body(), 2))
    , m_detail(rowLabel(detail.value_or(QString()), OMType::small(), 2))
    , m_trailing(
          rowLabel(trailing.value_or(QString()), OMType::number(11, OMType::Weight::medium), -1))
    , m_mix(new kit::HoverMix(this))
{
    setText(title);
    // A title "Files" with the detail "3 new" is announced as "Files, 3 new".
    setAccessibleName(detail ? title + QStringLiteral(", ") + *detail : title);
    setAttribute(Qt::WA_Hover, true);
    setFocusPolicy(Qt::NoFocus);
    // Hidden labels take no room in the layout, so a row without detail can shrink to the lower
    // minimum height set below.
    m_detail->setVisible(detail.has_value());
    m_trailing->setVisible(trailing.has_value());
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 10, 6);
    row->setSpacing(10);
    row->addWidget(m_symbolView, 0, Qt::AlignVCenter);
    // The texts take all spare width, which pushes the trailing label to the right edge.
    row->addLayout(texts, 1);
    row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    setMinimumHeight(detail ? 44 : 32);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Connected first, so onClick runs before anyone else hears of the click; keyboard and
    // accessibility presses arrive the same way.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick)
            onClick();
    });
    kit::repaintOnAppearanceChange(this, [this] { paint(); });
    paint();
}

void OMRow::setSelected(bool selected)
{
    m_selected = selected;
    paint();
}

OMColor OMRow::fill() const
{
    return surface(m_hovering).fill;
}

KitSurface OMRow::surface(bool hovering) const
{
    KitSurface surface;
    surface.radius = 8;
    // Selection wins over hover, so a selected row has the same fill in both hover states and
    // doesn't change under the pointer.
    if (m_selected)
        surface.fill = OM::accentSoft();
    else if (hovering)
        surface.fill = OM::hover();
    return surface;
}

OMColor OMRow::symbolTint() const
{
    return m_selected ? OM::accentText() : OM::text2();
}

OMColor OMRow::titleColor() const
{
    return m_selected ? OM::accentText() : OM::text();
}

void OMRow::paint()
{
    // Labels hold their own colours, so they must be set again whenever the selection or the
    // appearance changes; update() alone would leave them stale.
    kit::setTextColor(m_title, titleColor());
    kit::setTextColor(m_detail, OM::text3());
    kit::setTextColor(m_trailing, OM::text3());
    m_symbolView->update();
    update();
}

QSize OMRow::sizeHint() const
{
    // The layout knows nothing of the minimum height set on the row, so the hint is raised to it
    // here.
    return layout()->sizeHint().expandedTo(minimumSize());
}

QSize OMRow::minimumSizeHint() const
{
    return layout()->minimumSize().expandedTo(minimumSize());
}

void OMRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Passes both the hovered and the resting surface with the current mix, so the background can
    // fade between them.
    surface(true).paint(painter, rect(), this, surface(false), m_mix->value());
}

void OMRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // Rows show hover whatever their enabled state.
    m_hovering = true;
    m_mix->go(true, OMMotion::fast);
}

void OMRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    // Entering takes OMMotion::fast, but leaving passes 0, so the highlight doesn't trail behind a
    // pointer moving down a list.
    m_mix->go(false, 0);
}

void OMRow::mousePressEvent(QMouseEvent* event)
{
    // The base handler isn't called, so the button doesn't emit a click of its own and the release
    // below emits the only one. Other buttons are left unaccepted and pass on to the parent.
    m_pressed = event->button() == Qt::LeftButton;
    event->setAccepted(m_pressed);
}

void OMRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Cleared before the position test, so a release outside the row cancels the press and a later
    // release can't click.
    m_pressed = false;
    event->accept();
    if (!rect().contains(event->position().toPoint()))
        return;
    OMMotion::press(this);
    emit clicked();
}

} // namespace ombrel
