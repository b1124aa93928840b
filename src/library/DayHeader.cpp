/*
 * Draws a day's calendar leaf and builds the row that holds it. The leaf fixes its month and day
 * strings when constructed but resolves its colours on each paint, so a change of appearance needs
 * only a repaint. The header sets up its labels once and hands the clear callback on to the trash
 * button. Its labels are given their ink explicitly, so the header gives it to them again on the
 * same signal.
 */
#include "library/DayHeader.h"

#include "kit/ActionButton.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMType.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ombrel {

CalendarBadge::CalendarBadge(const QDateTime& date, QWidget* parent)
    : QWidget(parent)
{
    // Local time decides which day the leaf shows, so a moment near midnight UTC can fall on the
    // neighbouring date.
    const QDateTime local = date.toLocalTime();
    // The month follows no language choice: the leaf always reads in English.
    m_month = QLocale(QLocale::English, QLocale::UnitedKingdom)
                  .toString(local.date(), QStringLiteral("MMM"))
                  .toUpper();
    m_day = QString::number(local.date().day());
    setFixedSize(28, 30);
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(OMAppearanceNotifier::shared(), &OMAppearanceNotifier::changed, this,
        qOverload<>(&QWidget::update));
}

void CalendarBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath clip;
    clip.addRoundedRect(bounds, OMRadius::tiny, OMRadius::tiny);
    // Set before the fills, so the strip's top corners are rounded along with the leaf's.
    painter.setClipPath(clip);
    painter.fillRect(bounds, OM::fill().resolve(this));
    painter.fillRect(QRectF(0, 0, bounds.width(), 11), OM::accentSoft().resolve(this));

    QFont monthFont = OMType::system(7.5, OMType::Weight::bold);
    monthFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    painter.setFont(monthFont);
    painter.setPen(OM::accentText().resolve(this));
    const QFontMetricsF monthMetrics(monthFont);
    const qreal monthHeight = monthMetrics.height();
    // Centres the line on 5.5, the middle of the 11-high strip: a font height of 9 gives a box
    // from 1 to 10.
    painter.drawText(QRectF(0, 5.5 - monthHeight / 2, bounds.width(), monthHeight),
        Qt::AlignHCenter | Qt::AlignTop, m_month);

    const QFont dayFont = OMType::number(13);
    painter.setFont(dayFont);
    painter.setPen(OM::text().resolve(this));
    const qreal dayHeight = QFontMetricsF(dayFont).height();
    // Centred in what the strip leaves, 30 - 11 = 19: a font height of 15 puts the top at 11 + 2 =
    // 13.
    painter.drawText(
        QRectF(0, 11 + (bounds.height() - 11 - dayHeight) / 2, bounds.width(), dayHeight),
        Qt::AlignHCenter | Qt::AlignTop, m_day);
}

QString DayHeader::countText(int count)
{
    return count == 1 ? QStringLiteral("1 item")
                      : QString::number(count) + QStringLiteral(" items");
}

DayHeader::DayHeader(const QString& title, const QDateTime& date, int count,
    std::function<void()> onClear, QWidget* parent)
    : QWidget(parent)
    , m_badge(new CalendarBadge(date))
    , m_title(new QLabel(title))
    , m_count(new QLabel(countText(count)))
    , m_trash(new ActionButton(QStringLiteral("trash"),
          QStringLiteral("Move this day to the Trash…"), OM::danger(), 28, std::move(onClear)))
{
    m_title->setFont(OMType::bodyStrong());
    m_title->setWordWrap(true);
    OM::setTextInk(m_title, OM::text());
    m_count->setFont(OMType::small());
    OM::setTextInk(m_count, OM::text3());

    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    text->setContentsMargins(0, 0, 0, 0);
    text->addWidget(m_title, 0, Qt::AlignLeft);
    text->addWidget(m_count, 0, Qt::AlignLeft);

    // Installed on this widget, so the children made without a parent become its own and are
    // deleted with it.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 6, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_badge);
    row->addLayout(text);
    row->addStretch(1);
    row->addWidget(m_trash);

    connect(OMAppearanceNotifier::shared(), &OMAppearanceNotifier::changed, this, [this] {
        OM::setTextInk(m_title, OM::text());
        OM::setTextInk(m_count, OM::text3());
    });
}

} // namespace ombrel
