/*
 * Walks the accessibility tree of one application and turns the objects that lie in a captured
 * frame into screen elements in picture pixels. elements() finds the application and its windows
 * on the bus and calls visit() for each; visit() judges one node, then goes into its children. One
 * Walk is passed through the whole recursion, so the node count, deadline and result list are
 * shared by all windows. kind() decides from the role name which nodes can become elements.
 */
#include "reading/AccessibilityReader.h"

#include "platform/AccessibilityBus.h"

#include <QHash>

#include <initializer_list>
#include <optional>
#include <vector>

namespace ombrel {

namespace accessibilityreader_detail {

using Bus = AccessibilityBus;
using Kind = ScreenElement::Kind;

// The walk over one application's windows: one node count, one deadline and one result list.
struct Walk {
    Bus& bus;
    Bus::Limits limits;
    QRectF screenFrame;
    // Picture pixels for one unit of screen coordinates, across and down.
    double sx = 1;
    double sy = 1;
    QSizeF imageSize;
    int nodes = 0;
    std::vector<ScreenElement> found;
};

// The first text of the node, among `sources` in order, that is not blank.
QString firstText(Bus& bus, const Bus::Node& node, std::initializer_list<Bus::Text> sources,
    const Bus::Limits& limits)
{
    // Each source is a separate call to the other program, so the order also decides how many
    // calls are made. A failed call counts as blank, and the text found is returned untrimmed.
    for (Bus::Text source : sources) {
        const std::optional<QString> text = bus.text(node, source, limits);
        if (text && !text->trimmed().isEmpty())
            return *text;
    }
    return {};
}

// A field's typed value is never read: it may be private.
QString title(Bus& bus, const Bus::Node& node, Kind kind, const Bus::Limits& limits)
{
    using T = Bus::Text;
    // Only plain text asks for its content; a field is named by its label, description or
    // placeholder.
    switch (kind) {
    case Kind::text:
        return firstText(bus, node, {T::content, T::name, T::description, T::help}, limits);
    case Kind::field:
        return firstText(bus, node, {T::name, T::description, T::placeholder, T::help}, limits);
    default:
        return firstText(bus, node, {T::name, T::description, T::help}, limits);
    }
}

void visit(Walk& walk, const Bus::Node& node, int depth)
{
    // Windows start at depth 0, so with a maxDepth of 40 the levels 0 to 39 are visited. Once the
    // count or the deadline is used up, the remaining calls return here at once and what was found
    // is kept.
    if (depth >= AccessibilityReader::maxDepth || walk.nodes >= AccessibilityReader::maxNodes)
        return;
    if (walk.limits.expired())
        return;
    ++walk.nodes;

    // Each step runs only if the one before gave a result, which saves a call for the frame of
    // nodes whose role is no element.
    const std::optional<QString> role = walk.bus.role(node, walk.limits);
    const std::optional<Kind> kind = role ? AccessibilityReader::kind(*role) : std::nullopt;
    const std::optional<QRectF> frame = kind ? walk.bus.frame(node, walk.limits) : std::nullopt;
    if (kind && frame) {
        const QRectF visible = frame->intersected(walk.screenFrame);
        if (visible.width() >= 6 && visible.height() >= 6) {
            // Moves the clipped frame to the picture's origin and scales it: with a screen frame
            // starting at x 100, 1000 wide, and a picture 2000 wide, x 150 becomes (150 - 100) * 2
            // = 100.
            const QRectF rect((visible.x() - walk.screenFrame.x()) * walk.sx,
                (visible.y() - walk.screenFrame.y()) * walk.sy, visible.width() * walk.sx,
                visible.height() * walk.sy);
            const QString name = title(walk.bus, node, *kind, walk.limits);
            // An element over most of the picture says nothing about a place in it: in a 1000 by
            // 800 picture, anything above 680000 square pixels is dropped.
            const bool tooLarge = rect.width() * rect.height()
                > 0.85 * walk.imageSize.width() * walk.imageSize.height();
            // This height is in picture pixels, while the minimum of 6 above is in screen units.
            const bool flatSection = *kind == Kind::section && rect.height() <= 60;
            const bool emptyText = *kind == Kind::text && name.isEmpty();
            if (!tooLarge && !flatSection && !emptyText)
                walk.found.push_back({*kind, name, rect});
        }
    }

    // The children are visited even when the node itself was dropped, since containers without a
    // kind can hold elements.
    const auto children = walk.bus.children(node, walk.limits);
    if (!children)
        return;
    for (const Bus::Node& child : *children)
        visit(walk, child, depth + 1);
}

} // namespace accessibilityreader_detail

std::optional<ScreenElement::Kind> AccessibilityReader::kind(const QString& role)
{
    using Kind = ScreenElement::Kind;
    static const QHash<QString, Kind> kinds {
        {QStringLiteral("push button"), Kind::button},
        {QStringLiteral("toggle button"), Kind::button},
        {QStringLiteral("push button menu"), Kind::button},
        {QStringLiteral("check box"), Kind::button},
        {QStringLiteral("radio button"), Kind::button},
        {QStringLiteral("switch"), Kind::button},
        {QStringLiteral("link"), Kind::link},
        {QStringLiteral("text"), Kind::field},
        {QStringLiteral("entry"), Kind::field},
        {QStringLiteral("password text"), Kind::field},
        {QStringLiteral("combo box"), Kind::field},
        {QStringLiteral("image"), Kind::image},
        {QStringLiteral("label"), Kind::text},
        {QStringLiteral("static"), Kind::text},
        {QStringLiteral("heading"), Kind::text},
        {QStringLiteral("panel"), Kind::section},
        {QStringLiteral("grouping"), Kind::section},
        {QStringLiteral("section"), Kind::section},
        {QStringLiteral("scroll pane"), Kind::section},
        {QStringLiteral("list"), Kind::section},
        {QStringLiteral("list box"), Kind::section},
        {QStringLiteral("table"), Kind::section},
        {QStringLiteral("tree"), Kind::section},
        {QStringLiteral("tree table"), Kind::section},
        {QStringLiteral("tool bar"), Kind::section},
        {QStringLiteral("page tab list"), Kind::section},
        {QStringLiteral("document web"), Kind::section},
        {QStringLiteral("split pane"), Kind::section},
    };
    // The match is exact, including case; a role not in the table gives none.
    const auto found = kinds.constFind(role);
    if (found == kinds.constEnd())
        return std::nullopt;
    return *found;
}

std::vector<ScreenElement> AccessibilityReader::elements(const Source& source, QSizeF imageSize)
{
    using namespace accessibilityreader_detail;
    Bus& bus = AccessibilityBus::current();
    // The empty sizes are refused here because the scales below divide by the screen frame's width
    // and height.
    if (!bus.isEnabled() || source.screenFrame.isEmpty() || imageSize.isEmpty())
        return {};

    Bus::Limits limits;
    limits.perCall = std::chrono::milliseconds(callMilliseconds);
    // One fixed point in time for everything that follows, so finding the application and its
    // windows uses up part of the walk's time.
    limits.deadline = Bus::Clock::now() + std::chrono::milliseconds(walkMilliseconds);
    const std::optional<Bus::Node> app = bus.application(source.processID, limits);
    if (!app)
        return {};
    const auto windows = bus.children(*app, limits);
    if (!windows || windows->empty())
        return {};

    Walk walk {bus, limits, source.screenFrame, imageSize.width() / source.screenFrame.width(),
        imageSize.height() / source.screenFrame.height(), imageSize, 0, {}};
    for (const Bus::Node& window : *windows)
        visit(walk, window, 0);
    // A member of a local object is not moved by a plain return, so the list would be copied
    // without std::move.
    return std::move(walk.found);
}

} // namespace ombrel
