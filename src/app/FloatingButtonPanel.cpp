/*
 * Keeps a small frameless window of three buttons and a time label sized, placed and cut to shape.
 * layout gives the frames with y upward, toTopLeft turns them into Qt child geometry, and
 * layOutButtons applies both, moves the window inside the free room and refreshes the outline
 * built by opaqueShape. eventFilter refreshes the same outline when a part moves, resizes, shows
 * or hides. Visibility is separate: shouldShow joins the stored hidden setting with the docked
 * flag, and since setDockedInBar only stores that flag, refreshButtonsShown must run afterwards
 * for it to take effect.
 */
#include "app/FloatingButtonPanel.h"

#include "app/FloatingButton.h"
#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMType.h"
#include "platform/Defaults.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"
#include "room/OmbrelSpace.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ombrel {

namespace {

// The recording time: figures in a pill with a hairline border.
class TimeLabel final : public QLabel {
public:
    explicit TimeLabel(QWidget* parent)
        : QLabel(parent)
    {
        setAlignment(Qt::AlignCenter);
        setFont(OMType::number(11, OMType::Weight::semibold));
        // Presses pass through to the panel beneath instead of stopping at the label.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Replaces QLabel's own drawing: only text() and font() are used, so the text is drawn plain
    // and a pixmap set on the label would not appear.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide is centred on its path, so the half-unit inset keeps the whole border
        // within the widget: a 54 by 17 label gets a 53 by 16 path.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = OMRadius::pill(17);
        painter.setPen(QPen(OM::line2().resolve(this), 1));
        painter.setBrush(OM::raised().resolve(this));
        painter.drawRoundedRect(box, radius, radius);
        painter.setPen(OM::text().resolve(this));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

// The time label adds e to the height. In a column the gap opens between Recent and Record: Recent
// ends at 94, the label spans 101 to 118 and Record starts at 120 instead of 100. Side by side it
// opens below, lifting all three buttons by 20; there the 12 centres a 32-high button against the
// 56-high camera. With no time showing the label's frame overlaps the buttons, so the label must
// stay hidden.
FloatingButtonPanel::Layout FloatingButtonPanel::layout(bool sideBySide, bool timeShowing)
{
    const qreal e = timeShowing ? timeLabelHeight : 0;
    if (sideBySide) {
        return {QRectF(0, e, 56, 56), QRectF(62, 12 + e, 32, 32), QRectF(100, 12 + e, 32, 32),
            QRectF(1, 1, 130, 17), QSizeF(132, 56 + e)};
    }
    return {QRectF(0, 0, 56, 56), QRectF(12, 62, 32, 32), QRectF(12, 100 + e, 32, 32),
        QRectF(1, 81 + e, 54, 17), QSizeF(56, 132 + e)};
}

// Flips y about the content height: in a column 132 high, Record at y 100 and 32 high gets 132 -
// 100 - 32 = 0, the top, while the camera at y 0 gets 76.
QRect FloatingButtonPanel::toTopLeft(const QRectF& frame, qreal contentHeight)
{
    return QRectF(
        frame.x(), contentHeight - frame.y() - frame.height(), frame.width(), frame.height())
        .toRect();
}

// The size is that of layout(false, false), and top() is the low edge because y points up. With a
// right edge at 1920, x is 1840.
QRectF FloatingButtonPanel::firstFrame(const QRectF& free)
{
    return QRectF(free.right() - 56 - screenMargin, free.top() + screenMargin, 56, 132);
}

// The lower bound is applied first and the upper last, so a 132-wide panel in a room from 0 to 100
// gets x = -32.
QPointF FloatingButtonPanel::keptInside(QPointF origin, QSizeF size, const QRectF& room)
{
    // QRectF in screen space: top() is the minimum y, bottom() the maximum.
    const qreal x = std::min(std::max(origin.x(), room.left()), room.right() - size.width());
    const qreal y = std::min(std::max(origin.y(), room.top()), room.bottom() - size.height());
    return {x, y};
}

QString FloatingButtonPanel::cameraTip(CaptureStyle style, const QString& shortcutName)
{
    QString tip = QStringLiteral("Click to capture your whole screen, then carry on in ");
    tip += style == CaptureStyle::miniPanel ? QStringLiteral("a Mini Panel beside your work")
                                            : QStringLiteral("marking it on screen");
    tip += QStringLiteral(". Hover to pick a window or another screen.");
    if (!shortcutName.isEmpty())
        tip += QStringLiteral(" Shortcut: ") + shortcutName + QStringLiteral(".");
    return tip;
}

std::optional<QString> FloatingButtonPanel::hiddenMessage(
    bool trayShows, const QString& shortcutName)
{
    if (trayShows) {
        QString text = QStringLiteral(
            "Floating buttons hidden. To bring them back, click the Ombrel Capture icon in "
            "the tray and choose Show Floating Buttons.");
        if (!shortcutName.isEmpty())
            text += QStringLiteral(" ") + shortcutName + QStringLiteral(" still captures.");
        return text;
    }
    if (!shortcutName.isEmpty()) {
        return QStringLiteral("Floating buttons hidden. ") + shortcutName
            + QStringLiteral(" still captures; start Ombrel Capture again to bring them back.");
    }
    return std::nullopt;
}

FloatingButtonPanel::FloatingButtonPanel(QMenu* appMenu, QWidget* parent)
    : QWidget(parent,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("FloatingButtonPanel"));
    setWindowTitle(QStringLiteral("Ombrel Capture"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    WindowPolicy::apply(this,
        {.level = WindowPolicy::floating,
            .allDesktops = true,
            .nonActivating = true,
            .clickThrough = false});

    // The buttons fix their large or small look from the width they are built with, so they need
    // real frames here: 56 reaches mainWidth and 32 does not. layOutButtons later moves them but
    // keeps those sizes.
    const Layout start = layout(false, false);
    m_camera = new FloatingButton(
        toTopLeft(start.camera, start.size.height()), QStringLiteral("camera.fill"), 22, this);
    m_recent = new FloatingButton(
        toTopLeft(start.recent, start.size.height()), QStringLiteral("photo.stack"), 13, this);
    m_record = new FloatingButton(
        toTopLeft(start.record, start.size.height()), QStringLiteral("record.circle"), 14, this);
    m_camera->setSpokenName(QStringLiteral("Capture screen"));
    m_recent->setToolTip(QStringLiteral("Recent captures"));
    m_recent->setSpokenName(QStringLiteral("Recent captures"));
    m_record->setToolTip(QStringLiteral("Record your screen"));
    m_record->setSpokenName(QStringLiteral("Record your screen"));
    for (FloatingButton* button : {m_camera, m_recent, m_record})
        button->setMenu(appMenu);

    // Made before the glass window, whose shape callback reads the label as well as the buttons.
    m_timeLabel = new TimeLabel(this);
    m_timeLabel->hide();
    // See-through around the buttons only where a compositor can show it; else cut to them.
    kit::makeGlassWindow(this, [this] { return opaqueShape(); });
    for (QWidget* part : {static_cast<QWidget*>(m_camera), static_cast<QWidget*>(m_recent),
             static_cast<QWidget*>(m_record), static_cast<QWidget*>(m_timeLabel)})
        part->installEventFilter(this);

    resize(start.size.toSize());
    // The column size is used even when the setting is side by side; layOutButtons then applies
    // the setting and shifts the wider panel back inside, for a right edge at 1920 from x 1840 to
    // 1920 - 132 = 1788.
    if (const QRectF free = OmbrelSpace::free(); !free.isEmpty())
        ScreenSpace::current().place(this, firstFrame(free));
    layOutButtons();
}

FloatingButtonPanel::~FloatingButtonPanel() = default;

void FloatingButtonPanel::setTimeShowing(bool showing)
{
    m_timeShowing = showing;
    layOutButtons();
}

void FloatingButtonPanel::layOutButtons()
{
    const bool sideBySide
        = Defaults::standard().boolValue(QString::fromLatin1(sideBySideKey), false);
    const Layout parts = layout(sideBySide, m_timeShowing);
    const qreal h = parts.size.height();
    m_camera->setGeometry(toTopLeft(parts.camera, h));
    m_recent->setGeometry(toTopLeft(parts.recent, h));
    m_record->setGeometry(toTopLeft(parts.record, h));

    const ScreenSpace space = ScreenSpace::current();
    // Read before the size changes: Qt keeps the top-left corner on a resize, but the panel is to
    // keep its bottom-left one. When the time label adds 20 to the height the panel grows upward,
    // and in a column the camera and Recent stay put on screen if there is room above.
    QPointF origin = space.frameOf(this).topLeft(); // screen space: the bottom-left corner
    if (!m_dockedInBar) {
        const QRectF room = OmbrelSpace::free(space.screenIntersecting(space.frameOf(this)));
        if (!room.isEmpty())
            origin = keptInside(origin, parts.size, room);
    }
    setFixedSize(parts.size.toSize());
    space.place(this, QRectF(origin, parts.size));
    m_timeLabel->setGeometry(toTopLeft(parts.timeLabel, h));
    m_timeLabel->setVisible(m_timeShowing);
    // Qt holds back move and resize events while a widget is not visible, so eventFilter alone
    // would not cover a hidden panel; this call also sees the finished geometry.
    kit::updateGlassShape(this);
    update();
}

QRegion FloatingButtonPanel::opaqueShape() const
{
    QRegion shape;
    for (const FloatingButton* button : {m_camera, m_recent, m_record}) {
        // isHidden() tells of a button hidden itself, so the shape is right even before the panel
        // is shown, when isVisible() would be false for every button.
        if (button->isHidden())
            continue;
        const QPoint at = button->pos();
        const QRectF disc = FloatingButton::discRect(button->size(), button->isMain());
        // The disc is in the button's own coordinates, hence the shift by its position; rounding
        // the box outward keeps fractional edges inside the shape.
        shape += QRegion(disc.toAlignedRect().translated(at), QRegion::Ellipse);
        if (button->badge()) {
            const QRectF badge
                = FloatingButton::badgeRect(button->size()).adjusted(-1.5, -1.5, 1.5, 1.5);
            shape += QRegion(badge.toAlignedRect().translated(at), QRegion::Ellipse);
        }
    }
    if (m_timeShowing) {
        QPainterPath pill;
        const qreal radius = OMRadius::pill(17);
        pill.addRoundedRect(QRectF(m_timeLabel->geometry()), radius, radius);
        shape += QRegion(pill.toFillPolygon().toPolygon());
    }
    return shape;
}

bool FloatingButtonPanel::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        kit::updateGlassShape(this);
        break;
    default:
        break;
    }
    // The events are only watched: the base result is returned, so the part still receives them.
    return QWidget::eventFilter(watched, event);
}

bool FloatingButtonPanel::hiddenByUser()
{
    return Defaults::standard().boolValue(QString::fromLatin1(hideFloatingButtonsKey), false);
}

bool FloatingButtonPanel::shouldShow() const
{
    return !hiddenByUser() && !m_dockedInBar;
}

void FloatingButtonPanel::refreshButtonsShown()
{
    if (shouldShow()) {
        show();
        WindowPolicy::raise(this);
    } else {
        hide();
    }
}

// A setting never stored counts as shown, so the first toggle hides the buttons. The flip does not
// consult hiddenMessage; a caller that needs its answer asks first. While docked, only the setting
// changes and the panel stays hidden.
void FloatingButtonPanel::toggleFloatingButtons()
{
    Defaults::standard().set(QString::fromLatin1(hideFloatingButtonsKey), !hiddenByUser());
    refreshButtonsShown();
}

QRectF FloatingButtonPanel::buttonsFrame() const
{
    return ScreenSpace::current().frameOf(this);
}

// The point less half the size is the low corner: a 56 by 132 panel centred on (500, 500) starts
// at (472, 434). Nothing holds it inside the screen here; layOutButtons does that when it next
// runs, unless the panel is docked.
void FloatingButtonPanel::centreOn(QPointF point)
{
    const QSizeF s = size();
    ScreenSpace::current().place(this, QRectF(point - QPointF(s.width() / 2, s.height() / 2), s));
}

} // namespace ombrel
