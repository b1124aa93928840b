/*
 * Checks how values stored in a shared suite become reserved strips, and how those strips become
 * free areas and window frames. The arithmetic runs in stages: taken widths are read from the
 * suite, free subtracts them from a screen's visible frame, and clamp, fit and startFrame place
 * rects against a screen or an area. Tests of the bare arithmetic pass values, areas and strips
 * straight in. Tests that go through screen numbers first build a test::RoomScope with screens and
 * running apps, then write any keys through it. Rects are in screen space, with y growing upwards,
 * except where a Qt rect is named.
 */
#include "room/OMRoom.h"

#include "room/OmbrelSpace.h"
#include "support/RoomTestSupport.h"

#include <QJsonDocument>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ombrel;

namespace {

using Values = QVariantMap;

// An omitted open leaves the key out altogether, which is a different case from storing false: a
// column without the key counts as open, one with false as closed. Both values are QVariant so
// that text, lists and NaN can be stored as they are.
QVariantMap column(const QVariant& width, std::optional<QVariant> open = std::nullopt)
{
    QVariantMap entry {{QStringLiteral("width"), width}};
    if (open)
        entry.insert(QStringLiteral("open"), *open);
    return entry;
}

// Without a screen the entry has no "screen" key and counts on whichever screen is asked about.
// The edge is a QVariant too, so a case can store a number there.
QVariantMap strip(const QVariant& width, const QVariant& edge, std::optional<QVariant> screen = {})
{
    QVariantMap entry {{QStringLiteral("width"), width}, {QStringLiteral("edge"), edge}};
    if (screen)
        entry.insert(QStringLiteral("screen"), *screen);
    return entry;
}

// The companion with its bar 60 wide and a 300-point column, and "notes" running too.
Values barWith(const QVariant& columnValue, const QVariant& on = true)
{
    // The value for "bar.on" is a parameter because its type matters: true switches the bar on,
    // while the text "true" counts as off.
    Values values {{QStringLiteral("bar.on"), on}, {QStringLiteral("bar.width"), 60}};
    // An invalid QVariant, as in barWith({}), stands for a suite that has no "bar.column" key at
    // all.
    if (columnValue.isValid())
        values.insert(QStringLiteral("bar.column"), columnValue);
    return values;
}

// Takes the short name, the part after "space." in a strip's key. "mail" is left out on purpose,
// so a strip it stored is ignored. "capture" is in, so its strip is ignored only because it is the
// asking app's own.
bool familyRunning(const QString& name)
{
    return name == QLatin1String("bar") || name == QLatin1String("notes")
        || name == QLatin1String("capture");
}

// Neither value can be caught by a test for sign alone: NaN compares false with everything, and
// infinity is positive. A reader has to reject both explicitly or by an upper limit.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinite = std::numeric_limits<double>::infinity();

} // namespace

// Every key read with its tolerances: what each form of value reserves, on the first screen
// (the bar's) unless the case says otherwise.
TEST(OMRoom, TakenWidthsFollowTheSuitesTolerances)
{
    // The defaults describe the bar's screen with no known ID. With no ID, a strip meant for a
    // particular screen still counts; with an ID, the entry's screen has to match it, and the
    // number 2 matches the text "2".
    struct Case {
        const char* what;
        Values values;
        OMRoom::Taken taken;
        bool isBarScreen = true;
        std::optional<QString> screenID = std::nullopt;
    };
    // Used both as raw bytes and decoded to text, since a column may be stored in either form.
    const QByteArray columnJson = R"({"width":300})";
    // Taken is {left, right}. The bar and its open column add up on the right: 60 + 300 = 360, and
    // a closed or unreadable column leaves 60. While the bar is on, its "space.bar" strip is
    // skipped, so 60 is expected and not 60 + 80 = 140. A strip's width must be below 2000: 1999.5
    // counts, 2000 reserves nothing at all instead of being cut down.
    const Case cases[] = {
        {"empty suite", {}, {0, 0}},
        {"bar and open column", barWith(column(300, QStringLiteral("true"))), {0, 360}},
        {"the same on a second screen", barWith(column(300, QStringLiteral("true"))), {0, 0},
            false},
        {"no column", barWith({}), {0, 60}},
        {"column closed", barWith(column(300, false)), {0, 60}},
        {"column open as 1", barWith(column(300, 1)), {0, 360}},
        {"column open as text 1", barWith(column(300, QStringLiteral("1"))), {0, 360}},
        {"column open as other text", barWith(column(300, QStringLiteral("yes"))), {0, 60}},
        {"column open as TRUE", barWith(column(300, QStringLiteral("TRUE"))), {0, 60}},
        {"column open as a list", barWith(column(300, QVariantList {1})), {0, 60}},
        {"column as JSON text without open", barWith(QString::fromUtf8(columnJson)), {0, 360}},
        {"column as JSON data", barWith(columnJson), {0, 360}},
        {"column as JSON array text", barWith(QStringLiteral("[300]")), {0, 60}},
        {"column as broken JSON", barWith(QStringLiteral("{\"width\":")), {0, 60}},
        {"column width 0", barWith(column(0)), {0, 60}},
        {"column width as words", barWith(column(QStringLiteral("wide"))), {0, 60}},
        {"bar.on as text counts as off", barWith(column(300, true), QStringLiteral("true")),
            {0, 0}},
        {"bar.on zero", barWith(column(300, true), 0), {0, 0}},
        {"bar.width negative", {{"bar.on", true}, {"bar.width", -60}, {"bar.column", column(300)}},
            {0, 0}},
        {"bar.width NaN", {{"bar.on", true}, {"bar.width", notANumber}}, {0, 0}},
        {"bar.width as text", {{"bar.on", true}, {"bar.width", QStringLiteral("60.5")}}, {0, 60.5}},
        {"bar off: its own strip counts",
            {{"bar.on", QStringLiteral("true")}, {"bar.width", 60},
                {"space.bar", strip(80, QStringLiteral("right"))}},
            {0, 80}},
        {"bar's strip only on the first screen",
            {{"space.bar", strip(80, QStringLiteral("right"))}}, {0, 0}, false},
        {"bar's strip skipped while its column counts",
            {{"bar.on", true}, {"bar.width", 60},
                {"space.bar", strip(80, QStringLiteral("right"))}},
            {0, 60}},
        {"strip 2000 wide", {{"space.notes", strip(2000, QStringLiteral("left"))}}, {0, 0}},
        {"strip 1999.5 wide", {{"space.notes", strip(1999.5, QStringLiteral("left"))}},
            {1999.5, 0}},
        {"width as text", {{"space.notes", strip(QStringLiteral("250"), QStringLiteral("right"))}},
            {0, 250}},
        {"width as text with a space",
            {{"space.notes", strip(QStringLiteral(" 250"), QStringLiteral("right"))}}, {0, 0}},
        {"width as text NaN",
            {{"space.notes", strip(QStringLiteral("nan"), QStringLiteral("left"))}}, {0, 0}},
        {"width infinite", {{"space.notes", strip(infinite, QStringLiteral("left"))}}, {0, 0}},
        {"width NaN", {{"space.notes", strip(notANumber, QStringLiteral("left"))}}, {0, 0}},
        {"width negative", {{"space.notes", strip(-250, QStringLiteral("left"))}}, {0, 0}},
        {"width a Boolean", {{"space.notes", strip(true, QStringLiteral("left"))}}, {1, 0}},
        {"edge Right", {{"space.notes", strip(250, QStringLiteral("Right"))}}, {0, 0}},
        {"edge missing", {{"space.notes", QVariantMap {{"width", 250}}}}, {0, 0}},
        {"edge a number", {{"space.notes", strip(250, 1)}}, {0, 0}},
        {"entry a list", {{"space.notes", QVariantList {250, QStringLiteral("left")}}}, {0, 0}},
        {"entry as JSON text",
            {{"space.notes", QStringLiteral(R"({"width": 250, "edge": "left"})")}}, {250, 0}},
        {"app not running", {{"space.mail", strip(250, QStringLiteral("left"))}}, {0, 0}},
        {"own strip", {{"space.capture", strip(250, QStringLiteral("left"))}}, {0, 0}},
        {"strips add up",
            {{"space.notes", strip(100, QStringLiteral("left"))},
                {"space.bar", strip(150, QStringLiteral("left"))}},
            {250, 0}},
        {"strip for screen 2 on screen 2", {{"space.notes", strip(250, QStringLiteral("left"), 2)}},
            {250, 0}, false, QStringLiteral("2")},
        {"strip for screen 2 on screen 1",
            {{"space.notes", strip(250, QStringLiteral("left"), QStringLiteral("2"))}}, {0, 0},
            true, QStringLiteral("1")},
        {"strip for a screen, screen without number",
            {{"space.notes", strip(250, QStringLiteral("left"), 2)}}, {250, 0}},
        {"strip for screen as a list",
            {{"space.notes", strip(250, QStringLiteral("left"), QVariantList {2})}}, {0, 0}, true,
            QStringLiteral("2")},
    };
    for (const Case& c : cases) {
        // The asking app is "capture", so "space.capture" is left out of each result. Passing the
        // running check in as a function keeps the table independent of real processes.
        EXPECT_EQ(OMRoom::taken(c.values, QStringLiteral("capture"), c.screenID, c.isBarScreen,
                      familyRunning),
            c.taken)
            << c.what;
    }
    // Nobody running: the companion's keys count for nothing.
    EXPECT_EQ(OMRoom::taken(barWith(column(300)), std::nullopt, std::nullopt, true,
                  [](const QString&) { return false; }),
        OMRoom::Taken {});
}

// The readers take the same loose forms as the room: JSON text is accepted, and a missing open key
// means open. A negative width makes the column not open, whatever else is stored.
TEST(OMRoom, ColumnReadersAgreeWithTheRoom)
{
    EXPECT_TRUE(OMRoom::columnOpen(barWith(QStringLiteral(R"({"width":300})"))));
    EXPECT_FALSE(OMRoom::columnOpen(barWith(column(-1))));
    EXPECT_FALSE(OMRoom::columnOpen({}));
    EXPECT_EQ(OMRoom::columnWidth(barWith(column(QStringLiteral("300.5")))), 300.5);
    // A width of 0 is no usable width, so the reader falls back to 420, the same as for an empty
    // suite. The room's own sum adds nothing for such a column.
    EXPECT_EQ(OMRoom::columnWidth(barWith(column(0))), 420);
    EXPECT_EQ(OMRoom::columnWidth({}), 420);
}

// The two strips together may take half the visible width. The left one is served first and the
// right one gets what remains of that half, so at least half the width stays free.
TEST(OMRoom, FreePartCapsBothStripsAtHalfTheWidthLeftFirst)
{
    struct Case {
        QRectF visible;
        OMRoom::Taken taken;
        QRectF free;
    };
    // For width 1000 and strips {300, 600}, half is 500: the left takes 300, the right is cut to
    // 500 - 300 = 200, and 500 stays free from x = 300. With {600, 600} the left uses up the whole
    // half and the right gets 0. Negative widths count as 0, so the area never grows past the
    // screen.
    const Case cases[] = {
        {{0, 0, 1440, 900}, {0, 0}, {0, 0, 1440, 900}},
        {{0, 0, 1440, 900}, {2000, 0}, {720, 0, 720, 900}},
        {{0, 0, 1000, 700}, {300, 600}, {300, 0, 500, 700}},
        {{100, 40, 1000, 700}, {0, 1e300}, {100, 40, 500, 700}},
        {{0, 0, 1000, 700}, {600, 600}, {500, 0, 500, 700}},
        {{0, 0, 1000, 700}, {-50, -50}, {0, 0, 1000, 700}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OMRoom::free(c.visible, c.taken), c.free) << c.taken.left << " " << c.taken.right;
}

namespace {

// Two screens of different heights side by side, in Qt's space: the first 1440 x 900 with a
// 24-point panel at its top, the second 1280 x 1024 to its right, its top 124 points higher.
// In screen space (y up from the first screen's bottom): the first's visible frame is
// (0, 0, 1440, 876) and the second's (1440, 0, 1280, 1024).
std::vector<ScreenSpace::Screen> twoScreens()
{
    // The first entry is the main screen, and screen space is measured from its bottom edge. Both
    // bottoms lie at Qt y = 900 (the second's is -124 + 1024), so both visible frames start at y =
    // 0.
    return {{QStringLiteral("DP-1"), QRect(0, 0, 1440, 900), QRect(0, 24, 1440, 876)},
        {QStringLiteral("HDMI-1"), QRect(1440, -124, 1280, 1024), QRect(1440, -124, 1280, 1024)}};
}

} // namespace

TEST(OMRoom, FreeAreaOfEachScreenOfTwo)
{
    test::RoomScope room(
        twoScreens(), {"com.ombrel.bar", "com.ombrel.notes", "com.ombrel.capture"});
    EXPECT_EQ(OMRoom::free(0), QRectF(0, 0, 1440, 876));
    EXPECT_EQ(OMRoom::free(1), QRectF(1440, 0, 1280, 1024));
    EXPECT_EQ(OMRoom::free(std::nullopt), OMRoom::free(0)); // the main screen
    // A number with no screen falls back to the main screen. screenID does not do this: it returns
    // nothing for such a number, as checked at the end.
    EXPECT_EQ(OMRoom::free(7), OMRoom::free(0));

    room.set("bar.on", true);
    room.set("bar.width", 60);
    room.set("bar.column", column(300));
    room.set("space.notes", strip(200, QStringLiteral("left"), QStringLiteral("HDMI-1")));
    // This entry names no screen, so it counts on both screens for anyone but "capture". The notes
    // entry above it counts on HDMI-1 alone.
    room.set("space.capture", strip(500, QStringLiteral("left")));
    struct Case {
        int screen;
        std::optional<QString> own;
        QRectF free;
    };
    // On the first screen 1440 - 60 - 300 = 1080. With no own app, capture's 500 comes first and
    // the bar's 360 is cut to 720 - 500 = 220, leaving 720. On the second screen 200 + 500 = 700
    // is cut to 640, so the area starts at 1440 + 640 = 2080.
    const Case cases[] = {
        {0, QStringLiteral("capture"), {0, 0, 1080, 876}}, // the bar and its column
        {1, QStringLiteral("capture"), {1640, 0, 1080, 1024}}, // the notes strip only there
        // Our own strip counts for others; the bar's side is then capped at what is left of
        // half the width, and on the second screen the left side at half of it.
        {0, std::nullopt, {500, 0, 720, 876}},
        {1, std::nullopt, {2080, 0, 640, 1024}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OMRoom::free(c.screen, c.own), c.free) << c.screen;
    // OmbrelSpace gives the same area as asking with "capture" as the own app: that strip is left
    // out, the notes strip is not.
    EXPECT_EQ(OmbrelSpace::free(1), QRectF(1640, 0, 1080, 1024));
    // The same area as for screen 0 above, with y turned over for Qt: its top at 876 in screen
    // space is 900 - 876 = 24 from the top of the screen.
    EXPECT_EQ(OmbrelSpace::freeQt(), QRect(0, 24, 1080, 876));

    // Another suite given, or none at all.
    OMRoom::shared = [] { return nullptr; };
    // Without a suite nothing is reserved, so the whole visible frame is free. A suite passed in
    // explicitly is still read, as the next check shows.
    EXPECT_EQ(OMRoom::free(0), QRectF(0, 0, 1440, 876));
    EXPECT_EQ(OMRoom::free(0, std::nullopt, &test::RoomScope::suite()), QRectF(500, 0, 720, 876));
    EXPECT_EQ(OMRoom::screenID(1), QStringLiteral("HDMI-1"));
    EXPECT_EQ(OMRoom::screenID(5), std::nullopt);
}

TEST(OMRoom, NoScreensGiveAnEmptyRoom)
{
    test::RoomScope room(std::vector<ScreenSpace::Screen> {});
    // The room must come out empty rather than fall back to a main screen, because there is none.
    EXPECT_TRUE(OMRoom::free(std::nullopt).isEmpty());
    // Nothing to measure, nothing to move.
    EXPECT_EQ(OMRoom::clamp(QRectF(5, 5, 10, 10), std::nullopt), QRectF(5, 5, 10, 10));
}

TEST(OMRoom, ClampKeepsTheSizeWithAMarginAndTheUpperBoundWins)
{
    // One 1400 x 900 screen; "notes" keeps 700 points at the left, so the free area is
    // (700, 0, 700, 900).
    test::RoomScope room(std::vector<ScreenSpace::Screen> {{QStringLiteral("one"),
                             QRect(0, 0, 1400, 900), QRect(0, 0, 1400, 900)}},
        {"com.ombrel.notes"});
    // 700 is exactly half of 1400, so the cap does not cut the strip.
    room.strip(QStringLiteral("notes"), 700, QStringLiteral("left"));
    struct Case {
        QRectF rect, placed;
    };
    // The margin is 8 points: the left limit is 700 + 8 = 708, and the right one for a 300-wide
    // rect is 1400 - 300 - 8 = 1092. A 900-wide rect has its right limit at 1400 - 900 - 8 = 492,
    // below the left limit of 708. The upper bound then wins, and the rect reaches into the strip
    // instead of leaving the screen. The tall one ends at y = 900 - 1000 - 8 = -108 for the same
    // reason.
    const Case cases[] = {
        {{800, 100, 300, 200}, {800, 100, 300, 200}}, // inside
        {{100, 100, 300, 200}, {708, 100, 300, 200}}, // out of the strip
        {{1300, 850, 300, 200}, {1092, 692, 300, 200}}, // off the top right
        {{800, 100, 900, 200}, {1400 - 908, 100, 900, 200}}, // wider: 8 from the right edge
        {{800, 100, 300, 1000}, {800, 900 - 1008, 300, 1000}}, // taller than the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(OMRoom::clamp(c.rect, 0), c.placed) << c.rect.x() << " " << c.rect.width();
}

// Values written by other programs may be anything: none of them puts a rect that fits the
// screen off it, nor leaves a strip wider than half the screen.
TEST(OMRoom, HostileSuitesNeverPutARectOffScreen)
{
    test::RoomScope room(twoScreens(), {"com.ombrel.bar", "com.ombrel.notes"});
    // Covers non-numbers, values that overflow when added, text that doesn't parse as a finite
    // number, wrong types, bytes that are not JSON and a width just under the 2000 limit.
    const QVariant hostile[] = {notANumber, infinite, -infinite, -1e308, 1e308, 1999.9, -0.0,
        QStringLiteral("1e400"), QStringLiteral("-300"), QStringLiteral("NaN"), QVariantList {},
        QVariantMap {{"width", 1e308}}, QByteArray("\xff\xfe"), true};
    for (const QVariant& value : hostile) {
        test::RoomScope::suite().clear();
        room.set("bar.on", true);
        room.set("bar.width", value);
        room.set("bar.column", column(value, value));
        room.strip(QStringLiteral("notes"), value.toDouble(), QStringLiteral("left"));
        room.set("space.bar", strip(value, QStringLiteral("right")));
        for (int screen : {0, 1}) {
            const QRectF visible = ScreenSpace::current().visibleFrame(screen);
            const QRectF area = OMRoom::free(screen);
            EXPECT_TRUE(visible.contains(area)) << value.toString().toStdString();
            // The small allowance is for rounding in the subtraction, not for a wider strip.
            EXPECT_GE(area.width(), visible.width() / 2 - 1e-6);
            // Each rect, with 8 points on both sides, fits the smaller measure of the two screens:
            // 1200 + 16 is below 1280. The check is against the visible frame and not the free
            // area, which may be only 640 wide and so too narrow for them.
            for (const QRectF& rect : {QRectF(-5000, 300, 900, 400), QRectF(9000, -50, 1200, 300),
                     QRectF(visible.center(), QSizeF(1000, 500))}) {
                EXPECT_TRUE(visible.contains(OMRoom::clamp(rect, screen)))
                    << value.toString().toStdString() << " on screen " << screen;
            }
        }
    }
}

// fit moves a rect back first of all, and shrinks it only when it is larger than the area. Unlike
// clamp it keeps no margin.
TEST(OMRoom, FitKeepsWhatFitsAndShrinksNoFurtherThanTheMinimum)
{
    const QRectF area(100, 50, 700, 600);
    struct Case {
        const char* what;
        QRectF rect;
        QSizeF minSize;
        QRectF fitted;
    };
    // The area spans x 100 to 800 and y 50 to 650. Sticking out by 0.4 is tolerated, by 0.6 is
    // not. A width of 900 shrinks to the area's 700, but with a minimum of 800 it stops there; the
    // rect then starts at the left edge, 100, and runs past the right one to 900.
    const Case cases[] = {
        {"inside", {200, 100, 300, 200}, {}, {200, 100, 300, 200}},
        {"out by 0.4 point", {99.6, 50, 300, 200}, {}, {99.6, 50, 300, 200}},
        {"out by 0.6 point", {99.4, 50, 300, 200}, {}, {100, 50, 300, 200}},
        {"out at the right", {700, 100, 300, 200}, {}, {500, 100, 300, 200}},
        {"out at the top", {200, 600, 300, 200}, {}, {200, 450, 300, 200}},
        {"wider, min 600", {0, 100, 900, 200}, {600, 0}, {100, 100, 700, 200}},
        {"wider, min 800", {300, 100, 900, 200}, {800, 0}, {100, 100, 800, 200}},
        {"taller, min 0", {200, 0, 300, 900}, {}, {200, 50, 300, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OMRoom::fit(c.rect, area, c.minSize), c.fitted) << c.what;
}

TEST(OMRoom, StartFrameCentresOrFitsTheSavedFrame)
{
    // The odd size is deliberate: centring 400 x 300 gives the half-point origin (300.5, 200.5).
    // The expected frame is widened to whole points, from 300 to 701 and from 200 to 501, hence
    // 401 x 301.
    const QRectF area(0, 0, 1001, 701);
    EXPECT_EQ(OMRoom::startFrame(std::nullopt, {400, 300}, area), QRectF(300, 200, 401, 301));
    // A saved frame wholly outside the area is dropped for the centred default, not pulled back
    // in.
    EXPECT_EQ(OMRoom::startFrame(QRectF(5000, 5000, 300, 200), {400, 300}, area),
        QRectF(300, 200, 401, 301));
    // An empty saved frame is treated like none.
    EXPECT_EQ(
        OMRoom::startFrame(QRectF(0, 0, 0, 200), {400, 300}, area), QRectF(300, 200, 401, 301));
    // A saved frame partly inside keeps its size and is moved: 1001 - 300 = 701. Its y of 10
    // stays.
    EXPECT_EQ(
        OMRoom::startFrame(QRectF(900, 10, 300, 200), {400, 300}, area), QRectF(701, 10, 300, 200));
    // The default size is fitted too: 2000 is cut to the minimum of 1200, which is still wider
    // than the area, so the frame starts at its left edge.
    EXPECT_EQ(
        OMRoom::startFrame(std::nullopt, {2000, 300}, area, {1200, 0}), QRectF(0, 200, 1200, 301));
}

TEST(OMRoom, CloseEnoughMeansUnderOnePointEach)
{
    const QRectF base(10, 20, 300, 200);
    // Shifts the origin by 0.9 one way and 0.9 the other with the size unchanged, so differences
    // of either sign are tolerated.
    EXPECT_TRUE(OMRoom::closeEnough(base, base.adjusted(0.9, -0.9, 0.9, -0.9)));
    // The limit is strict: exactly 1 point in x, y or width is already too much, and one differing
    // value is enough.
    for (const QRectF& other : {base.translated(1, 0), base.translated(0, -1),
             base.adjusted(0, 0, 1, 0), base.adjusted(0, 0, 0, 1.5)})
        EXPECT_FALSE(OMRoom::closeEnough(base, other));
}

// The Recent panel's two questions read "bar.column" more strictly than the room.
TEST(OmbrelSpace, BarColumnNeedsTheCompanionAndAStoredDictionary)
{
    test::RoomScope room(twoScreens(), {"com.ombrel.bar"});
    struct Case {
        QVariant column;
        bool running;
        bool barColumn;
        double width;
    };
    // barColumn asks for a running companion and a stored dictionary, and ignores open: a closed
    // column still gives true. The width doesn't depend on the companion running, so the last row
    // gives false and 300. Only a positive number stored as a number is taken; text, -20 and NaN
    // give 420, although OMRoom::columnWidth does read text.
    const Case cases[] = {
        {{}, true, false, 420},
        {column(300), true, true, 300},
        {column(300, false), true, true, 300},
        {QStringLiteral(R"({"width":300})"), true, false, 420},
        {column(QStringLiteral("300")), true, true, 420},
        {column(-20), true, true, 420},
        {column(notANumber), true, true, 420},
        {column(300), false, false, 300},
    };
    for (const Case& c : cases) {
        // The rows share one suite, so each starts from an empty one; a row without a column must
        // not see an earlier row's.
        test::RoomScope::suite().clear();
        if (c.column.isValid())
            room.set("bar.column", c.column);
        room.setRunning(c.running ? QStringList {"com.ombrel.bar"} : QStringList {});
        EXPECT_EQ(OmbrelSpace::barColumn(), c.barColumn) << c.column.toString().toStdString();
        EXPECT_EQ(OmbrelSpace::barColumnWidth(), c.width) << c.column.toString().toStdString();
    }
}
