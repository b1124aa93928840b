/*
 * Dims a host window, lights one control per step and moves a card of text beside it. start() ends
 * a running tour, registers the new one in running() and calls place(), which does all the layout
 * for the current step. Clicks on the shade, the card's buttons and keys all lead to next() or
 * finish(), while resizes and moves of the host lead back to place(). Widgets measure y downwards
 * and cardFrame() upwards, so place() flips the hole on the way in and the card's frame on the way
 * out.
 */
#include "settings/Tour.h"

#include "kit/GlassButton.h"
#include "kit/KitSurface.h"
#include "kit/LabelWrapping.h"
#include "kit/OM.h"
#include "kit/OMGlassView.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace ombrel {

namespace tour_detail {

// The one tour that counts as open. It is returned by reference because start() and finish() write
// it, and the QPointer turns null by itself when a tour is destroyed along with its host.
QPointer<Tour>& running()
{
    static QPointer<Tour> tour;
    return tour;
}

constexpr qreal inset = 12; // the card stays this far inside the shade
constexpr qreal gap = 14; // between the card and the hole
constexpr qreal holeMargin = 8;

} // namespace tour_detail

// ---- the shade

ShadeView::ShadeView(QWidget* parent)
    : QWidget(parent)
{
    // The shade paints no background of its own, so the host shows through wherever paintEvent()
    // leaves pixels alone.
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(QStringLiteral("Tour"));
}

void ShadeView::setHole(const QRectF& hole)
{
    m_hole = hole;
    update();
}

void ShadeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRect(rect());
    const bool hasHole = !m_hole.isEmpty();
    QPainterPath hole;
    if (hasHole)
        hole.addRoundedRect(m_hole, OMRadius::small, OMRadius::small);
    path.addPath(hole);
    // A point in the hole lies inside both shapes, an even count, and stays unpainted. Without a
    // hole the second path is empty and the whole view is dimmed.
    path.setFillRule(Qt::OddEvenFill);
    painter.fillPath(path, QColor(0, 0, 0, 128));
    if (hasHole) {
        painter.setPen(QPen(OM::accent().resolve(this), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(hole);
    }
}

void ShadeView::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from travelling on to the tour and the host. The shade also
    // covers the hole, so a click on the lit control advances the tour instead of pressing the
    // control.
    event->accept();
    if (onClick)
        onClick();
}

// ---- the tour

bool Tour::hasBeenSeen()
{
    return Defaults::standard().boolValue(seenKey, false);
}

void Tour::setHasBeenSeen(bool seen)
{
    Defaults::standard().set(seenKey, seen);
}

Tour* Tour::current()
{
    return tour_detail::running();
}

// Tries below the hole, then above, then left of it, and clamps the result last. With bounds 800
// by 600, a card of 304 by 150 and a hole at (100, 50) sized 100 by 40, below gives y = 50 - 150 -
// 14 = -114, under the limit of 12, so the card goes above at 90 + 14 = 104. Its x of 150 - 152 =
// -2 is clamped to 12.
QRectF Tour::cardFrame(const QRectF& hole, QSizeF bounds, QSizeF card)
{
    using namespace tour_detail;
    const QRectF area = QRectF(QPointF(0, 0), bounds).adjusted(inset, inset, -inset, -inset);
    const qreal w = card.width();
    const qreal h = card.height();
    // y grows upwards here: top() is the rectangle's lowest y, bottom() its highest.
    const qreal areaMinY = area.top();
    const qreal areaMaxY = area.bottom();
    qreal x = 0;
    qreal y = 0;
    qreal centreX = 0;
    if (hole.isEmpty()) {
        centreX = area.center().x();
        y = area.center().y() - h / 2;
    } else {
        y = hole.top() - h - gap;
        if (y < areaMinY)
            y = hole.bottom() + gap;
        centreX = hole.center().x();
    }
    if (y + h > areaMaxY) {
        // The empty rectangle stands at the origin, as the rules are written.
        const QRectF beside = hole.isEmpty() ? QRectF() : hole;
        x = beside.left() - w - gap;
        y = beside.center().y() - h / 2;
    } else {
        x = centreX - w / 2;
    }
    x = std::min(std::max(x, area.left()), area.right() - w);
    // The upper limit is applied last, so a card taller than the area keeps its upper edge 12
    // inside the shade and runs over at the bottom.
    y = std::min(std::max(y, areaMinY), areaMaxY - h);
    return QRectF(x, y, w, h);
}

void Tour::start(QWidget* host, std::vector<Step> steps, std::function<void()> onEnd)
{
    // finish() clears running() at once, so the old tour can still be fading out while the new one
    // takes its place. This happens even when the host is null and no new tour follows.
    if (Tour* old = current())
        old->finish();
    if (!host)
        return;
    auto* tour = new Tour(host, std::move(steps));
    tour->m_onEnd = std::move(onEnd);
    tour_detail::running() = tour;
    // Recorded at the start, so a tour skipped on its first step counts as seen too.
    setHasBeenSeen(true);
    tour->setGeometry(host->rect());
    tour->show();
    tour->raise();
    tour->setFocus(Qt::OtherFocusReason);
    OMMotion::fade(tour, 0, 0);
    OMMotion::fade(tour, 1, 0.25);
    // Comes after setGeometry() and show(), since place() reads the shade's height to convert
    // between the two y directions.
    tour->place();
}

Tour::Tour(QWidget* host, std::vector<Step> steps)
    : QWidget(host)
    , m_steps(std::move(steps))
    , m_host(host)
    , m_shade(new ShadeView(this))
    , m_card(new OMGlassView(OMRadius::card, false, m_shade))
    , m_counter(new QLabel(m_card))
    , m_heading(new QLabel(m_card))
    , m_words(new QLabel(m_card))
{
    setFocusPolicy(Qt::StrongFocus);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_shade);
    const QPointer<Tour> self(this);
    m_shade->onClick = [self] {
        if (self)
            self->next();
    };

    m_counter->setFont(OMType::overline());
    kit::setTextColor(m_counter, OM::accentText());
    m_heading->setFont(OMType::title());
    kit::setTextColor(m_heading, OM::text());
    m_words->setFont(OMType::body());
    kit::setTextColor(m_words, OM::text2());
    wrapsWords(m_words);
    // The words' 268 plus the card's side margins of 18 each make up the card's width of 304.
    m_words->setFixedWidth(int(wordsWidth));
    m_nextButton = new GlassButton(QStringLiteral("Next"), true, [self] {
        if (self)
            self->next();
    });
    m_nextButton->setToolTip(QStringLiteral("Go to the next step (Return)"));
    m_skipButton = new GlassButton(QStringLiteral("Skip"), false, [self] {
        if (self)
            self->finish();
    });
    m_skipButton->setToolTip(
        QStringLiteral("End the tour. Show Me Around in the menu brings it back any time."));
    m_skipButton->setAccessibleName(QStringLiteral("Skip"));

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(8);
    column->addWidget(m_counter);
    column->addWidget(m_heading);
    column->addWidget(m_words);
    column->addSpacing(6); // 14 after the words
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(m_skipButton);
    buttons->addWidget(m_nextButton);
    // The buttons were made without a parent; adding their row to the card's layout makes them
    // children of the card.
    column->addLayout(buttons);
    m_card->setFixedWidth(int(cardWidth));
    m_card->setGeometry(QRect());

    host->installEventFilter(this);
}

Tour::~Tour()
{
    // The tour is a child of the host and can be destroyed by it, in which case m_host is already
    // null.
    if (m_host)
        m_host->removeEventFilter(this);
}

bool Tour::eventFilter(QObject* watched, QEvent* event)
{
    // The host still gets each of these events, as the base class result is passed on. A close
    // ends the tour before the host has handled the event.
    if (watched == m_host) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            setGeometry(m_host->rect());
            raise();
            place();
        } else if (event->type() == QEvent::Close) {
            finish();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Tour::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        next();
        return;
    case Qt::Key_Escape:
        finish();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void Tour::next()
{
    // With three steps the index goes 0, 1, 2 and the next call finishes, so it never passes the
    // last step. An empty list finishes at the first call.
    if (m_index < stepCount() - 1) {
        ++m_index;
        place();
    } else {
        finish();
    }
}

void Tour::finish()
{
    if (current() != this)
        return;
    // Cleared before the fade, so a second finish() returns at the check above and the callback
    // can't be scheduled twice.
    tour_detail::running() = nullptr;
    std::function<void()> onEnd = std::exchange(m_onEnd, nullptr);
    const QPointer<Tour> self(this);
    // The shade fades out, then goes; the end always runs after finish() has returned, also
    // when the tour goes with its host before the fade is over.
    OMMotion::fade(this, 0, 0.2);
    // The timer hangs on the application, not on the tour, so the callback outlives the tour; self
    // tells whether there is still a widget to delete.
    QTimer::singleShot(
        std::chrono::milliseconds(OMMotion::isStill() ? 0 : 200), qApp, [self, onEnd] {
            if (self) {
                self->hide();
                self->deleteLater();
            }
            if (onEnd)
                onEnd();
        });
}

void Tour::place()
{
    if (m_index < 0 || m_index >= stepCount() || !m_host)
        return;
    const Step& step = m_steps[size_t(m_index)];
    m_counter->setText(QStringLiteral("STEP %1 OF %2").arg(m_index + 1).arg(stepCount()));
    m_heading->setText(step.title);
    m_words->setText(step.words);
    const bool last = m_index == stepCount() - 1;
    m_nextButton->setLabel(last ? QStringLiteral("Done") : QStringLiteral("Next"));
    m_nextButton->setAccessibleName(m_nextButton->label());
    m_skipButton->setVisible(!last);

    const qreal height = m_shade->height();
    QRectF hole; // y up, like the card's placement
    QWidget* target = step.target ? step.target() : nullptr;
    // mapTo() needs the host to be an ancestor of the target, so that is checked before the
    // position is mapped through the host into the shade.
    if (target && target->isVisible() && m_host->isAncestorOf(target)) {
        const QRect inShade(
            m_shade->mapFrom(m_host, target->mapTo(m_host, QPoint(0, 0))), target->size());
        const QRectF grown = QRectF(inShade).adjusted(-tour_detail::holeMargin,
            -tour_detail::holeMargin, tour_detail::holeMargin, tour_detail::holeMargin);
        // In a shade 600 high, a control at y 100 and 30 high grows to 92 to 138, which becomes y
        // = 600 - 138 = 462 with height 46.
        hole = QRectF(grown.x(), height - grown.bottom(), grown.width(), grown.height());
        m_shade->setHole(grown);
    } else {
        m_shade->setHole(QRectF());
    }

    // Measured only after the texts and the Skip button are set, because the card's height depends
    // on them.
    m_card->adjustSize();
    const QSizeF size(cardWidth, m_card->sizeHint().height());
    const QRectF up = cardFrame(hole, QSizeF(m_shade->size()), size);
    // Flips back: a card 150 high below that hole has y = 462 - 150 - 14 = 298, so its top lands
    // at 600 - 298 - 150 = 152, which is 14 under the hole's 138.
    const QRect frame
        = QRectF(up.x(), height - up.y() - up.height(), up.width(), up.height()).toAlignedRect();
    if (!m_placedOnce || OMMotion::isStill()) {
        m_card->setGeometry(frame);
    } else {
        // No start value is set, so the card glides from wherever it stands now. The first
        // placement has no earlier position to glide from and sets the frame directly.
        auto* move = new QPropertyAnimation(m_card, "geometry", m_card);
        move->setDuration(280);
        move->setEasingCurve(QEasingCurve::InOutQuad);
        move->setEndValue(frame);
        move->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_placedOnce = true;
    m_card->show();
    OMMotion::makeLayerBacked(m_card);
    OMMotion::enter(m_card, 0, -6);
}

} // namespace ombrel
