/*
 * Works out everything the Recent panel shows from a library, a search text and the current time,
 * without touching any widget. make() first chooses the files, either the newest up to a limit or
 * the search results, then words the count and notes, and last walks the files once to group them
 * by day. A previous listing can save work in two ways: a narrower search looks only through its
 * results, and its day bounds are reused on the same day. The grouping relies on files arriving
 * newest first.
 */
#include "library/RecentListing.h"

#include "library/DayTitle.h"

#include <QRegularExpression>

#include <algorithm>

namespace ombrel {

QString RecentListing::Group::trashDescription() const
{
    const QString lower = title.toLower();
    // Only these two titles are lowered to read well inside a sentence; a name such as "Monday"
    // keeps its capital.
    const bool relative = lower == QLatin1String("today") || lower == QLatin1String("yesterday");
    return QStringLiteral("everything from ") + (relative ? lower : title);
}

namespace {

// True when every file matching `now` also matched `before`: each earlier word lies inside
// some new word, so a text holding the new words holds the earlier ones.
bool narrows(const QStringList& before, const QStringList& now)
{
    // From "cat" to "cats red" narrows, since "cat" lies in "cats". From "cat red" to "cats" does
    // not, since no new word holds "red".
    return std::all_of(before.begin(), before.end(), [&](const QString& old) {
        return std::any_of(
            now.begin(), now.end(), [&](const QString& word) { return word.contains(old); });
    });
}

} // namespace

RecentListing RecentListing::make(const std::vector<CaptureStore::Item>& library,
    const QString& searchText, const QDateTime& now, const RecentListing* previous)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    RecentListing result;
    result.query = searchText.trimmed();
    // Runs of blanks count as one: "  Red  Car " gives the words "red" and "car".
    result.words = result.query.toLower().split(blanks, Qt::SkipEmptyParts);
    result.searching = !result.query.isEmpty();
    result.libraryCount = int(library.size());
    result.day = now.toLocalTime().date();

    // The shown files are always a subsequence of the library, so their dates come along.
    const std::vector<CaptureStore::Item>* shownFrom = &library;
    // The limit applies only to the plain list; a search shows all it finds.
    size_t shownCount = std::min<size_t>(library.size(), CaptureStore::panelLimit);
    if (result.searching) {
        // The day must match because a word such as "yesterday" means other files after midnight.
        // An equal count does not prove an equal library, so the caller must pass `previous` only
        // while the library is unchanged.
        const bool narrowing = previous && previous->searching && previous->day == result.day
            && previous->libraryCount == result.libraryCount
            && narrows(previous->words, result.words);
        result.found = CaptureStore::search(
            result.query, narrowing ? previous->found : library, now, previous != nullptr);
        // Points into `result` itself, so `found` must stay as it is until the loops below are
        // done.
        shownFrom = &result.found;
        shownCount = result.found.size();
    }
    for (size_t i = 0; i < shownCount; ++i)
        result.shown.append((*shownFrom)[i].path);

    if (result.searching) {
        const qsizetype found = result.shown.size();
        result.countText = found == 1 ? QStringLiteral("1 found")
                                      : QString::number(found) + QStringLiteral(" found");
    } else {
        const size_t count = shownCount;
        result.countText = result.libraryCount == 1
            ? QStringLiteral("1 item")
            : QString::number(result.libraryCount) + QStringLiteral(" items");
        // With a limit of 60 and 75 files, the count says "75 items" and the note says the newest
        // 60 are shown.
        if (int(count) < result.libraryCount)
            result.limitNote
                = QStringLiteral("Showing the newest %1. Search to find older ones.").arg(count);
    }

    // Files come newest first, so one day's files follow each other: its title is worked out
    // once, and the next files are only compared with the bounds of that day.
    if (previous && previous->day == result.day)
        result.dayBounds = previous->dayBounds;
    // An empty range to begin with, so the first file always looks up its day.
    qint64 dayStart = 1;
    qint64 dayEnd = 0;
    QString title;
    for (size_t i = 0; i < shownCount; ++i) {
        const CaptureStore::Item& item = (*shownFrom)[i];
        const qint64 at = item.modified.toMSecsSinceEpoch();
        // The end is exclusive: a file from exactly midnight belongs to the day that starts then.
        if (at < dayStart || at >= dayEnd) {
            const QDate day = item.modified.toLocalTime().date();
            auto bounds = result.dayBounds.constFind(day.toJulianDay());
            // The end is the start of the next day, not 24 hours later, so days made shorter or
            // longer by a clock change keep the right bounds.
            if (bounds == result.dayBounds.constEnd())
                bounds = result.dayBounds.insert(day.toJulianDay(),
                    {day.startOfDay().toMSecsSinceEpoch(),
                        day.addDays(1).startOfDay().toMSecsSinceEpoch(),
                        dayTitle(item.modified, now)});
            dayStart = bounds->start;
            dayEnd = bounds->end;
            title = bounds->title;
        }
        // Titles are compared, not days, so neighbouring days with the same title share one group.
        // The first file gives the group its date, which is the newest.
        if (result.groups.empty() || result.groups.back().title != title)
            result.groups.push_back({title, item.modified, {}});
        result.groups.back().files.append(item.path);
    }
    // Left unset for an empty library without a search, where the panel shows its own empty state.
    if (result.searching && result.shown.isEmpty())
        result.noMatchText = QStringLiteral("Nothing matches “") + result.query
            + QStringLiteral("”. Try a word from a comment, or a day such as yesterday.");
    return result;
}

int RecentListing::columns(double contentWidth, int maxColumns)
{
    // n tiles need 24 for the margins, n * 176 and n - 1 gaps of 10; adding one gap to the width
    // lets each tile count as 186. A width of 386 gives 372 / 186 = 2 columns, 385 gives 1.
    const int fit = int((contentWidth - 24 + 10) / (narrowestCell + 10));
    const int n = std::min(fit, maxColumns);
    return n < 2 ? 1 : n;
}

} // namespace ombrel
