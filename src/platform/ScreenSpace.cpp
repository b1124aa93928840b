/*
 * Flips points and rectangles between Qt's y-down desktop and a y-up space, and places or measures
 * widgets in the latter. The conversions share one anchor, the bottom-left corner of the first
 * screen in the list, so the order of that list matters. An object keeps its own copy of the
 * screens; after a screen change a new one has to be taken from current().
 */
#include "platform/ScreenSpace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ombrel {

namespace {

std::optional<std::vector<ScreenSpace::Screen>>& screenOverride()
{
    static std::optional<std::vector<ScreenSpace::Screen>> screens;
    return screens;
}

} // namespace

ScreenSpace::ScreenSpace(std::vector<Screen> screens)
    : m_screens(std::move(screens))
{
}

ScreenSpace ScreenSpace::current()
{
    if (screenOverride())
        return ScreenSpace(*screenOverride());
    std::vector<Screen> screens;
    // Without a GUI application there are no screens to ask for; the list stays empty and the
    // origin is (0, 0).
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return ScreenSpace(screens);
    QScreen* primary = QGuiApplication::primaryScreen();
    auto add = [&](QScreen* screen) {
        screens.push_back({screen->name(), screen->geometry(), screen->availableGeometry()});
    };
    // The primary goes in first because index 0 anchors the whole space; the loop then skips it so
    // that it isn't listed twice.
    if (primary)
        add(primary);
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            add(screen);
    }
    return ScreenSpace(std::move(screens));
}

void ScreenSpace::overrideForTesting(std::optional<std::vector<Screen>> screens)
{
    screenOverride() = std::move(screens);
}

double ScreenSpace::firstScreenHeight() const
{
    return m_screens.empty() ? 0.0 : double(m_screens.front().geometry.height());
}

QPointF ScreenSpace::qtOrigin() const
{
    // Where screen space's (0, 0) lies in Qt space: the first screen's bottom-left corner.
    if (m_screens.empty())
        return {0, 0};
    const QRect first = m_screens.front().geometry;
    // Not QRect::bottom(), which is one less: a screen 1080 high at y 0 gives 1080, not 1079.
    return QPointF(first.x(), double(first.y()) + first.height());
}

QPointF ScreenSpace::toQt(QPointF point) const
{
    const QPointF origin = qtOrigin();
    // With the origin at (0, 1080), (100, 200) becomes (100, 880), and fromQt takes it back.
    return {origin.x() + point.x(), origin.y() - point.y()};
}

QPointF ScreenSpace::fromQt(QPointF point) const
{
    const QPointF origin = qtOrigin();
    return {point.x() - origin.x(), origin.y() - point.y()};
}

QRectF ScreenSpace::toQt(const QRectF& rect) const
{
    // The highest edge in screen space (maximum y) is the top edge in Qt space.
    const QPointF topLeft = toQt(QPointF(rect.x(), rect.y() + rect.height()));
    return {topLeft, rect.size()};
}

QRectF ScreenSpace::fromQt(const QRectF& rect) const
{
    // Qt's largest y is the bottom edge and becomes the smallest y here, so the result's top() is
    // its lower edge on the screen.
    const QPointF bottomLeft = fromQt(QPointF(rect.x(), rect.y() + rect.height()));
    return {bottomLeft, rect.size()};
}

void ScreenSpace::place(QWidget* window, const QRectF& frame) const
{
    if (!window)
        return;
    const QRectF target = toQt(frame);
    const QRect outer(
        qRound(target.x()), qRound(target.y()), qRound(target.width()), qRound(target.height()));
    if (!window->isWindow()) {
        const QWidget* parent = window->parentWidget();
        // A child's geometry is relative to its parent, so the parent's global corner is taken
        // off. A widget without a parent counts as a window, so the parent is not null here.
        window->setGeometry(outer.translated(-parent->mapToGlobal(QPoint(0, 0))));
        return;
    }
    // The window manager's frame is known once the window has been shown; until then the
    // window is its own frame.
    const QRect inner = window->geometry();
    const QRect framed = window->frameGeometry();
    const int extraWidth = std::max(0, framed.width() - inner.width());
    const int extraHeight = std::max(0, framed.height() - inner.height());
    // resize() takes the size without decorations: an 800 x 600 frame with a 30 pixel title bar
    // leaves 800 x 570. The floor of 1 covers decorations larger than the frame.
    window->resize(
        std::max(1, outer.width() - extraWidth), std::max(1, outer.height() - extraHeight));
    window->move(outer.topLeft()); // a top-level window's position is its frame's
}

QRectF ScreenSpace::frameOf(const QWidget* window) const
{
    if (!window)
        return {};
    if (!window->isWindow())
        return fromQt(QRectF(QRect(window->mapToGlobal(QPoint(0, 0)), window->size())));
    return fromQt(QRectF(window->frameGeometry()));
}

QRectF ScreenSpace::frame(int index) const
{
    if (index < 0 || index >= int(m_screens.size()))
        return {};
    return fromQt(QRectF(m_screens[index].geometry));
}

QRectF ScreenSpace::visibleFrame(int index) const
{
    if (index < 0 || index >= int(m_screens.size()))
        return {};
    return fromQt(QRectF(m_screens[index].availableGeometry));
}

std::optional<int> ScreenSpace::screenContaining(QPointF point) const
{
    for (int i = 0; i < int(m_screens.size()); ++i) {
        const QRectF f = frame(i);
        // Half-open on the far edges, so a point on a shared edge belongs to one screen only.
        if (point.x() >= f.left() && point.x() < f.right() && point.y() >= f.top()
            && point.y() < f.bottom())
            return i;
    }
    return std::nullopt;
}

std::optional<int> ScreenSpace::screenIntersecting(const QRectF& rect) const
{
    for (int i = 0; i < int(m_screens.size()); ++i) {
        // Sharing just an edge does not count as meeting; among several matches the earliest in
        // the list wins, not the largest overlap.
        if (frame(i).intersects(rect))
            return i;
    }
    return std::nullopt;
}

QRectF ScreenSpace::flipped(const QRectF& rect, double height)
{
    return {rect.x(), height - (rect.y() + rect.height()), rect.width(), rect.height()};
}

} // namespace ombrel
