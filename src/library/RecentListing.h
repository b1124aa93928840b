#pragma once

#include "library/CaptureStore.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ombrel {

// What the Recent panel shows for a library and a search text, worked out without any view:
// the files shown, their day groups, the count line and the notes under the list.
struct RecentListing {
    struct Group {
        QString title;
        QDateTime date; // of the group's newest file
        QStringList files;
        // The words a day header's trash question uses: "everything from yesterday",
        // "everything from Monday".
        QString trashDescription() const;
    };

    QString query; // trimmed
    QStringList words; // lower-cased, as the search splits them
    QDate day; // now's day when it was made
    std::vector<CaptureStore::Item> found; // what a search found, with dates
    bool searching = false;
    int libraryCount = 0;
    QStringList shown;
    std::vector<Group> groups;
    QString countText;
    // "Showing the newest 60. Search to find older ones." when files are held back.
    std::optional<QString> limitNote;
    // The text shown when a search finds nothing.
    std::optional<QString> noMatchText;
    // The bounds and group title of each day shown, as of `day`: working them out has the C
    // library read the time zone file several times, and a listing made from the one before
    // on the same day takes them from it.
    struct DayBounds {
        qint64 start = 0;
        qint64 end = 0;
        QString title;
    };
    QHash<qint64, DayBounds> dayBounds; // by the day's Julian day number
    // Clean Up and Share All work on the whole library, whatever the search shows.
    bool libraryHasFiles() const { return libraryCount > 0; }

    // With `previous` made from the same library the same day, a search that only narrows
    // the previous one (each of its words lies inside a word of the new query) looks only at
    // what the previous one found. With `previous`, marks files are taken as they were when
    // first looked at in the search index's current round.
    static RecentListing make(const std::vector<CaptureStore::Item>& library,
        const QString& searchText, const QDateTime& now, const RecentListing* previous = nullptr);

    // How many tile columns fit a panel of this content width, at most `maxColumns`, at least 1.
    static int columns(double contentWidth, int maxColumns);
    static constexpr double narrowestCell = 176;
};

} // namespace ombrel
