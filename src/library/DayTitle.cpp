/*
 * Turns dates into British English text, for headings and for search, whatever the system locale.
 * Both functions convert to local time before formatting.
 */
#include "library/DayTitle.h"

#include <QLocale>

namespace ombrel {

namespace {

const QLocale& britishEnglish()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    return locale;
}

} // namespace

QString dayTitle(const QDateTime& date, const QDateTime& now)
{
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    // Negative for a day after today, which then gets a dated form. The weekday stops at 6, since
    // 7 days back would repeat today's weekday name.
    const qint64 days = day.daysTo(today);
    const QLocale& locale = britishEnglish();
    if (days >= 0 && days <= 6)
        return locale.toString(day, QStringLiteral("dddd"));
    if (day.year() == today.year())
        return locale.toString(day, QStringLiteral("ddd d MMM"));
    return locale.toString(day, QStringLiteral("ddd d MMM yyyy"));
}

QString searchableDate(const QDateTime& date)
{
    return britishEnglish().toString(
        date.toLocalTime(), QStringLiteral("dddd d MMMM yyyy MMM dd/MM/yyyy"));
}

} // namespace ombrel
