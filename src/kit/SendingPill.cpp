/*
 * Shows a short-lived pill that swallows mouse presses over a given frame. hold() replaces the
 * current pill, sizes and presents the new one, then starts its clock and a 50 ms timer; check()
 * closes it when its time is up. Closing also deletes it, and the QPointer in s_current then
 * becomes null by itself.
 */
#include "kit/SendingPill.h"

#include "kit/GlassView.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMType.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleHints>
#include <QVBoxLayout>

namespace ombrel {

QPointer<SendingPill> SendingPill::s_current;

SendingPill::SendingPill(std::function<bool()> busy)
    : GlassPopover(OMRadius::control, false)
    , m_busy(std::move(busy))
{
    setObjectName(QStringLiteral("om.sendingPill"));
    setAccessibleName(QStringLiteral("Sending…"));
    // Mapped at once, with no window manager in between: the click that follows the first
    // finds it already there.
    setWindowFlag(Qt::X11BypassWindowManagerHint, true);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setEntrance(Entrance::atOnce);
    auto* label = new QLabel(QStringLiteral("Sending…"));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(OMType::bodyStrong());
    OM::setTextInk(label, OM::text2());
    auto* layout = new QVBoxLayout(glass());
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(label);
    m_checks.setInterval(50);
    connect(&m_checks, &QTimer::timeout, this, [this] { check(); });
}

SendingPill* SendingPill::current()
{
    return s_current.data();
}

void SendingPill::hold(const QRect& frame, std::function<bool()> busy)
{
    if (s_current)
        s_current->close();
    auto* pill = new SendingPill(std::move(busy));
    s_current = pill;
    // Over a small symbol button the words do not fit: the pill stands there plain.
    if (QLabel* words = pill->glass()->findChild<QLabel*>();
        words && words->sizeHint().width() + 16 > frame.width())
        words->hide();
    pill->setFixedSize(frame.size());
    pill->present(frame);
    pill->m_shown.start();
    pill->m_checks.start();
}

// With a double-click time of 400 ms and `busy` true until 900, the pill closes at the first check
// from 900 on. An empty `busy` counts as not busy, so 400 decides.
void SendingPill::check()
{
    const qint64 shown = m_shown.elapsed();
    const bool doubleClickOver = shown >= QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if ((doubleClickOver && !(m_busy && m_busy())) || shown >= longest) {
        m_checks.stop();
        close();
    }
}

void SendingPill::mousePressEvent(QMouseEvent* event)
{
    ++m_presses;
    event->accept();
}

void SendingPill::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

// Qt delivers the second press of a double click here instead of to mousePressEvent(), so both
// handlers must count.
void SendingPill::mouseDoubleClickEvent(QMouseEvent* event)
{
    ++m_presses;
    event->accept();
}

} // namespace ombrel
