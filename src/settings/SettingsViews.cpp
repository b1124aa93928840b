/*
 * Builds and paints the parts of the settings window: capture style cards, account card, section
 * sidebar, and cards of setting rows. Choices leave through callbacks: a style card calls the
 * picker, which calls onPick, and the sidebar calls onSelect. The sidebar does not mark the chosen
 * section itself; setSelected() has to be called for that. A settings card keeps the descriptions
 * of its items and makes the widgets of a row when it is first wanted, then only shows or hides
 * them.
 */
#include "settings/SettingsViews.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMButton.h"
#include "kit/OMLabel.h"
#include "kit/OMMotion.h"
#include "kit/OMSettingsWindow.h"
#include "kit/OMSymbol.h"
#include "kit/OMType.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace ombrel {

namespace SettingsViews {

// An invalid colour leaves out its part, so {} as the fill draws an outline only and no stroke
// draws a plain area. The stroke is centred on the rectangle's edge and reaches half its width
// outside, so callers at a widget's border pass an inset rectangle.
void roundRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
    const QColor& stroke = {}, qreal width = 1)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    if (fill.isValid())
        painter.fillPath(path, fill);
    if (stroke.isValid())
        painter.strokePath(path, QPen(stroke, width));
}

void badge(QPainter& painter, const QRectF& mark, const QString& number)
{
    // Puts the circle over the mark's top left corner: for a mark at 40, 50 it spans 35 to 46
    // across and 45 to 56 down.
    const QRectF circle(mark.left() - 5, mark.top() - 5, 11, 11);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OM::accent().resolve());
    painter.drawEllipse(circle);
    QFont font = OMType::number(7.5, OMType::Weight::bold);
    painter.setFont(font);
    painter.setPen(OM::onAccent().resolve());
    painter.drawText(circle, Qt::AlignCenter, number);
}

} // namespace SettingsViews

// ---- capture style picker -------------------------------------------------------------------

CaptureStyleCard::CaptureStyleCard(const QString& title, const QString& tip, bool mini)
    : m_mini(mini)
{
    setText(title);
    setToolTip(tip);
    setAccessibleName(title);
    // A click does not toggle the card. The on state comes from setOn(), which lets the picker
    // keep a single card on.
    setCheckable(false);
    setFixedHeight(128);
    setMinimumWidth(150);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    kit::repaintOnAppearanceChange(this);
    connect(this, &QAbstractButton::clicked, this, [this] {
        OMMotion::press(this);
        if (onClick)
            onClick();
    });
}

void CaptureStyleCard::setOn(bool on)
{
    m_on = on;
    update();
}

void CaptureStyleCard::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
    OMMotion::lift(this, true);
}

void CaptureStyleCard::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
    OMMotion::lift(this, false);
}

void CaptureStyleCard::paintEvent(QPaintEvent*)
{
    using SettingsViews::roundRect;
    // The resolve() calls below name no widget; this scope ties them to the card, so it must come
    // first and last until the painting ends.
    OM::DrawingScope scope(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    // Being on wins over hovering: the chosen card keeps its accent border under the pointer.
    const QColor stroke = m_on ? OM::accent().resolve()
        : m_hovering           ? OM::line2().resolve()
                               : OM::line().resolve();
    roundRect(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 10,
        (m_on ? OM::accentSoft() : OM::raised()).resolve(), stroke, m_on ? 1.5 : 1);
    // The sample picture leaves 34 below it for the radio mark and title. In a card 128 high it
    // runs from 10 to 94, and the radio starts at 103.
    const QRectF s(10, 10, w - 20, h - 44);
    roundRect(painter, s, 6, OM::sunken().resolve(), OM::line().resolve(), 1);
    if (!m_mini) {
        // Darkens the sample by about 12 % (31 of 255) before the bar and marks are drawn, so
        // those stay at full strength.
        roundRect(painter, s, 6, QColor(0, 0, 0, 31));
        roundRect(
            painter, QRectF(s.center().x() - 34, s.top() + 6, 68, 13), 6.5, OM::raised().resolve());
        // Marks are placed as fractions of the sample, so they spread with the card. The first
        // ends at half its width and the second starts at 0.6, so they never meet.
        const QRectF mark1(s.left() + 0.2 * s.width(), s.top() + 0.4 * s.height(), 0.3 * s.width(),
            0.3 * s.height());
        const QRectF mark2(s.left() + 0.6 * s.width(), s.top() + 0.33 * s.height(),
            0.24 * s.width(), 0.42 * s.height());
        for (const QRectF& mark : {mark1, mark2})
            roundRect(painter, mark, 2, {}, OM::accent().resolve(), 1.5);
        SettingsViews::badge(painter, mark1, QStringLiteral("1"));
        SettingsViews::badge(painter, mark2, QStringLiteral("2"));
    } else {
        // The left pane takes 55 % of the sample and the right one what remains after gaps of 8.
        // In a sample 200 wide the left pane is 110 and the right one 66.
        const QRectF a(s.left() + 8, s.top() + 8, 0.55 * s.width(), s.height() - 16);
        roundRect(painter, a, 4, OM::panel().resolve());
        if (auto symbol = OMSymbol::image(QStringLiteral("macwindow"), 16)) {
            const QImage image = symbol->image(OM::text3().resolve(), devicePixelRatioF());
            // The image is rendered in device pixels, so its size is divided by the ratio before
            // drawing: at ratio 2, 32 pixels cover 16 units. Without a symbol the pane stays
            // plain.
            const QSizeF size = QSizeF(image.size()) / devicePixelRatioF();
            painter.drawImage(
                QRectF(a.center() - QPointF(size.width(), size.height()) / 2, size), image);
        }
        const QRectF m(a.right() + 8, s.top() + 8, s.right() - a.right() - 16, s.height() - 16);
        roundRect(painter, m, 4, OM::raised().resolve(), OM::line2().resolve(), 1);
        roundRect(
            painter, QRectF(m.left() + 5, m.top() + 5, m.width() - 10, 9), 2, OM::fill().resolve());
        roundRect(painter, QRectF(m.left() + 5, m.top() + 19, m.width() - 10, 9), 2,
            OM::fill().resolve());
    }
    const QRectF radio(12, h - 25, 14, 14);
    painter.setPen(Qt::NoPen);
    if (m_on) {
        painter.setBrush(OM::accent().resolve());
        painter.drawEllipse(radio);
        painter.setBrush(OM::onAccent().resolve());
        // Taking 4.5 off each side of the 14 wide circle leaves a dot of 5 in its middle.
        painter.drawEllipse(radio.adjusted(4.5, 4.5, -4.5, -4.5));
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(OM::line2().resolve(), 1.5));
        painter.drawEllipse(radio.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.setFont(OMType::bodyStrong());
    painter.setPen((m_on ? OM::accentText() : OM::text()).resolve());
    // Starting 4 above the radio and being 22 high gives the text box the same vertical centre as
    // the 14 high circle.
    painter.drawText(QRectF(radio.right() + 8, radio.top() - 4, w - radio.right() - 16, 22),
        Qt::AlignLeft | Qt::AlignVCenter, text());
    // Drawn last so that nothing covers it, and one unit further in than the border, with a radius
    // one smaller to follow the same corner.
    if (hasFocus()) {
        roundRect(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 9, {}, OM::accent().resolve(), 2);
    }
}

CaptureStylePicker::CaptureStylePicker(int current)
{
    struct CardText {
        const char* title;
        const char* tip;
    };
    static constexpr CardText texts[] = {
        {"Mark on Screen", "The screen freezes and you mark it in place"},
        {"Mini Panel", "A small copy of the screen beside your work, which stays live"},
    };
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    // The card callbacks hold this weak pointer, so a click arriving after the picker is gone does
    // nothing.
    QPointer<CaptureStylePicker> self(this);
    for (int index = 0; index < 2; ++index) {
        auto* card = new CaptureStyleCard(
            QString::fromUtf8(texts[index].title), QString::fromUtf8(texts[index].tip), index == 1);
        // The index is the value handed to onPick, 0 for the first card and 1 for the second. Any
        // other `current` leaves both cards off.
        card->setOn(index == current);
        card->onClick = [self, index] {
            if (!self)
                return;
            // Both cards are updated before onPick runs, so the picker already shows the new
            // choice when the handler is called. Clicking the card that is already on reports it
            // again.
            for (size_t i = 0; i < self->m_cards.size(); ++i)
                self->m_cards[i]->setOn(int(i) == index);
            if (self->onPick)
                self->onPick(index);
        };
        stack->addWidget(card, 1);
        m_cards.push_back(card);
    }
    setFixedHeight(128);
    setMinimumWidth(416);
    setAccessibleName(QStringLiteral("Capture Style"));
}

// ---- account card -------------------------------------------------------------------------

SettingsAvatar::SettingsAvatar(const QString& initials, int diameter)
    : m_initials(initials)
{
    setFixedSize(diameter, diameter);
    setToolTip(QStringLiteral("Your account"));
    setAccessibleName(QStringLiteral("Account picture, ") + initials);
    kit::repaintOnAppearanceChange(this);
}

void SettingsAvatar::paintEvent(QPaintEvent*)
{
    OM::DrawingScope scope(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OM::accent().resolve());
    painter.drawEllipse(QRectF(rect()));
    // The letters scale with the circle: a diameter of 40 gives a font size of 14.4.
    QFont font = OMType::system(0.36 * height(), OMType::Weight::semibold);
    painter.setFont(font);
    painter.setPen(OM::onAccent().resolve());
    painter.drawText(QRectF(rect()), Qt::AlignCenter, m_initials);
}

QString SettingsAccountCard::initials(const std::optional<QString>& email)
{
    static const QString unknown = QStringLiteral("?");
    if (!email)
        return unknown;
    // Letters come from the part before the "@": "first.last" gives "FL", "first.middle.last"
    // stops at "FM", and a single word gives one letter. An absent or empty text, or a part made
    // only of separators, gives "?".
    const QStringList halves = email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
    if (halves.isEmpty())
        return unknown;
    static const QRegularExpression separators(QStringLiteral("[.\\-_+]"));
    QString result;
    for (const QString& piece : halves.front().split(separators, Qt::SkipEmptyParts)) {
        result += piece.left(1).toUpper();
        if (result.size() >= 2)
            break;
    }
    return result.isEmpty() ? unknown : result;
}

SettingsAccountCard::SettingsAccountCard(const std::optional<QString>& email, OMButton* action)
{
    m_avatar = new SettingsAvatar(initials(email));
    m_name = new OMLabel(
        email.value_or(QStringLiteral("Not signed in")), OMType::bodyStrong(), OM::text(), 0);
    m_name->setWordWrap(true);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(m_name);
    // The explanation is made only when nobody is signed in; with an address the column holds the
    // name line alone.
    if (!email) {
        column->addSpacing(4);
        m_explanation = new OMLabel(
            QStringLiteral("One sign-in for every Ombrel app. Capture works the same without it."),
            OMType::small(), OM::text3(), 0);
        m_explanation->setWordWrap(true);
        column->addWidget(m_explanation);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    // The labels were made without a parent; adding their column to the card's own layout makes
    // the card their parent and so their owner.
    row->addLayout(column, 1);
    // The button is optional. When given, it too becomes a child of the card through the layout.
    if (action)
        row->addWidget(action, 0, Qt::AlignVCenter);
    setAccessibleName(
        email ? QStringLiteral("Signed in as ") + *email : QStringLiteral("Not signed in"));
}

// ---- sidebar ------------------------------------------------------------------------------

SettingsSidebar::SettingsSidebar()
{
    m_list = new QVBoxLayout(this);
    m_list->setContentsMargins(8, 12, 8, 12);
    m_list->setSpacing(2);
    m_list->setAlignment(Qt::AlignTop);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Settings sections"));
    setFixedWidth(240);
    kit::repaintOnAppearanceChange(this);
}

void SettingsSidebar::setSections(const std::vector<SettingsSection>& sections)
{
    // Deleting a row also takes it out of the layout. The rows and m_sections are then refilled in
    // step, since row() and setSelected() pair them by index. The old selection is kept but not
    // applied to the new rows; setSelected() does that.
    for (OMSettingsSidebarItem* row : m_rows)
        delete row;
    m_rows.clear();
    m_sections = sections;
    QPointer<SettingsSidebar> self(this);
    for (SettingsSection section : sections) {
        auto* row = new OMSettingsSidebarItem(section.title(), section.symbol(), [self, section] {
            if (self)
                self->choose(section);
        });
        // Rows take no focus, so the whole sidebar is one stop for the Tab key and the arrow keys
        // move within it.
        row->setFocusPolicy(Qt::NoFocus);
        row->setToolTip(
            QStringLiteral("Show the ") + section.title() + QStringLiteral(" settings"));
        m_list->addWidget(row);
        m_rows.push_back(row);
    }
}

void SettingsSidebar::setSelected(std::optional<SettingsSection> section)
{
    m_selected = section;
    // An absent section, or one not in the list, leaves all rows unmarked.
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setSelected(section && *section == m_sections[i]);
    // The focus ring follows the marked row, or surrounds the list when none is marked.
    update();
}

// Gives null for a section that is not in the current list, which callers must allow for.
OMSettingsSidebarItem* SettingsSidebar::row(SettingsSection section) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_sections[i] == section)
            return m_rows[i];
    return nullptr;
}

// Clicks and arrow keys both end here, and it only reports. The marked row changes when
// setSelected() is called.
void SettingsSidebar::choose(SettingsSection section)
{
    if (onSelect)
        onSelect(section);
}

void SettingsSidebar::keyPressEvent(QKeyEvent* event)
{
    const bool up = event->key() == Qt::Key_Up;
    // Other keys, and arrows in an empty list, go to the base class so that a parent widget can
    // still use them.
    if ((!up && event->key() != Qt::Key_Down) || m_sections.empty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const auto at = m_selected ? std::find(m_sections.begin(), m_sections.end(), *m_selected)
                               : m_sections.end();
    // With nothing selected, or a selection that is no longer listed, either arrow picks the first
    // section.
    if (at == m_sections.end()) {
        choose(m_sections.front());
        return;
    }
    const auto index = size_t(at - m_sections.begin());
    // There is no wrapping: Up on the first section and Down on the last choose nothing, and the
    // key is still consumed.
    if (up && index > 0)
        choose(m_sections[index - 1]);
    else if (!up && index + 1 < m_sections.size())
        choose(m_sections[index + 1]);
}

void SettingsSidebar::paintEvent(QPaintEvent*)
{
    OM::DrawingScope scope(this);
    QPainter painter(this);
    painter.fillRect(rect(), OM::sunken().resolve());
    painter.fillRect(QRect(width() - 1, 0, 1, height()), OM::line().resolve());
    if (hasFocus()) {
        const OMSettingsSidebarItem* marked = m_selected ? row(*m_selected) : nullptr;
        KitSurface ring;
        ring.radius = 8;
        ring.border = OM::accent();
        ring.borderWidth = 1.5;
        // Rows are direct children, so their geometry is already in the sidebar's coordinates.
        // Around the whole list the ring keeps 2 away from the right edge, clear of the line drawn
        // there.
        ring.paint(painter,
            marked ? QRectF(marked->geometry()) : QRectF(rect()).adjusted(1, 1, -2, -1), this);
    }
}

// ---- rows and cards -----------------------------------------------------------------------

SettingsRow::SettingsRow(const SettingsItem& item, bool wide)
    : m_key(item.key)
    , m_control(item.make ? item.make() : new QWidget)
{
    auto* name = new OMLabel(item.title, OMType::bodyStrong(), OM::text(), 0);
    name->setWordWrap(true);
    auto* detail = new OMLabel(item.detail, OMType::small(), OM::text2(), 0);
    detail->setWordWrap(true);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addWidget(name);
    text->addWidget(detail);
    // An item without `make` has an empty widget as its control, so the layouts below need no null
    // test. The fixed policy keeps the control at its own size while the texts take the spare
    // room.
    m_control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A wide row puts the control under the texts with no width limit; otherwise it stands to
    // their right, at most 320 wide.
    if (wide) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 16);
        column->setSpacing(12);
        column->addLayout(text);
        column->addWidget(m_control);
    } else {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(16);
        row->addLayout(text, 1);
        m_control->setMaximumWidth(320);
        row->addWidget(m_control, 0, Qt::AlignVCenter);
        setMinimumHeight(56);
    }
    setAccessibleName(item.title);
}

SettingsCustomRow::SettingsCustomRow(const SettingsItem& item)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 16, 16, 16);
    // The made view has the row to itself: the title serves only as the accessible name, and the
    // detail is not shown here.
    box->addWidget(item.make ? item.make() : new QWidget);
    setAccessibleName(item.title);
}

SettingsHairline::SettingsHairline()
{
    setFixedHeight(1);
    kit::repaintOnAppearanceChange(this);
}

void SettingsHairline::paintEvent(QPaintEvent*)
{
    OM::DrawingScope scope(this);
    QPainter painter(this);
    // The 16 at each end matches the side margins of the rows, so the line starts where their text
    // does.
    painter.fillRect(rect().adjusted(16, 0, -16, 0), OM::line().resolve());
}

// Each item has one slot at the same index for the card's whole life. The slots are counted from
// m_items after the move, so m_items must stay declared before m_slots.
SettingsCard::SettingsCard(std::vector<SettingsItem> items, bool all)
    : m_items(std::move(items))
    , m_slots(m_items.size())
{
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // With `all` false the card starts without any rows, and showOnly() has to be called before
    // something appears.
    m_stack->setSpacing(0);
    if (all)
        showOnly(std::vector<bool>(m_items.size(), true));
}

// Shows the items whose flag is set and hides the others, returning whether any is shown. Items
// beyond the end of a shorter list count as not wanted.
bool SettingsCard::showOnly(const std::vector<bool>& shown)
{
    bool first = true;
    int position = 0; // where the next made widget goes in the stack
    for (size_t i = 0; i < m_items.size(); ++i) {
        Slot& slot = m_slots[i];
        const bool wanted = i < shown.size() && shown[i];
        // A row is made once and afterwards only hidden, so its control keeps its state from one
        // search to the next.
        if (wanted && !slot.row) {
            slot.line = new SettingsHairline;
            const SettingsItem& item = m_items[i];
            slot.row = item.custom ? static_cast<QWidget*>(new SettingsCustomRow(item))
                                   : new SettingsRow(item, item.wide);
            // Suppose items 0 and 2 were made first and fill places 0 to 3. When item 1 is wanted
            // later, the position is 2 after passing item 0, so its line and row go in ahead of
            // item 2 and the order holds.
            m_stack->insertWidget(position, slot.line);
            m_stack->insertWidget(position + 1, slot.row);
        }
        if (slot.row) {
            // Visibility is set after insertion because a widget shown without a parent would open
            // as its own window. The first shown row has no line above it: with item 0 hidden and
            // 1 and 2 shown, only the line of item 2 appears.
            slot.line->setVisible(wanted && !first);
            slot.row->setVisible(wanted);
            // Hidden widgets still hold their two places in the layout, so they are counted
            // whether wanted or not.
            position += 2;
        }
        if (wanted)
            first = false;
    }
    return !first;
}

// Gives null for an index past the end and for a row that has not been made yet; a hidden row is
// still returned.
QWidget* SettingsCard::row(size_t index) const
{
    return index < m_slots.size() ? m_slots[index].row : nullptr;
}

} // namespace ombrel
