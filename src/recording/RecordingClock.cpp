/*
 * Formats seconds as clock text, counting NaN, infinite and negative values as 0; 3661.9 is cut to
 * 3661 and reads "1:01:01".
 */
#include "recording/RecordingClock.h"

#include <cmath>

namespace ombrel {

QString RecordingClock::formatTime(double seconds)
{
    const qint64 s = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    const auto two
        = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (s < 3600)
        return two(s / 60 % 60) + QLatin1Char(':') + two(s % 60);
    return QString::number(s / 3600) + QLatin1Char(':') + two(s / 60 % 60) + QLatin1Char(':')
        + two(s % 60);
}

} // namespace ombrel
