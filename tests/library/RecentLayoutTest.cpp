// The Recent panel's rules that need no window: placement, tile sizes, columns, day titles and
// what a listing shows.
#include "library/CaptureStore.h"
#include "library/DayTitle.h"
#include "library/PanelPlacement.h"
#include "library/RecentListing.h"
#include "library/RecentTileSize.h"
#include "platform/Defaults.h"
#include "support/LibraryTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrel;

// GoogleTest finds this overload through argument-dependent lookup and prints rectangles with it
// when a comparison fails. It therefore has to stay in the same namespace as QRectF.
inline void PrintTo(const QRectF& r, std::ostream* out)
{
    *out << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

// The panel stands 12 from the anchor and is centred on it vertically, but keeps 20 from the
// area's top and bottom. In the first case the anchor ends at 160, so x is 172; its centre is at
// 400, so a height of 560 starts at 120. To the left of an anchor at 800, x is 800 - 12 - 232 =
// 556. Near the top, the highest allowed start is 780 - 560 = 220.
TEST(PanelPlacementTest, FrameBesideAnAnchor)
{
    const QRectF area(0, 0, 1000, 800); // y up: bottom 0, top 800
    // Sideways the panel is held to the area's bare edges, and the right edge wins when both can't
    // be kept. A width of 950 would start at 900 - 12 - 950 = -62 and is moved to 0; a width of
    // 1200 ends at 1000 and so starts at -200.
    const struct {
        const char* what;
        QRectF anchor;
        // The height is an upper limit: an area 500 high leaves 460 once 20 is taken off at each
        // end.
        double width, height;
        QRectF area;
        QRectF expected;
    } cases[] = {
        {"anchor left of centre: to its right, centred", {100, 300, 60, 200}, 232, 560, area,
            {172, 120, 232, 560}},
        {"centre exactly on the centre line counts as left", {470, 300, 60, 200}, 232, 560, area,
            {542, 120, 232, 560}},
        {"anchor right of centre: to its left", {800, 300, 60, 200}, 232, 560, area,
            {556, 120, 232, 560}},
        {"near the top: 20 below the area's top", {100, 700, 60, 100}, 232, 560, area,
            {172, 220, 232, 560}},
        {"near the bottom: 20 above the area's bottom", {100, 0, 60, 40}, 232, 560, area,
            {172, 20, 232, 560}},
        {"too wide for the room on its left: at the area's left edge", {900, 300, 60, 200}, 950,
            300, area, {0, 250, 950, 300}},
        {"wider than the area: right edge on the area's right edge", {900, 300, 60, 200}, 1200, 300,
            area, {-200, 250, 1200, 300}},
        {"default height in a short area is capped", {100, 100, 60, 100}, 232, 560,
            QRectF(0, 0, 1000, 500), {172, 20, 232, 460}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanelPlacement::frame(c.width, c.height, c.anchor, c.area), c.expected) << c.what;
}

// Above is tried first, then below, then beside. An anchor whose top is at 360 puts the panel at
// 372. With the top at 710 it would end at 922, past 800, so it goes below at 650 - 12 - 200 =
// 438. In the case with no room, above would end at 912 and below would start at -112, so the
// panel goes to x 172, centred on the anchor.
TEST(PanelPlacementTest, DockedFrameAboveBelowOrBeside)
{
    const QRectF area(0, 0, 1000, 800);
    // Above or below, x follows the area's edge on the anchor's side, not the anchor itself: 12 on
    // the left, or 1000 - 12 - 300 = 688 on the right. In the narrow area the width is cut to 500
    // - 24 = 476.
    const struct {
        const char* what;
        QRectF anchor;
        QSizeF size;
        QRectF area;
        QRectF expected;
    } cases[] = {
        {"room above and below: above", {100, 300, 60, 60}, {300, 200}, area, {12, 372, 300, 200}},
        {"anchor right of centre hugs the right edge", {800, 300, 60, 60}, {300, 200}, area,
            {688, 372, 300, 200}},
        {"room only below: below", {100, 650, 60, 60}, {300, 200}, area, {12, 438, 300, 200}},
        {"room on neither side: beside, with the reduced size", {100, 300, 60, 200}, {300, 400},
            area, {172, 200, 300, 400}},
        {"narrow area: the width is the area less both margins", {100, 100, 60, 60}, {900, 200},
            QRectF(0, 0, 500, 800), {12, 172, 476, 200}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanelPlacement::dockedFrame(c.size, c.anchor, c.area), c.expected) << c.what;
}

TEST(RecentTileSizeTest, TableAndStoredChoice)
{
    // The stored choice is shared by the whole process, so it is removed first; otherwise
    // current() could return an earlier value instead of the default.
    Defaults::standard().remove(RecentTileSize::key);
    const RecentTileSize fresh = RecentTileSize::current();
    EXPECT_EQ(fresh, RecentTileSize::small);
    EXPECT_EQ(fresh.width(), 232);
    EXPECT_EQ(fresh.height(), 560);
    EXPECT_EQ(fresh.columns(), 1);
    EXPECT_EQ(fresh.thumbnailHeight(), 112);
    // Thumbnail height does not simply grow with the tile size, so don't derive one from the
    // other.
    EXPECT_GT(RecentTileSize(RecentTileSize::large).thumbnailHeight(),
        RecentTileSize(RecentTileSize::huge).thumbnailHeight());
    EXPECT_EQ(RecentTileSize(RecentTileSize::huge).name(), "Extra large");

    // Values past either end of the range and text that is no number all fall back to small.
    for (const QVariant& stored : {QVariant(7), QVariant(-1), QVariant("big")}) {
        Defaults::standard().set(RecentTileSize::key, stored);
        EXPECT_EQ(RecentTileSize::current(), RecentTileSize::small)
            << stored.toString().toStdString();
    }
    RecentTileSize::setCurrent(RecentTileSize::huge);
    // The fallback of -9 matches no valid size, so a missing key can't pass for a stored 3.
    EXPECT_EQ(Defaults::standard().intValue(RecentTileSize::key, -9), 3);
    EXPECT_EQ(RecentTileSize::current(), RecentTileSize::huge);
    EXPECT_FALSE(RecentTileSize::fromRawValue(4));
}

// The boundary for three columns is 572; at 571 there are two. The second argument caps the
// result, so 840 gives three columns or one depending on it, while a width of 100 still gives one.
TEST(RecentListingTest, ColumnsFitTheWidthButNeverFallBelowOne)
{
    const struct {
        double width;
        int max, expected;
    } cases[] = {{840, 3, 3}, {560, 3, 2}, {572, 3, 3}, {571, 3, 2}, {300, 3, 1}, {100, 3, 1},
        {840, 1, 1}, {420, 2, 2}, {385, 2, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(RecentListing::columns(c.width, c.max), c.expected) << c.width;
}

TEST(RecentListingTest, DayTitles)
{
    // Titles go by calendar day, not by elapsed hours. Weekday names reach back six days, to
    // Thursday the 5th; seven days back would be Wednesday again, the same as today, so the 4th
    // gets a date instead. The year is added when it differs from the current one.
    const QDateTime now(QDate(2026, 3, 11), QTime(15, 0)); // Wednesday
    const struct {
        QDateTime date;
        const char* expected;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 11), QTime(0, 1)), "Today"},
        {QDateTime(QDate(2026, 3, 10), QTime(23, 59)), "Yesterday"},
        {QDateTime(QDate(2026, 3, 8), QTime(9, 0)), "Sunday"},
        {QDateTime(QDate(2026, 3, 5), QTime(9, 0)), "Thursday"},
        {QDateTime(QDate(2026, 3, 4), QTime(9, 0)), "Wed 4 Mar"},
        {QDateTime(QDate(2025, 12, 30), QTime(9, 0)), "Tue 30 Dec 2025"},
        {QDateTime(QDate(2026, 3, 12), QTime(9, 0)), "Thu 12 Mar"}, // after today
        {CaptureStore::distantPast(), "Mon 1 Jan 0001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dayTitle(c.date, now), c.expected) << c.expected;
    // The day is unpadded in the long form but padded in the numeric one, so both "5 March" and
    // "05/03" occur in the text.
    EXPECT_EQ(searchableDate(QDateTime(QDate(2026, 3, 5), QTime(14, 7))),
        "Thursday 5 March 2026 Mar 05/03/2026");
}

namespace {

// Builds a list ordered newest first, in which item i is i steps older than the first. The paths
// are made up, so a listing built from them can rely only on the names and dates.
std::vector<CaptureStore::Item> library(int count, const QDateTime& newest, qint64 stepSeconds)
{
    std::vector<CaptureStore::Item> items;
    for (int i = 0; i < count; ++i)
        items.push_back({QString("/lib/day/%1.png").arg(i), newest.addSecs(-stepSeconds * i)});
    return items;
}

} // namespace

TEST(RecentListingTest, WithoutSearchAtMostSixtyAreShownWithANote)
{
    const QDateTime now = QDateTime::currentDateTime();
    // A query of spaces counts as no search, so the limit applies. The count still covers the
    // whole library: 61 items, of which 60 are shown.
    const RecentListing many = RecentListing::make(library(61, now, 1), "  ", now);
    EXPECT_FALSE(many.searching);
    EXPECT_EQ(many.shown.size(), 60);
    EXPECT_EQ(many.countText, "61 items");
    EXPECT_EQ(many.limitNote, "Showing the newest 60. Search to find older ones.");

    // Exactly sixty leaves nothing out, so there must be no note.
    const RecentListing sixty = RecentListing::make(library(60, now, 1), {}, now);
    EXPECT_EQ(sixty.shown.size(), 60);
    EXPECT_FALSE(sixty.limitNote);

    const RecentListing one = RecentListing::make(library(1, now, 1), {}, now);
    EXPECT_EQ(one.countText, "1 item");
    const RecentListing none = RecentListing::make({}, {}, now);
    EXPECT_EQ(none.countText, "0 items");
    EXPECT_FALSE(none.libraryHasFiles());
    EXPECT_TRUE(none.groups.empty());
    EXPECT_FALSE(none.noMatchText);
}

TEST(RecentListingTest, GroupsRunsOfOneDayUnderItsTitle)
{
    const QDateTime now(QDate(2026, 3, 11), QTime(15, 0));
    const std::vector<CaptureStore::Item> items {
        {"/l/a.png", now.addSecs(-60)},
        {"/l/b.png", now.addSecs(-120)},
        {"/l/c.png", now.addDays(-1)},
        {"/l/d.png", now.addDays(-3)},
        {"/l/e.png", now.addDays(-8)},
        {"/l/f.png", CaptureStore::distantPast()},
    };
    // Six items make five groups, because a.png and b.png share 11 March and the others fall on
    // days of their own.
    const RecentListing listing = RecentListing::make(items, {}, now);
    ASSERT_EQ(listing.groups.size(), 5u);
    EXPECT_EQ(listing.groups[0].title, "Today");
    EXPECT_EQ(listing.groups[0].files, (QStringList {"/l/a.png", "/l/b.png"}));
    // The group's date is that of its first file, time included, not the start of the day.
    EXPECT_EQ(listing.groups[0].date, now.addSecs(-60));
    EXPECT_EQ(listing.groups[1].title, "Yesterday");
    // Inside a sentence "Today" and "Yesterday" lose their capital, while weekday names keep
    // theirs.
    EXPECT_EQ(listing.groups[1].trashDescription(), "everything from yesterday");
    EXPECT_EQ(listing.groups[2].title, "Sunday");
    EXPECT_EQ(listing.groups[2].trashDescription(), "everything from Sunday");
    EXPECT_EQ(listing.groups[3].title, "Tue 3 Mar");
    EXPECT_EQ(listing.groups[4].title, "Mon 1 Jan 0001");
    EXPECT_EQ(listing.groups[0].trashDescription(), "everything from today");
}

TEST(RecentListingTest, SearchCountsWhatItFoundAndQuotesTheTrimmedQuery)
{
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<CaptureStore::Item> items {
        {"/l/Ombrel Capture Video_1_V1.mp4", now}, {"/l/b.png", now}};
    const RecentListing video = RecentListing::make(items, " video ", now);
    EXPECT_TRUE(video.searching);
    EXPECT_EQ(video.query, "video");
    EXPECT_EQ(video.countText, "1 found");
    EXPECT_EQ(video.shown, QStringList {"/l/Ombrel Capture Video_1_V1.mp4"});

    const RecentListing nothing = RecentListing::make(items, "  zebra  ", now);
    EXPECT_EQ(nothing.countText, "0 found");
    EXPECT_EQ(nothing.noMatchText,
        "Nothing matches “zebra”. Try a word from a comment, or a day such as yesterday.");
    // Finding nothing is kept apart from having nothing: the library still counts as having files,
    // which an empty one does not.
    EXPECT_TRUE(nothing.libraryHasFiles());
    EXPECT_FALSE(nothing.limitNote);
}

// Passing the previous listing must never change the result, so each step is made both with it and
// without it, and the two are compared.
TEST(RecentListingTest, NarrowingASearchFindsWhatASearchFromScratchFinds)
{
    QTemporaryDir dir;
    CaptureStore::setFolder(dir.path());
    const QDateTime now = QDateTime::currentDateTime();
    const char* names[] = {"total 7 order.png", "total 70.png", "tote bag.png", "order 700.png",
        "7 totals.png", "other.png"};
    // Files are dated one minute apart, so the order of the listing is fixed by time.
    int age = 0;
    for (const char* name : names)
        test::writeLibraryFile(dir.path() + "/day/" + name, now.addSecs(-60 * ++age));
    const std::vector<CaptureStore::Item> library = CaptureStore::listing();

    // The order of these texts matters. "total 7" to "total 70" narrows, but the step back widens,
    // so files dropped by the longer text have to be considered again. "total" to "tot 7" shortens
    // one word while adding another, and the blank text ends the search before "7" begins a new
    // one.
    const char* typed[] = {"t", "to", "tot", "tota", "total", "total 7", "total 70", "total 7",
        "total", "tot 7", "order 7", "order", "  ", "7", "70", "totals 7"};
    RecentListing previous = RecentListing::make(library, {}, now);
    for (const char* text : typed) {
        const RecentListing narrowed = RecentListing::make(library, text, now, &previous);
        const RecentListing scratch = RecentListing::make(library, text, now);
        EXPECT_EQ(narrowed.shown, scratch.shown) << "after typing: " << text;
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same
        // count.
        ASSERT_EQ(narrowed.groups.size(), scratch.groups.size()) << text;
        for (size_t i = 0; i < scratch.groups.size(); ++i) {
            EXPECT_EQ(narrowed.groups[i].title, scratch.groups[i].title) << text;
            EXPECT_EQ(narrowed.groups[i].files, scratch.groups[i].files) << text;
        }
        // The next step builds on the narrowed listing, not the one from scratch, so a file lost
        // here would show up as a difference later.
        previous = narrowed;
    }
    // The folder is set for the whole class, not for this test, and the temporary directory is
    // deleted when the test returns.
    CaptureStore::setFolder({});
}

// A listing made from the one before keeps its days' titles only while the day is the same:
// after midnight, today's files are yesterday's.
TEST(RecentListingTest, DayTitlesMadeFromThePreviousListingFollowTheDay)
{
    // Adding 120 seconds gives 00:01 on the 17th, so a.png, dated 23:58 on the 16th, moves from
    // today to yesterday. b.png is from Monday the 14th, two days back before midnight and three
    // after, so it keeps a weekday title.
    const QDateTime now(QDate(2026, 12, 16), QTime(23, 59));
    const std::vector<CaptureStore::Item> items {
        {"/l/a.png", now.addSecs(-60)}, {"/l/b.png", now.addDays(-2)}};
    const RecentListing before = RecentListing::make(items, {}, now);
    const RecentListing after = RecentListing::make(items, {}, now.addSecs(120), &before);
    ASSERT_EQ(before.groups.size(), 2u);
    ASSERT_EQ(after.groups.size(), 2u);
    EXPECT_EQ(before.groups[0].title, "Today");
    EXPECT_EQ(after.groups[0].title, "Yesterday");
    EXPECT_EQ(after.groups[1].title, "Monday");
    // At 00:02 the day is the same as in the listing passed in, so this covers the case where
    // titles can be kept.
    const RecentListing again = RecentListing::make(items, {}, now.addSecs(180), &after);
    EXPECT_EQ(again.groups[0].title, "Yesterday");
}
