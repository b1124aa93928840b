/*
 * Builds one tile, paints its card and connects its buttons to the panel's actions. The file's
 * time is read once at construction, and refreshTime() only words it anew against the current
 * clock. Copy, Share and Trash look after the tile's own file but leave messages, menus and Undo
 * to RecentPanel, while Send goes straight to its static sendToChat(). Hovering changes the
 * outline and lifts the tile, and leaving reverses both.
 */
#include "library/RecentCell.h"

#include "kit/ActionButton.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"
#include "kit/SendingPill.h"
#include "library/CaptureStore.h"
#include "library/Clipboard.h"
#include "library/RecentPanel.h"
#include "library/ThumbnailView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleHints>
#include <QVBoxLayout>

namespace ombrel {

RecentCell::RecentCell(const QString& path, qreal thumbnailHeight, QWidget* parent)
    : QWidget(parent)
    , m_path(path)
    , m_modified(QDateTime::currentDateTimeUtc())
    , m_thumbnail(new ThumbnailView(path, thumbnailHeight))
    , m_timeLabel(new QLabel)
{
    // distantPast() stands for a date that could not be had. The current time set above then
    // stays, so the tile reads "0 sec ago" rather than a huge age.
    const QDateTime modified = CaptureStore::modified(path);
    if (modified != CaptureStore::distantPast())
        m_modified = modified;

    m_timeLabel->setFont(OMType::small());
    m_timeLabel->setWordWrap(true);
    // The label's own text width is ignored, so a long phrase cannot widen the tile; the label
    // takes what the buttons leave and wraps.
    m_timeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    refreshTime();

    // The button callbacks test this pointer before using the tile, so a call that comes after the
    // tile is deleted does not reach freed memory.
    QPointer<RecentCell> self(this);
    m_share
        = new ActionButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Share"), [self] {
              if (self)
                  self->share();
          });
    m_copy = new ActionButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), [self] {
        if (self)
            self->copy();
    });
    // A separate copy of the path, so Send and Trash can still act on the file when the tile is
    // gone.
    const QString file = path;
    m_send = new ActionButton(
        QStringLiteral("paperplane"), QStringLiteral("Send to Chat"), [self, file] {
            // The second click of a double click sends nothing more, and while the chat comes
            // forward a stand-in over the button takes the clicks, so the panel never takes the
            // keyboard back from the chat before the paste.
            if (self) {
                // The timer is invalid until the first send, so a first click passes. With a 400
                // ms interval, a click 150 ms after a send is dropped and one after 500 ms goes
                // out. A dropped click does not restart the timer.
                if (self->m_lastSend.isValid()
                    && self->m_lastSend.elapsed()
                        < QGuiApplication::styleHints()->mouseDoubleClickInterval())
                    return;
                self->m_lastSend.start();
                QWidget* button = self->m_send;
                // Placed before the send begins, at the button's position on the screen. The
                // callback answers false when sendIsUnderWay is not set.
                SendingPill::hold(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()),
                    [] { return RecentPanel::sendIsUnderWay && RecentPanel::sendIsUnderWay(); });
            }
            RecentPanel::sendToChat({file});
        });
    m_trash = new ActionButton(
        QStringLiteral("trash"), QStringLiteral("Move to Trash"), OM::danger(), 28, [self, file] {
            // Going through the tile gives the panel's message and Undo; without the tile the file
            // is moved with neither.
            if (self)
                self->trash();
            else
                CaptureStore::moveToTrash(file);
        });

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(4);
    bar->addWidget(m_timeLabel, 1);
    bar->addWidget(m_share);
    bar->addWidget(m_copy);
    bar->addWidget(m_send);
    bar->addSpacing(8); // 12 in all before the destructive button
    bar->addWidget(m_trash);

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(6, 6, 6, 4);
    content->setSpacing(4);
    content->addWidget(m_thumbnail);
    content->addLayout(bar);

    setAttribute(Qt::WA_Hover);
    // The label's palette holds a resolved colour, so it must be set again when the appearance
    // changes. The card's colours are resolved in paintEvent(), where update() suffices.
    auto repaint = [this] {
        QPalette palette = m_timeLabel->palette();
        palette.setColor(QPalette::WindowText, OM::text3().resolve(this));
        m_timeLabel->setPalette(palette);
        update();
    };
    repaint();
    connect(OMAppearanceNotifier::shared(), &OMAppearanceNotifier::changed, this, repaint);
}

// Uses the largest unit that fits and rounds down, so 90 seconds give "1 min ago". A date later
// than now gives "in 5 min" instead.
QString RecentCell::relativePhrase(const QDateTime& date, const QDateTime& now)
{
    const qint64 seconds = date.secsTo(now);
    const bool future = seconds < 0;
    // The sign is kept in `future`, so both directions share the limits below.
    const qint64 span = std::llabs(seconds);
    QString amount;
    // Tested from small to large, since each branch relies on the earlier ones having failed.
    // Weeks run until 31 days and months count 30 days: 30 days give "4 wk", 45 days "1 mo" and
    // 364 days "12 mo".
    if (span < 60)
        amount = QStringLiteral("%1 sec").arg(span);
    else if (span < 3600)
        amount = QStringLiteral("%1 min").arg(span / 60);
    else if (span < 86400)
        amount = QStringLiteral("%1 hr").arg(span / 3600);
    else if (span < 7 * 86400)
        amount = span / 86400 == 1 ? QStringLiteral("1 day")
                                   : QStringLiteral("%1 days").arg(span / 86400);
    else if (span < 31 * 86400)
        amount = span / (7 * 86400) == 1 ? QStringLiteral("1 wk")
                                         : QStringLiteral("%1 wk").arg(span / (7 * 86400));
    else if (span < 365 * 86400)
        amount = span / (30 * 86400) == 1 ? QStringLiteral("1 mo")
                                          : QStringLiteral("%1 mo").arg(span / (30 * 86400));
    else
        amount = span / (365 * 86400) == 1 ? QStringLiteral("1 yr")
                                           : QStringLiteral("%1 yr").arg(span / (365 * 86400));
    return future ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

void RecentCell::refreshTime()
{
    // The panel calls this when it reuses a tile, whose phrase would otherwise still show its age
    // from the last build.
    m_timeLabel->setText(relativePhrase(m_modified, QDateTime::currentDateTimeUtc()));
}

void RecentCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel keeps the one-pixel outline whole at the tile's edges.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath card;
    card.addRoundedRect(bounds, OMRadius::control, OMRadius::control);
    painter.fillPath(card, OM::panel().resolve(this));
    painter.setPen(QPen((m_hovering ? OM::line2() : OM::line()).resolve(this), 1));
    painter.drawPath(card);
}

void RecentCell::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // paintEvent() picks the stronger outline from this flag, so it must change before the repaint
    // and be cleared again in leaveEvent().
    m_hovering = true;
    update();
    OMMotion::lift(this, true);
}

void RecentCell::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
    OMMotion::lift(this, false);
}

void RecentCell::copy()
{
    // Null when the tile sits in some other window; tell() is static, so it can be called either
    // way.
    RecentPanel* panel = qobject_cast<RecentPanel*>(window());
    if (Clipboard::put({m_path}))
        RecentPanel::tell(panel, QStringLiteral("Copied"), {}, false);
    else
        RecentPanel::tell(panel,
            QStringLiteral("Couldn't copy. Try again, or drag the picture instead."), {}, true);
}

void RecentCell::trash()
{
    // The panel remembers where the file went and offers Undo. Outside a panel the file is moved
    // without either.
    if (auto* panel = qobject_cast<RecentPanel*>(window()))
        panel->trash(m_path);
    else
        CaptureStore::moveToTrash(m_path);
}

void RecentCell::share()
{
    // The Share button is passed as the anchor, so the menu opens just below it.
    RecentPanel::share({m_path}, m_share);
}

} // namespace ombrel
