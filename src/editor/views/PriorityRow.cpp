/*
 * Lays widgets out in one row and hides those of lowest priority when room runs short. Both
 * heightForWidth and setGeometry ask fitting which members stay, then shares how wide they become,
 * so the height reported matches the placing. setGeometry marks a widget it hides with a dynamic
 * property, by which takesPart tells it from one its owner hid. The Member pointers passed between
 * these methods point into m_members and hold only until that list changes.
 */
#include "editor/views/PriorityRow.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace ombrel {

namespace priorityrow_detail {

const char* const droppedProperty = "ombrelPriorityRowDropped";

// A member's width within its own limits, also before it was ever shown.
int preferredWidth(const QWidget* widget)
{
    // A widget without a hint reports -1, which counts as 0. The upper bound is never below the
    // lower one, as std::clamp requires: hint 50, minimum 80 and maximum 60 give 80.
    return std::clamp(std::max(widget->sizeHint().width(), 0), widget->minimumWidth(),
        std::max(widget->minimumWidth(), widget->maximumWidth()));
}

int leastWidth(const QWidget* widget)
{
    return std::max(std::max(widget->minimumSizeHint().width(), 0), widget->minimumWidth());
}

} // namespace priorityrow_detail

PriorityRow::PriorityRow(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(8);
}

PriorityRow::~PriorityRow()
{
    // Deletes the layout items only; the widgets belong to their parent.
    for (Member& member : m_members)
        delete member.item;
}

void PriorityRow::addWidget(QWidget* widget, int priority, int stretch)
{
    if (!widget)
        return;
    addChildWidget(widget);
    // The -1 means no spacing of its own, so spacingAfter falls back to the row's spacing.
    m_members.append({new QWidgetItem(widget), priority, stretch, -1});
    invalidate();
}

QWidget* PriorityRow::addSpacer()
{
    auto* spacer = new QWidget();
    spacer->setMinimumWidth(0);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Having no content, the spacer adds only its spacing to the least width; its stretch of 1
    // lets it take spare room.
    addWidget(spacer, mustStay, 1);
    return spacer;
}

void PriorityRow::setSpacingAfter(QWidget* widget, int spacing)
{
    for (Member& member : m_members) {
        if (member.item->widget() == widget)
            member.spacingAfter = spacing;
    }
    invalidate();
}

void PriorityRow::setPriority(QWidget* widget, int priority)
{
    for (Member& member : m_members) {
        if (member.item->widget() == widget)
            member.priority = priority;
    }
    invalidate();
}

int PriorityRow::priority(QWidget* widget) const
{
    for (const Member& member : m_members) {
        if (member.item->widget() == widget)
            return member.priority;
    }
    return mustStay;
}

bool PriorityRow::isDropped(const QWidget* widget)
{
    return widget && widget->property(priorityrow_detail::droppedProperty).toBool();
}

void PriorityRow::take(QWidget* widget)
{
    for (int i = 0; i < m_members.size(); ++i) {
        if (m_members[i].item->widget() != widget)
            continue;
        // Only the item is deleted; a widget the row had hidden is handed back visible, with its
        // mark cleared.
        delete m_members.takeAt(i).item;
        if (isDropped(widget)) {
            widget->setProperty(priorityrow_detail::droppedProperty, false);
            widget->show();
        }
        invalidate();
        return;
    }
}

QList<QWidget*> PriorityRow::members() const
{
    QList<QWidget*> widgets;
    for (const Member& member : m_members)
        widgets.append(member.item->widget());
    return widgets;
}

// A hide() by the row sets the same explicit flag as one by the owner, so the dropped mark is what
// keeps a dropped member in the reckoning and lets it return.
bool PriorityRow::takesPart(const Member& member) const
{
    QWidget* widget = member.item->widget();
    // A widget not shown yet is hidden too; only one hidden on purpose stays out.
    const bool hiddenByOwner = widget && widget->isHidden()
        && widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && !isDropped(widget);
    return widget && !hiddenByOwner;
}

int PriorityRow::spacingAfter(const Member& member) const
{
    return member.spacingAfter >= 0 ? member.spacingAfter : spacing();
}

// `extra` is the room beyond the preferred widths, negative when the row is short. With extra 10
// and stretches 1 and 2, the first round gives 3 and 6, the second gives the last pixel to the
// first member, and they end 4 and 6 wider if no limit is met.
QList<int> PriorityRow::shares(const QList<const Member*>& shown, int extra) const
{
    QList<int> widths;
    for (const Member* member : shown)
        widths.append(priorityrow_detail::preferredWidth(member->item->widget()));
    // Room is shared by stretch among the stretching members; a member that reaches its limit
    // (its minimum when the row is short, its maximum when it is long) takes no more, and the
    // rest goes round the others again, so that the row ends where its room ends.
    QList<bool> open;
    for (const Member* member : shown)
        open.append(member->stretch > 0);
    while (extra != 0) {
        int stretches = 0;
        for (int i = 0; i < shown.size(); ++i)
            stretches += open[i] ? shown[i]->stretch : 0;
        if (stretches == 0)
            break;
        int given = 0;
        for (int i = 0; i < shown.size(); ++i) {
            if (!open[i])
                continue;
            QWidget* widget = shown[i]->item->widget();
            int share = extra * shown[i]->stretch / stretches;
            // Integer division can round a share to nothing; a whole pixel in the right direction
            // keeps the loop moving.
            if (share == 0)
                share = extra > 0 ? 1 : -1;
            const int least = priorityrow_detail::leastWidth(widget);
            const int most = std::max(least, widget->maximumWidth());
            const int wanted = std::clamp(widths[i] + share, least, most);
            given += wanted - widths[i];
            if (wanted != widths[i] + share)
                open[i] = false;
            widths[i] = wanted;
            // One-pixel shares could add up to more than is left, so the round stops once the room
            // is used up.
            if (std::abs(given) >= std::abs(extra))
                break;
        }
        if (given == 0)
            break;
        extra -= given;
    }
    return widths;
}

// With `minimum`, stretching members count at their least width and the others still at their
// preferred one, since shares does not shrink those. No spacing is counted after the last member.
int PriorityRow::widthOf(const QList<const Member*>& shown, bool minimum) const
{
    const QMargins margins = contentsMargins();
    int width = margins.left() + margins.right();
    for (int i = 0; i < shown.size(); ++i) {
        QWidget* widget = shown[i]->item->widget();
        width += minimum && shown[i]->stretch > 0 ? priorityrow_detail::leastWidth(widget)
                                                  : priorityrow_detail::preferredWidth(widget);
        if (i + 1 < shown.size())
            width += spacingAfter(*shown[i]);
    }
    return width;
}

QList<const PriorityRow::Member*> PriorityRow::fitting(int width) const
{
    QList<const Member*> shown;
    for (const Member& member : m_members) {
        if (takesPart(member))
            shown.append(&member);
    }
    // Spacing leaves with its member, so the width is measured again after each removal. With
    // fixed widths 100, 60 and 40, spacing 8 and no margins the row needs 216; at 170 the 40 goes
    // and 168 fits.
    while (widthOf(shown, true) > width) {
        const Member* weakest = nullptr;
        for (const Member* member : shown) {
            // The <= makes the later of two equal priorities go first. Members at mustStay are
            // passed over, so the row can still end up wider than the room.
            if (member->priority < mustStay && (!weakest || member->priority <= weakest->priority))
                weakest = member;
        }
        if (!weakest)
            break;
        shown.removeOne(weakest);
    }
    return shown;
}

QList<QWidget*> PriorityRow::membersFitting(int width) const
{
    QList<QWidget*> widgets;
    for (const Member* member : fitting(width))
        widgets.append(member->item->widget());
    return widgets;
}

// Dropped members count here too, so the row keeps asking for the room that would bring them back.
QSize PriorityRow::sizeHint() const
{
    QList<const Member*> all;
    int height = 0;
    for (const Member& member : m_members) {
        if (!takesPart(member))
            continue;
        all.append(&member);
        // A member whose height follows its width (wrapping words) asks, without a width, for
        // the height of a very narrow one: its least height stands in.
        QWidget* widget = member.item->widget();
        height = std::max(height,
            widget->hasHeightForWidth() ? widget->minimumSizeHint().height()
                                        : widget->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {widthOf(all, false), height + margins.top() + margins.bottom()};
}

bool PriorityRow::hasHeightForWidth() const
{
    return std::any_of(m_members.begin(), m_members.end(), [this](const Member& member) {
        return takesPart(member) && member.item->widget()->hasHeightForWidth();
    });
}

int PriorityRow::heightForWidth(int width) const
{
    const QList<const Member*> shown = fitting(width);
    const QList<int> widths = shares(shown, width - widthOf(shown, false));
    int height = 0;
    for (int i = 0; i < shown.size(); ++i)
        height = std::max(height, memberHeight(*shown[i], widths[i]));
    const QMargins margins = contentsMargins();
    return height + margins.top() + margins.bottom();
}

int PriorityRow::memberHeight(const Member& member, int width) const
{
    QWidget* widget = member.item->widget();
    const int wanted
        = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::max(wanted, widget->minimumHeight());
}

// The width covers only members that must stay, since the others can be dropped, but the height
// allows for every member that takes part.
QSize PriorityRow::minimumSize() const
{
    QList<const Member*> required;
    int height = 0;
    for (const Member& member : m_members) {
        if (!takesPart(member))
            continue;
        height = std::max(height, member.item->widget()->minimumSizeHint().height());
        if (member.priority >= mustStay)
            required.append(&member);
    }
    const QMargins margins = contentsMargins();
    return {widthOf(required, true), height + margins.top() + margins.bottom()};
}

void PriorityRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // Showing or hiding a member below can set off another layout pass; the flag ends a nested
    // call before it places anything.
    if (m_placing)
        return;
    m_placing = true;
    const QRect room = rect.marginsRemoved(contentsMargins());
    const QList<const Member*> shown = fitting(rect.width());
    for (const Member& member : m_members) {
        QWidget* widget = member.item->widget();
        if (!takesPart(member))
            continue;
        const bool stays = shown.contains(&member);
        if (stays && isDropped(widget)) {
            // The widget is shown before the placing below, because a QWidgetItem ignores
            // setGeometry while its widget is hidden.
            widget->setProperty(priorityrow_detail::droppedProperty, false);
            widget->show();
        } else if (!stays && !isDropped(widget)) {
            // Marked before hide(), so that a takesPart call made during the hiding does not take
            // the widget for one its owner hid.
            widget->setProperty(priorityrow_detail::droppedProperty, true);
            widget->hide();
        }
    }
    // Stretching members share what is left, or give up room down to their minimum.
    const QList<int> widths = shares(shown, rect.width() - widthOf(shown, false));
    int x = room.left();
    for (int i = 0; i < shown.size(); ++i) {
        const Member& member = *shown[i];
        QWidget* widget = member.item->widget();
        const int width = widths[i];
        const int height = std::min(room.height(), memberHeight(member, width));
        // A vertically expanding widget fills the room; others are centred, so a height of 24 in a
        // room of 40 starts 8 down.
        const int fullHeight = widget->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag
            ? room.height()
            : height;
        const int top = room.top() + (room.height() - fullHeight) / 2;
        member.item->setGeometry(QRect(x, top, width, fullHeight));
        x += width + (i + 1 < shown.size() ? spacingAfter(member) : 0);
    }
    m_placing = false;
}

void PriorityRow::addItem(QLayoutItem* item)
{
    m_members.append({item, mustStay, 0, -1});
}

QLayoutItem* PriorityRow::itemAt(int index) const
{
    return index >= 0 && index < m_members.size() ? m_members[index].item : nullptr;
}

QLayoutItem* PriorityRow::takeAt(int index)
{
    if (index < 0 || index >= m_members.size())
        return nullptr;
    // Ownership of the item passes to the caller.
    return m_members.takeAt(index).item;
}

int PriorityRow::count() const
{
    return int(m_members.size());
}

} // namespace ombrel
