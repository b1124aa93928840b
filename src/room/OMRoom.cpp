/*
 * Turns what other programs publish about the screen edges into a free area, and holds windows
 * inside it. The readers at the top convert loosely typed suite values, taken() adds up the widths
 * of strips whose programs are running, free() subtracts them from the visible frame, and fit()
 * and onScreen() place a rectangle in the result. Kept windows share one registry that holds the
 * frame the user chose apart from the frame last applied, so refit() can start from the wish each
 * time. keep() records that wish before its first refit, and remember() updates it when the window
 * moves for another reason.
 */
#include "room/OMRoom.h"

#include "platform/Defaults.h"
#include "platform/ProcessInfo.h"
#include "platform/ScreenSpace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace ombrel {

namespace omroom_detail {

// Values in the shared suite come from other programs: each reader below accepts exactly the
// forms the room's format allows and answers nothing for anything else.

bool isStoredNumber(const QVariant& value)
{
    // Text falls to the default branch. That is how storedTruth() and storedNumber() refuse a text
    // "1" that number() would still parse.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// A stored number (a Boolean is 0 or 1) or a text that is wholly a decimal number. Infinite and
// NaN values are no number: no width or flag can be made of them.
std::optional<double> number(const QVariant& value)
{
    std::optional<double> read;
    if (isStoredNumber(value)) {
        read = value.toDouble();
    } else if (value.typeId() == QMetaType::QString) {
        static const QRegularExpression decimal(
            QStringLiteral(R"(\A[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?\z)"));
        const QString text = value.toString();
        bool ok = false;
        const double parsed = decimal.match(text).hasMatch() ? text.toDouble(&ok) : 0;
        // A text the pattern refuses leaves ok false, so the placeholder 0 is not mistaken for a
        // stored zero.
        if (ok)
            read = parsed;
    }
    if (read && !std::isfinite(*read))
        return std::nullopt;
    return read;
}

// A dictionary with text keys, or a JSON object in text or data.
std::optional<QVariantMap> entry(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    // A hash is copied into a map so that callers deal with one container type.
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    QByteArray bytes;
    if (value.typeId() == QMetaType::QString)
        bytes = value.toString().toUtf8();
    else if (value.typeId() == QMetaType::QByteArray)
        bytes = value.toByteArray();
    else
        return std::nullopt;
    // Broken JSON and valid JSON that is not an object, such as an array, both count as no entry.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

// A stored number or Boolean that is true; nothing else counts.
bool storedTruth(const QVariant& value)
{
    // Text is filtered out before number() sees it. Any nonzero value is true, so 0.5 and -1 count
    // as well.
    const std::optional<double> n = isStoredNumber(value) ? number(value) : std::nullopt;
    return n && *n != 0;
}

// A value's plain text form, for comparing with a screen's name; nullopt for kinds that have
// none.
std::optional<QString> plainText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (!isStoredNumber(value))
        return std::nullopt;
    // Whole values print without a fraction or exponent, so a stored 2.0 equals the name "2", and
    // a Boolean true gives "1". The 1e15 bound keeps the cast to qint64 in range and exact.
    const double n = value.toDouble();
    if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15)
        return QString::number(qint64(n));
    return QString::number(n, 'g', QLocale::FloatingPointShortest);
}

// One match is enough: the program name is compared with `program`, the desktop and Flatpak IDs
// with `identifier`, all ignoring case. A process without such an ID is skipped for that test.
bool familyProcess(qint64 processID, const QString& identifier, const QString& program)
{
    if (ProcessInfo::programName(processID).compare(program, Qt::CaseInsensitive) == 0)
        return true;
    for (const QString& named :
        {ProcessInfo::desktopID(processID), ProcessInfo::flatpakID(processID)})
        if (!named.isEmpty() && named.compare(identifier, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Walks the user's processes and stops at the first match, so a negative answer costs a full pass.
// An identifier without the family prefix is also used unchanged as the program name.
bool applicationRunningNow(const QString& identifier)
{
    // "com.ombrel.bar" runs as "ombrel-bar" when it was not started from its desktop entry.
    QString program = identifier;
    if (program.startsWith(QLatin1String(OMRoom::familyPrefix)))
        program = QStringLiteral("ombrel-") + program.mid(int(qstrlen(OMRoom::familyPrefix)));
    for (qint64 processID : ProcessInfo::userProcesses())
        if (familyProcess(processID, identifier, program))
            return true;
    return false;
}

// State of the kept windows, keyed by window address. The keys are compared and not dereferenced,
// so forget() has to clear a window's entries before another window can get the same address.
struct Registry {
    // The frame each window should have when nothing is in its way: set by keep() and remember(),
    // read by refit().
    std::map<const QWidget*, QRectF> wished;
    // The frame the room last gave each window: the window manager reports the move it causes
    // later, and that report is not the user's wish.
    std::map<const QWidget*, QRectF> adjustedTo;
    // Owns the keepers until forget() releases one for deferred deletion.
    std::map<const QWidget*, std::unique_ptr<OMRoomKeeper>> keepers;
    // True while refit() is placing a window, so move events delivered inside that call are not
    // recorded by remember() as the user's wish.
    bool adjusting = false;
};

// Never destroyed: keepers still held at exit are not torn down after the application object.
Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

// A missing or out-of-range index becomes 0. That is a valid index only if there is a screen, so
// callers check for an empty list first.
int mainScreen(const ScreenSpace& space, std::optional<int> screen)
{
    if (screen && *screen >= 0 && *screen < int(space.screens().size()))
        return *screen;
    return 0;
}

// fit() works on frames including the window decoration, while minimumSize() excludes it, so the
// decoration is added here. A 300 by 200 minimum with a frame 10 wider and 40 taller gives 310 by
// 240.
QSizeF frameMinimum(const QWidget* window)
{
    const QSize inner = window->minimumSize();
    const QSize extra = window->frameGeometry().size() - window->geometry().size();
    return QSizeF(
        inner.width() + std::max(0, extra.width()), inner.height() + std::max(0, extra.height()));
}

} // namespace omroom_detail

// The suite is looked up when the function is called, not while static objects are being
// initialised.
std::function<Defaults*()> OMRoom::shared
    = [] { return &Defaults::suite(QString::fromLatin1(Defaults::sharedSuite)); };

std::function<bool(const QString&)> OMRoom::applicationRunning
    = omroom_detail::applicationRunningNow;

std::optional<double> OMRoom::storedNumber(const QVariant& value)
{
    return omroom_detail::isStoredNumber(value) ? omroom_detail::number(value) : std::nullopt;
}

// A nullopt answer has an effect in taken(): without a screen name, strips are no longer filtered
// by screen and all of them may count.
std::optional<QString> OMRoom::screenID(std::optional<int> screen)
{
    const ScreenSpace space = ScreenSpace::current();
    if (!screen || *screen < 0 || *screen >= int(space.screens().size()))
        return std::nullopt;
    const QString name = space.screens()[size_t(*screen)].name;
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

bool OMRoom::isRunning(const QString& name)
{
    return applicationRunning && applicationRunning(QLatin1String(familyPrefix) + name);
}

// A positive width is required before "open" is looked at. With a width of 300, a missing "open"
// means open, a number counts if nonzero, and text must be exactly "1" or "true"; "yes" means
// closed.
bool OMRoom::columnOpen(const QVariantMap& values)
{
    using namespace omroom_detail;
    const std::optional<QVariantMap> column = entry(values.value(QLatin1String(barColumnKey)));
    if (!column)
        return false;
    const std::optional<double> width = number(column->value(QStringLiteral("width")));
    if (!width || *width <= 0)
        return false;
    if (!column->contains(QStringLiteral("open")))
        return true;
    const QVariant open = column->value(QStringLiteral("open"));
    if (isStoredNumber(open))
        return storedTruth(open);
    if (open.typeId() == QMetaType::QString)
        return open.toString() == QLatin1String("1") || open.toString() == QLatin1String("true");
    return false;
}

// Falls back to the default for a missing, unreadable or non-positive width. When taken() calls
// this, columnOpen() has already established a positive width.
double OMRoom::columnWidth(const QVariantMap& values)
{
    using namespace omroom_detail;
    const std::optional<QVariantMap> column = entry(values.value(QLatin1String(barColumnKey)));
    const std::optional<double> width
        = column ? number(column->value(QStringLiteral("width"))) : std::nullopt;
    return width && *width > 0 ? *width : defaultColumnWidth;
}

// Adds the bar first, then each "space." entry that passes every test. A bar of 60 with an open
// column of 300 gives right 360, and a running app's left strip of 80 then gives left 80.
OMRoom::Taken OMRoom::taken(const QVariantMap& values, const std::optional<QString>& own,
    const std::optional<QString>& screenID, bool isBarScreen,
    const std::function<bool(const QString&)>& isRunning)
{
    using namespace omroom_detail;
    Taken taken;
    // Set once the bar's own keys have been used, so that a "space.bar" entry does not reserve the
    // same width a second time.
    bool counted = false;
    // Looking through the running processes costs most: it comes last in each test.
    if (isBarScreen && !values.isEmpty() && storedTruth(values.value(QLatin1String(barOnKey)))) {
        const std::optional<double> barWidth = number(values.value(QLatin1String(barWidthKey)));
        if (barWidth && *barWidth > 0 && isRunning && isRunning(QStringLiteral("bar"))) {
            taken.right = *barWidth + (columnOpen(values) ? columnWidth(values) : 0);
            counted = true;
        }
    }
    const QString prefix = QLatin1String(spacePrefix);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        const QString name = it.key().mid(prefix.size());
        // The caller's own strip is not an obstacle to the caller's windows.
        if (own && name == *own)
            continue;
        if (name == QLatin1String("bar") && (counted || !isBarScreen))
            continue;
        const std::optional<QVariantMap> strip = entry(it.value());
        if (!strip)
            continue;
        const std::optional<double> width = number(strip->value(QStringLiteral("width")));
        if (!width || *width <= 0 || *width >= widestStrip)
            continue;
        // A strip that names no screen counts on every screen. One whose "screen" has no text
        // form, such as a dictionary, is dropped if the current screen's name is known.
        if (strip->contains(QStringLiteral("screen")) && screenID) {
            const std::optional<QString> text = plainText(strip->value(QStringLiteral("screen")));
            if (!text || *text != *screenID)
                continue;
        }
        const QVariant edge = strip->value(QStringLiteral("edge"));
        const bool left
            = edge.typeId() == QMetaType::QString && edge.toString() == QLatin1String("left");
        const bool right
            = edge.typeId() == QMetaType::QString && edge.toString() == QLatin1String("right");
        // An entry left behind by a program that has ended reserves nothing, because its program
        // must be running now. An empty `isRunning` function therefore rules out all strips.
        if ((!left && !right) || !isRunning || !isRunning(name))
            continue;
        (left ? taken.left : taken.right) += *width;
    }
    return taken;
}

// With a width of 1000, left 300 and right 400, the right side is cut to 200 and 500 stays free;
// with left 700, the left takes 500 and the right gets 0. The inner max keeps the bounds of
// std::clamp in order even for a negative width.
QRectF OMRoom::free(const QRectF& visible, const Taken& taken)
{
    const double w = visible.width();
    const double left = std::clamp(taken.left, 0.0, std::max(0.0, w / 2));
    const double right = std::min(taken.right, w / 2 - left);
    return QRectF(
        visible.x() + left, visible.y(), w - left - std::max(0.0, right), visible.height());
}

// Index 0 is the bar's screen. Without a suite the values are empty, nothing is reserved and the
// whole visible frame is returned.
QRectF OMRoom::free(std::optional<int> screen, const std::optional<QString>& own,
    Defaults* defaults, const std::function<bool(const QString&)>& isRunning)
{
    const ScreenSpace space = ScreenSpace::current();
    if (space.screens().empty())
        return {};
    const int index = omroom_detail::mainScreen(space, screen);
    Defaults* suite = defaults ? defaults : (shared ? shared() : nullptr);
    const QVariantMap values = suite ? suite->all() : QVariantMap();
    const Taken reserved = taken(values, own, screenID(index), index == 0,
        isRunning ? isRunning : std::function<bool(const QString&)>(OMRoom::isRunning));
    return free(space.visibleFrame(index), reserved);
}

QRectF OMRoom::clamp(const QRectF& rect, std::optional<int> screen)
{
    if (ScreenSpace::current().screens().empty())
        return rect;
    // The minimum is applied after the maximum, so the upper bound decides for a rect that is too
    // wide. For an area from 0 to 500 and a width of 600, x becomes 8 and then -108; onScreen()
    // brings it back to 0 if the visible frame is 1000 wide.
    const QRectF area = free(screen);
    double x = std::max(rect.x(), area.x() + clampMargin);
    x = std::min(area.x() + area.width() - rect.width() - clampMargin, x);
    double y = std::max(rect.y(), area.y() + clampMargin);
    y = std::min(area.y() + area.height() - rect.height() - clampMargin, y);
    return onScreen(QRectF(x, y, rect.width(), rect.height()), screen);
}

// Each axis is handled on its own and the size is kept. An axis longer than the visible frame is
// left as it is, which also keeps std::clamp from getting a lower bound above its upper one.
QRectF OMRoom::onScreen(const QRectF& rect, std::optional<int> screen)
{
    const ScreenSpace space = ScreenSpace::current();
    if (space.screens().empty())
        return rect;
    const QRectF visible = space.visibleFrame(omroom_detail::mainScreen(space, screen));
    QRectF placed = rect;
    if (rect.width() <= visible.width())
        placed.moveLeft(std::clamp(rect.x(), visible.left(), visible.right() - rect.width()));
    if (rect.height() <= visible.height())
        placed.moveTop(std::clamp(rect.y(), visible.top(), visible.bottom() - rect.height()));
    return placed;
}

QRectF OMRoom::fit(const QRectF& rect, const QRectF& area, QSizeF minSize)
{
    // Half a pixel of slack lets a rect that misses the area by rounding alone pass through
    // unchanged.
    if (area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect))
        return rect;
    // The size shrinks to the area but not below the minimum, and does not grow. A width of 900 in
    // an area of 600 with a minimum of 700 becomes 700; x is then the area's left edge, and the
    // excess sticks out on the right.
    const double w = std::min(std::max(area.width(), minSize.width()), rect.width());
    const double h = std::min(std::max(area.height(), minSize.height()), rect.height());
    const double x = std::max(area.x(), std::min(rect.x(), area.x() + area.width() - w));
    const double y = std::max(area.y(), std::min(rect.y(), area.y() + area.height() - h));
    return QRectF(x, y, w, h);
}

// A saved frame is used if it has a size and touches the area, even partly; fit() then pulls it
// in. Otherwise the window is centred, and toAlignedRect() rounds outward to whole pixels.
QRectF OMRoom::startFrame(
    const std::optional<QRectF>& saved, QSizeF size, const QRectF& area, QSizeF minSize)
{
    if (saved && saved->width() > 0 && saved->height() > 0 && saved->intersects(area))
        return fit(*saved, area, minSize);
    const QPointF origin = area.center() - QPointF(size.width() / 2, size.height() / 2);
    return QRectF(fit(QRectF(origin, size), area, minSize).toAlignedRect());
}

QRectF OMRoom::zoomFrame(const QWidget* window, const std::optional<QString>& own)
{
    return free(window ? screenOf(window) : std::nullopt, own);
}

bool OMRoom::closeEnough(const QRectF& a, const QRectF& b)
{
    return std::fabs(a.x() - b.x()) < 1 && std::fabs(a.y() - b.y()) < 1
        && std::fabs(a.width() - b.width()) < 1 && std::fabs(a.height() - b.height()) < 1;
}

// The centre decides, so a window lying across two screens belongs to the one holding its middle.
// Overlap is tried when the centre is on no screen.
std::optional<int> OMRoom::screenOf(const QWidget* window)
{
    if (!window)
        return std::nullopt;
    const ScreenSpace space = ScreenSpace::current();
    const QRectF frame = space.frameOf(window);
    if (const auto containing = space.screenContaining(frame.center()))
        return containing;
    return space.screenIntersecting(frame);
}

std::optional<int> OMRoom::screenOf(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    const ScreenSpace space = ScreenSpace::current();
    const std::vector<ScreenSpace::Screen>& screens = space.screens();
    // Name and geometry must both agree at first, which tells mirrored screens with equal geometry
    // apart. Plain overlap is the fallback.
    for (size_t i = 0; i < screens.size(); ++i)
        if (screens[i].name == screen->name() && screens[i].geometry == screen->geometry())
            return int(i);
    for (size_t i = 0; i < screens.size(); ++i)
        if (screens[i].geometry.intersects(screen->geometry()))
            return int(i);
    return std::nullopt;
}

// For a window already kept, the wish and the keeper stay as they were and only the refit runs. On
// the first call the wish has to be stored before refit() can move the window.
void OMRoom::keep(QWidget* window, const std::optional<QString>& own)
{
    if (!window)
        return;
    auto& r = omroom_detail::registry();
    if (!r.keepers.count(window)) {
        r.wished[window] = ScreenSpace::current().frameOf(window);
        r.keepers[window] = std::make_unique<OMRoomKeeper>(window, own);
    }
    refit(window, own);
}

void OMRoom::refit(QWidget* window, const std::optional<QString>& own)
{
    if (!window || window->isFullScreen())
        return;
    auto& r = omroom_detail::registry();
    const ScreenSpace space = ScreenSpace::current();
    if (space.screens().empty())
        return;
    const std::optional<int> screen = screenOf(window);
    const QRectF area = free(screen, own);
    const QRectF current = space.frameOf(window);
    const auto wished = r.wished.find(window);
    const QRectF wanted = wished != r.wished.end() ? wished->second : current;
    // Fitting the wished frame, not the current one, lets a window grow back. A window wished 1000
    // wide shrinks to 800 beside a strip of 200 and returns to 1000 once the strip is gone.
    const QRectF target = onScreen(fit(wanted, area, omroom_detail::frameMinimum(window)), screen);
    // Stopping here when nothing would change ends the cycle of a placement causing a move event
    // that causes another refit.
    if (closeEnough(target, current))
        return;
    r.adjusting = true;
    // Stored before the placement, so that a report of this move finds its target however early it
    // arrives.
    r.adjustedTo[window] = target;
    space.place(window, target);
    r.adjusting = false;
}

void OMRoom::remember(QWidget* window)
{
    auto& r = omroom_detail::registry();
    if (!window || r.adjusting)
        return;
    const QRectF frame = ScreenSpace::current().frameOf(window);
    const auto adjusted = r.adjustedTo.find(window);
    if (adjusted != r.adjustedTo.end()) {
        // The entry stays after a match, since one placement can be reported several times. The
        // first frame that differs removes it and becomes the new wish.
        if (closeEnough(adjusted->second, frame))
            return; // the window manager telling of the room's own move
        r.adjustedTo.erase(adjusted);
    }
    r.wished[window] = frame;
}

// The pointer serves just as a map key here, so the call also works while the window is being
// destroyed. Calling it for a window that is not kept does no harm to the other entries.
void OMRoom::forget(QWidget* window)
{
    auto& r = omroom_detail::registry();
    r.wished.erase(window);
    r.adjustedTo.erase(window);
    const auto keeper = r.keepers.find(window);
    if (keeper == r.keepers.end())
        return;
    // The keeper may be the one asking: it goes once its handler has returned.
    keeper->second.release()->deleteLater();
    r.keepers.erase(keeper);
}

std::optional<QRectF> OMRoom::wishedFrame(const QWidget* window)
{
    auto& r = omroom_detail::registry();
    const auto found = r.wished.find(window);
    return found == r.wished.end() ? std::nullopt : std::optional<QRectF>(found->second);
}

bool OMRoom::isKept(const QWidget* window)
{
    return omroom_detail::registry().keepers.count(window) > 0;
}

} // namespace ombrel
