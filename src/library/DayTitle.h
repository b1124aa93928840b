#pragma once

#include <QDateTime>
#include <QString>

namespace ombrel {

// The heading of a day in the Recent panel, which the library search matches as well:
// "Today", "Yesterday", the weekday within the last week, else a short date (with the year
// when it is not now's year). Dates are read in the local time zone.
QString dayTitle(const QDateTime& date, const QDateTime& now);

// A date spelled every way a person might search for it, in British English:
// "Thursday 5 March 2026 Mar 05/03/2026".
QString searchableDate(const QDateTime& date);

} // namespace ombrel
