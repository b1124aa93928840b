/*
 * Draws the choices of the capture picker: tiles with a symbol, rows with a window's thumbnail,
 * and the key badges on both. PickerChoiceView holds what they share: selection and hover set its
 * background, and a left click released inside it runs its action. When one of these states, the
 * palette or the style changes, paint() has paintContent() recolour the children and then repaints
 * the background. The subclasses build their children and layout in their constructors, and a
 * row's thumbnail may come later through showThumbnail().
 */
#include "overlays/PickerChoiceViews.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMSymbol.h"
#include "kit/OMType.h"
#include "overlays/CapturePicker.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace ombrel {

namespace pickerviews_detail {

// The ignored horizontal policy keeps a long text from widening its row: the layout sets the width
// and the text wraps into it. Being transparent for the mouse, the label lets clicks through to
// the choice behind it.
QLabel* wrappingLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Stacks title over detail and takes the width that the fixed parts of the row leave. The layout
// makes both labels children of the column.
QWidget* textColumn(QLabel* title, QLabel* detail, int spacing, QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(title);
    layout->addWidget(detail);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return column;
}

// A plain rounded square behind a tile's symbol.
class TileSquare : public QWidget {
public:
    using QWidget::QWidget;
    // A plain field: setting it repaints nothing, so PickerTile::paintContent() calls update()
    // afterwards.
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), OMRadius::tiny + 1, OMRadius::tiny + 1);
    }
};

// The window's picture in a rounded, bordered frame whose colours were fixed when it was made.
class ThumbFrame : public QLabel {
public:
    ThumbFrame(QColor background, QColor border, QWidget* parent)
        : QLabel(parent)
        , m_background(background)
        , m_border(border)
    {
    }
    // Leaves the opacity as it was; showThumbnail() sets that itself.
    void setPicture(const QImage& image)
    {
        m_image = image;
        update();
    }
    // The picture's own opacity, so the fade needs no layer inside the row's layer.
    void setPictureOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    // Replaces QLabel's own painting, so a text or pixmap set on the label would not show; only
    // the picture given to setPicture() does.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Half a point in on each side, so the 1-point border lies wholly inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, OMRadius::tiny, OMRadius::tiny);
        p.fillPath(path, m_background);
        if (!m_image.isNull()) {
            // Saved and restored so that neither the clip nor the fading opacity reaches the
            // border drawn last.
            p.save();
            p.setClipPath(path);
            // Scaled to fit, keeping its proportions.
            QSizeF size = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatio);
            // In the row's 60 by 38 frame the box is 59 by 37, so a 1600 by 1000 picture becomes
            // 59 by 36.875, centred.
            QRectF target(QPointF(), size);
            target.moveCenter(box.center());
            p.setOpacity(m_opacity);
            p.drawImage(target, m_image);
            p.restore();
        }
        p.setPen(QPen(m_border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }

private:
    QColor m_background;
    QColor m_border;
    QImage m_image;
    qreal m_opacity = 1;
};

} // namespace pickerviews_detail

// The font is set before setText(), which measures the text with it to size the badge.
KeyBadge::KeyBadge(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    m_label->setFont(OMType::mono(11));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::repaintOnAppearanceChange(this, [this] {
        OM::setTextInk(m_label, OM::text2());
        update();
    });
    OM::setTextInk(m_label, OM::text2());
    setText(text);
}

QString KeyBadge::text() const
{
    return m_label->text();
}

// An empty text hides the badge, so a choice without a key shows none and its layout gives the
// badge no room. Any other text fits the fixed size and the label to itself.
void KeyBadge::setText(const QString& text)
{
    m_label->setText(text);
    setVisible(!text.isEmpty());
    const QSize size = sizeHint();
    setFixedSize(size);
    m_label->setGeometry(QRect(QPoint(), size));
    updateGeometry();
}

// Six points of room on each side, and never narrower than 22: a text 7 wide would give 19 and
// gets 22, one 30 wide gets 42.
QSize KeyBadge::sizeHint() const
{
    const int textWidth = QFontMetrics(m_label->font()).horizontalAdvance(m_label->text());
    return QSize(std::max(textWidth + 12, 22), 20);
}

void KeyBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    KitSurface {OM::fill(), OM::line(), 1, OMRadius::tiny}.paint(p, QRectF(rect()), this);
}

// The tip is also the name that assistive tools read. Nothing is coloured here, because
// paintContent() works on children that a subclass has yet to make; PickerTile calls paint() at
// the end of its own constructor.
PickerChoiceView::PickerChoiceView(
    const QString& key, const QString& tip, std::function<void()> action)
    : m_key(key)
    , m_action(std::move(action))
{
    setToolTip(tip);
    setAccessibleName(tip);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    OMMotion::makeLayerBacked(this);
}

// Setting the same state again does nothing, which spares the recolouring and repaint.
void PickerChoiceView::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    paint();
}

// Runs the action as a click does, without the press animation; an empty action is ignored.
void PickerChoiceView::press()
{
    if (m_action)
        m_action();
}

// Selection wins over hover, so a selected choice looks the same under the pointer. The colours
// are resolved at each paint and follow the appearance.
QColor PickerChoiceView::background() const
{
    if (m_selected)
        return OM::accentSoft().resolve(this);
    if (m_hovering)
        return OM::hover().resolve(this);
    return Qt::transparent;
}

// The one way to refresh after a change of state: update() alone would redraw the background but
// leave the children in their old colours.
void PickerChoiceView::paint()
{
    paintContent();
    update();
}

void PickerChoiceView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background());
    p.drawRoundedRect(QRectF(rect()), OMRadius::control, OMRadius::control);
}

void PickerChoiceView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    paint();
}

void PickerChoiceView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    paint();
}

// QWidget's handler is not called, as it would ignore the event and pass it to the parent. The
// press thus stays here, and Qt sends the release to this view even when the pointer has left it.
void PickerChoiceView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_down = true;
    OMMotion::scale(this, 0.98);
}

// Needs a left press that began here. The flag and the scale are reset wherever the release falls,
// and press() comes last, so nothing of the view is used after the action has run.
void PickerChoiceView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_down)
        return;
    m_down = false;
    OMMotion::scale(this, 1);
    // A drag that ends outside runs nothing.
    if (rect().contains(event->position().toPoint()))
        press();
}

// The children hold colours already resolved, such as a tile's fill and tinted symbol, so a new
// palette or style needs them worked out again, not just a repaint.
void PickerChoiceView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        paint();
}

// Builds a tile and its tip: title "Window", detail "Pick one." and key "w" give "Window, Pick
// one. Key: W."; without a key the tip ends after the detail.
PickerTile::PickerTile(const CaptureChoice& choice, std::function<void()> action)
    : PickerChoiceView(choice.key,
        choice.title + QStringLiteral(", ") + choice.detail
            + (choice.key.isEmpty() ? QString()
                                    : QStringLiteral(" Key: ") + choice.key.toUpper() + "."),
        std::move(action))
    , m_tile(new pickerviews_detail::TileSquare(this))
    , m_symbol(new QLabel(m_tile))
    , m_name(pickerviews_detail::wrappingLabel(choice.title, OMType::bodyStrong(), this))
    , m_icon(choice.icon)
{
    // Decided by the symbol's name alone: one that starts with "record" gets the record colour in
    // paintContent().
    m_isRecord = choice.symbol && choice.symbol->startsWith(QStringLiteral("record"));
    // The name is kept only if the symbol can be drawn; otherwise it stays empty and
    // paintContent() shows the choice's icon.
    if (choice.symbol && OMSymbol::image(*choice.symbol, 15))
        m_symbolName = choice.symbol;
    m_tile->setFixedSize(30, 30);
    m_symbol->setGeometry(0, 0, 30, 30);
    m_symbol->setAlignment(Qt::AlignCenter);
    auto* detail = pickerviews_detail::wrappingLabel(choice.detail, OMType::small(), this);
    OM::setTextInk(detail, OM::text3());
    auto* badge = new KeyBadge(choice.key.toUpper(), this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(OMSpace::s), 4, int(OMSpace::s), 4);
    row->setSpacing(int(OMSpace::m));
    row->addWidget(m_tile, 0, Qt::AlignVCenter);
    row->addWidget(pickerviews_detail::textColumn(m_name, detail, 0, this), 1, Qt::AlignVCenter);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    // Only a minimum, so the tile can grow when its texts wrap.
    setMinimumHeight(height);
    kit::repaintOnAppearanceChange(this, [this, detail] {
        OM::setTextInk(detail, OM::text3());
        paint();
    });
    paint();
}

// The record colour comes before the selected one, so a recording tile keeps its tint when
// selected while its square and name still change.
void PickerTile::paintContent()
{
    const bool selected = isSelected();
    static_cast<pickerviews_detail::TileSquare*>(m_tile)->fill
        = (selected ? OM::accentSoft() : OM::fill()).resolve(this);
    m_tile->update();
    const QColor tint = (m_isRecord ? OM::record()
            : selected              ? OM::accentText()
                                    : OM::text2())
                            .resolve(this);
    QImage image;
    if (m_symbolName) {
        // Drawn again each time because the tint is part of the picture, and at the view's pixel
        // ratio so it stays sharp. The icon used otherwise is shown in its own colours.
        if (auto symbol = OMSymbol::image(*m_symbolName, 15))
            image = symbol->image(tint, devicePixelRatioF());
    } else {
        image = m_icon;
    }
    // A null image clears the label, so a choice with neither symbol nor icon shows an empty
    // square.
    m_symbol->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    OM::setTextInk(m_name, selected ? OM::accentText() : OM::text());
}

// The key comes from the caller, not from the choice, and is shown as given: title "Notes" with
// key "2" gives the tip "Capture Notes. Key: 2.". The thumbnail starts without a parent because
// its box is made only in the body.
PickerRow::PickerRow(const CaptureChoice& choice, const QString& key, std::function<void()> action)
    : PickerChoiceView(key,
        QStringLiteral("Capture ") + choice.title
            + (key.isEmpty() ? QString() : QStringLiteral(". Key: ") + key + "."),
        std::move(action))
    , m_thumb(new pickerviews_detail::ThumbFrame(
          OM::sunken().resolve(this), OM::line().resolve(this), nullptr))
{
    auto* box = new QWidget(this);
    box->setFixedSize(60, 38);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_thumb->setParent(box);
    m_thumb->setGeometry(0, 0, 60, 38);
    auto* badgeIcon = new QLabel(box);
    // The app's badge overhangs the thumbnail's lower right corner by 4 points.
    badgeIcon->setGeometry(60 + 4 - 18, 38 + 4 - 18, 18, 18);
    if (!choice.icon.isNull())
        badgeIcon->setPixmap(QPixmap::fromImage(
            choice.icon.scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    badgeIcon->setAlignment(Qt::AlignCenter);
    // The box reaches 4 points past the thumbnail so the badge is not clipped.
    auto* holder = new QWidget(this);
    holder->setFixedSize(64, 42);
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setParent(holder);
    box->setFixedSize(64, 42);
    // Two points down centres the 38-high thumbnail in the 42-high holder, so it is the thumbnail
    // that lines up with the texts in the row.
    box->move(0, 2);

    auto* title = pickerviews_detail::wrappingLabel(choice.title, OMType::bodyStrong(), this);
    auto* detail = pickerviews_detail::wrappingLabel(choice.detail, OMType::small(), this);
    // The row's height is fixed, so both texts keep to one line; too long a title is cut off at
    // the column's width.
    title->setWordWrap(false);
    detail->setWordWrap(false);
    OM::setTextInk(title, OM::text());
    OM::setTextInk(detail, OM::text3());
    auto* badge = new KeyBadge(key, this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(OMSpace::s), 6, int(OMSpace::s), 6);
    row->setSpacing(12);
    row->addWidget(holder, 0, Qt::AlignVCenter);
    row->addWidget(pickerviews_detail::textColumn(title, detail, 2, this), 1, Qt::AlignVCenter);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    setMinimumHeight(height);
    setFixedHeight(height);
    // Recolours the texts only; the thumbnail's frame keeps the colours resolved when the row was
    // made.
    kit::repaintOnAppearanceChange(this, [this, title, detail] {
        OM::setTextInk(title, OM::text());
        OM::setTextInk(detail, OM::text3());
        paint();
    });
}

// May be called after the row is on screen, once a picture is there. Under reduce motion the
// picture appears at once; otherwise its opacity rises in steps on the motion clock, and the frame
// and border stay solid meanwhile.
void PickerRow::showThumbnail(const QImage& image)
{
    m_image = image;
    auto* frame = static_cast<pickerviews_detail::ThumbFrame*>(m_thumb);
    frame->setPicture(image);
    if (OMMotion::isStill()) {
        frame->setPictureOpacity(1);
        return;
    }
    // Fades in over 0.18 s on the motion clock.
    const double start = OMMotion::now();
    QPointer<pickerviews_detail::ThumbFrame> guard(frame);
    auto step = std::make_shared<std::function<void()>>();
    *step = [guard, start, step] {
        if (!guard) {
            *step = nullptr;
            return;
        }
        // Opacity follows the time passed, not the number of steps: 0.09 s after the start it is
        // 0.5, and it stops at 1.
        const double t = std::min(1.0, (OMMotion::now() - start) / 0.18);
        guard->setPictureOpacity(t);
        if (t < 1)
            OMMotion::clock().after(1.0 / 60, guard, *step);
        else
            *step = nullptr;
    };
    // setPicture() only asked for a repaint, so setting 0 here, before control returns to the
    // event loop, keeps the new picture from flashing at full strength.
    frame->setPictureOpacity(0);
    OMMotion::clock().after(1.0 / 60, frame, *step);
}

} // namespace ombrel
