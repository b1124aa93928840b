/*
 * Finds words that are cut off in a window by measuring each shown widget's text against the room
 * it has. The walk at the end first drops widgets that are hidden, in another window or scrolled
 * out of sight, then reports those cut at the side, and hands the rest to a check chosen by widget
 * type. The checks compare the text or the asked size with the widget's own room, and most also
 * with what its parents leave visible, in the window's coordinates. Findings gather in one list
 * passed along by reference, and a widget can add more than one.
 */
#include "support/TextFit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace ombrel::test {

namespace textfit_detail {

// Room is counted in whole pixels; a pixel of rounding is no cut.
constexpr qreal slack = 1.5;

QString describe(const QWidget* widget, const QString& text)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    QString shown = text.simplified();
    // Cut to 57 characters and three dots, 60 in all; simplified() has already turned line breaks
    // into spaces, so a finding stays on one line.
    if (shown.size() > 60)
        shown = shown.left(57) + QStringLiteral("...");
    return name + QStringLiteral(" \"") + shown + QStringLiteral("\"");
}

// What the widget's parents show of it, in the window's coordinates; the height is open below
// a scroll area, which shows the rest when scrolled.
struct Room {
    qreal left, right;
    std::optional<std::pair<qreal, qreal>> vertical;
};

// Starts from the widget's own box and narrows it by each parent up to and including the window. A
// widget from 150 to 350 in a parent from 0 to 300 gets 150 to 300. Where nothing shows, left can
// end up beyond right.
Room roomOf(const QWidget* widget, const QWidget* window)
{
    const QRectF own(widget->mapTo(window, QPoint(0, 0)), widget->size());
    Room room {own.left(), own.right(), std::pair {own.top(), own.bottom()}};
    // The second test ends the loop at once when the widget is the window itself, whose own box is
    // then the answer.
    for (const QWidget* up = widget->parentWidget(); up && up != window->parentWidget();
         up = up->parentWidget()) {
        const QRectF shown(up->mapTo(window, QPoint(0, 0)), up->size());
        room.left = std::max(room.left, shown.left());
        room.right = std::min(room.right, shown.right());
        // A parent directly inside a scroll area is taken as its viewport. Once dropped, the
        // vertical range stays open for the outer parents too.
        if (qobject_cast<const QAbstractScrollArea*>(up->parentWidget()))
            room.vertical.reset();
        if (room.vertical) {
            room.vertical->first = std::max(room.vertical->first, shown.top());
            room.vertical->second = std::min(room.vertical->second, shown.bottom());
        }
        if (up == window)
            break;
    }
    return room;
}

// True only when the widget lies wholly outside some viewport around it; one that shows in part is
// still checked.
bool scrolledAway(const QWidget* widget, const QWidget* window)
{
    const QRect own(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (!qobject_cast<const QAbstractScrollArea*>(up->parentWidget()))
            continue;
        const QRect viewport(up->mapTo(window, QPoint(0, 0)), up->size());
        if (!viewport.intersects(own))
            return true;
    }
    return false;
}

// Whether what holds the widget shows less of its width than it has: a card cut at the side of
// its list. A scroll area that scrolls sideways shows the rest.
bool reachesPast(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        // The policy decides, not whether a bar is showing now, and one such area at any level is
        // enough to let the widget pass.
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
            area && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            return false;
    }
    const Room shown = roomOf(widget, window);
    const qreal left = widget->mapTo(window, QPoint(0, 0)).x();
    // With the slack of 1.5, an overhang of 1 px passes and one of 2 px is reported.
    return left < shown.left - slack || left + widget->width() > shown.right + slack;
}

// The size of a label's text laid out as the label lays it out, within `width` when it wraps.
QSizeF textSize(const QLabel* label, qreal width)
{
    QTextDocument document;
    document.setDefaultFont(label->font());
    // A document has a margin of 4 px by default, which would add 8 px to both measures.
    document.setDocumentMargin(0);
    // AutoText is settled with the same guess QLabel makes, so markup is measured as laid out and
    // not as its tags.
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (rich)
        document.setHtml(label->text());
    else
        document.setPlainText(label->text());
    if (label->wordWrap()) {
        document.setTextWidth(width);
        return {document.idealWidth(), document.size().height()};
    }
    const QFontMetricsF metrics(label->font());
    if (!rich) {
        qreal widest = 0;
        // Unwrapped plain text breaks only at its own newlines: the widest line gives the width,
        // and three lines at 16 px give a height of 48.
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        for (const QString& line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return {widest, metrics.height() * lines.size()};
    }
    return {document.idealWidth(), document.size().height()};
}

// Tests width, then height, then position, and stops at the first finding, so a label adds one
// line at most.
void checkLabel(const QLabel* label, const QWidget* window, QStringList& cut)
{
    if (label->text().isEmpty())
        return;
    const int margin = label->margin();
    // contentsRect leaves out the frame and contents margins but not the label's own margin, which
    // is taken off each side here.
    const QRectF room = QRectF(label->contentsRect()).adjusted(margin, margin, -margin, -margin);
    const QSizeF text = textSize(label, room.width());
    const QString what = describe(label, label->text());
    if (text.width() > room.width() + slack) {
        cut << what
                + QStringLiteral(" needs %1 px across, has %2")
                      .arg(std::ceil(text.width()))
                      .arg(room.width());
        return;
    }
    // heightForWidth already counts the margins; the height measured for unwrapped text does not,
    // so they are added to compare with the label's full height.
    const qreal needed
        = label->wordWrap() ? label->heightForWidth(label->width()) : text.height() + 2 * margin;
    if (needed > label->height() + slack) {
        cut << what + QStringLiteral(" needs %1 px down, has %2").arg(needed).arg(label->height());
        return;
    }
    // Where the words are, and whether the label's parents show them.
    const Qt::Alignment align
        = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    // In a room from 0 to 200, a text 80 wide starts at 0, at 120 when aligned right and at 60
    // when centred.
    qreal left = room.left();
    if (align & Qt::AlignRight)
        left = room.right() - text.width();
    else if (align & Qt::AlignHCenter)
        left = room.center().x() - text.width() / 2;
    const qreal origin = label->mapTo(window, QPoint(0, 0)).x();
    const Room shown = roomOf(label, window);
    // Judges the span of the words and not the label's box, so empty label beyond the edge does
    // not count here.
    if (origin + left < shown.left - slack || origin + left + text.width() > shown.right + slack)
        cut << what + QStringLiteral(" reaches past what its parents show");
}

// Painted views that ask for their room through their size hints.
void checkAskedRoom(
    const QWidget* widget, const QString& text, const QWidget* window, QStringList& cut)
{
    // The minimum hint comes first, as a widget may well be smaller than its preferred size. When
    // neither hint is valid, only the parents' room is tested.
    QSize asked = widget->minimumSizeHint();
    if (!asked.isValid())
        asked = widget->sizeHint();
    const QString what = describe(widget, text);
    // Asking for 100 px, a widget of 99 passes and one of 98 is reported.
    if (asked.isValid()
        && (widget->width() + slack < asked.width() || widget->height() + slack < asked.height())) {
        cut << what
                + QStringLiteral(" asks for %1x%2 px, has %3x%4")
                      .arg(asked.width())
                      .arg(asked.height())
                      .arg(widget->width())
                      .arg(widget->height());
        return;
    }
    const Room shown = roomOf(widget, window);
    const QRectF own(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // Top and bottom count only when no scroll area lies between the widget and the window.
    if (own.left() < shown.left - slack || own.right() > shown.right + slack
        || (shown.vertical
            && (own.top() < shown.vertical->first - slack
                || own.bottom() > shown.vertical->second + slack)))
        cut << what + QStringLiteral(" reaches past what its parents show");
}

// The size a combo box asks for need not follow its current item, so the item is also measured
// against the edit field the style leaves beside the arrow. Both tests can report the same combo
// box.
void checkCombo(const QComboBox* combo, const QWidget* window, QStringList& cut)
{
    checkAskedRoom(combo, combo->currentText(), window, cut);
    QStyleOptionComboBox option;
    // Filled by hand because QComboBox's own initStyleOption is protected; the style works out the
    // field from these values.
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.currentText = combo->currentText();
    option.currentIcon = combo->itemIcon(combo->currentIndex());
    option.iconSize = combo->iconSize();
    const QRect field = combo->style()->subControlRect(
        QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    qreal needed = QFontMetricsF(combo->font()).horizontalAdvance(combo->currentText());
    // The icon takes its width and a gap of 4 px: 80 px of text with a 16 px icon needs 100.
    if (!option.currentIcon.isNull())
        needed += option.iconSize.width() + 4;
    if (needed > field.width() + slack) {
        cut << describe(combo, combo->currentText())
                + QStringLiteral(" is cut in its field: needs %1 px, has %2")
                      .arg(std::ceil(needed))
                      .arg(field.width());
    }
}

void checkField(const QLineEdit* field, QStringList& cut)
{
    const QString text = field->text().isEmpty() ? field->placeholderText() : field->text();
    // Other echo modes show something else than the text, so its width would say nothing.
    if (text.isEmpty() || field->echoMode() != QLineEdit::Normal)
        return;
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    // The style takes the frame off the contents by this width; a field without a frame passes 0.
    option.lineWidth = field->hasFrame()
        ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field)
        : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    QRect room = field->style()
                     ->subElementRect(QStyle::SE_LineEditContents, &option, field)
                     .marginsRemoved(field->textMargins());
    // Qt keeps two pixels between the text and each side of its room.
    room.adjust(2, 0, -2, 0);
    qreal right = room.right();
    // The clear button and other actions are tool buttons inside the field. Those in its right
    // half end the room where the leftmost begins: at x 176 in a field 200 wide, the text must end
    // by 176.
    for (const QToolButton* side : field->findChildren<QToolButton*>()) {
        if (side->isVisible() && side->x() > field->width() / 2)
            right = std::min(right, qreal(side->x()));
    }
    const qreal needed = QFontMetricsF(field->font()).horizontalAdvance(text);
    if (room.left() + needed > right + slack) {
        cut << describe(field, text)
                + QStringLiteral(" needs %1 px in the field, has %2")
                      .arg(std::ceil(needed))
                      .arg(right - room.left());
    }
}

} // namespace textfit_detail

QStringList cutTexts(QWidget* window)
{
    using namespace textfit_detail;
    QStringList cut;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren gives descendants only, so the window is added to be checked as well.
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        // Dialogs and menus can be children of the window and yet be windows themselves, with
        // coordinates of their own.
        if (widget != window && (widget->isWindow() || widget->window() != window->window()))
            continue;
        // Asks whether the widget shows once its window does, so the contents of a window not yet
        // on screen are still looked at.
        if (!widget->isVisibleTo(window->window()) || widget->size().isEmpty())
            continue;
        if (widget != window && !window->isAncestorOf(widget))
            continue;
        if (scrolledAway(widget, window))
            continue;
        // The type's own check is skipped after this finding, but the widget's children are in the
        // list too and get their turn.
        if (widget != window && reachesPast(widget, window)) {
            cut << describe(widget, widget->accessibleName())
                    + QStringLiteral(" is cut at the side by what holds it");
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            checkLabel(label, window, cut);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            checkCombo(combo, window, cut);
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            // A combo box's inner line edit is left to checkCombo, which measures the same text.
            if (!qobject_cast<QComboBox*>(field->parentWidget()))
                checkField(field, cut);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // A button with only an icon has no words to cut.
            if (!button->text().isEmpty())
                checkAskedRoom(button, button->text(), window, cut);
        } else if (widget->inherits("ombrel::OMPill") || widget->inherits("ombrel::OMSegmented")) {
            // These are matched by class name, so a renamed class would go unchecked without a
            // compile error. The accessible name serves only to name the widget in the finding.
            checkAskedRoom(widget, widget->accessibleName(), window, cut);
        }
    }
    return cut;
}

} // namespace ombrel::test
