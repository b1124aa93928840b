#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace ombrel {

// Placement rules are written in "screen space": y grows upwards from the bottom edge of the
// first screen, whose bottom-left corner is (0, 0). Qt places windows in its own space: y grows
// downwards from the top of the virtual desktop. This type converts between the two, once,
// where a window is placed. The first screen is the primary one; the others follow in Qt's
// order. With no screens both spaces coincide and heights are 0.
class ScreenSpace {
public:
    struct Screen {
        QString name;
        QRect geometry; // Qt space
        QRect availableGeometry; // Qt space, without panels and docks
        bool operator==(const Screen&) const = default;
    };

    explicit ScreenSpace(std::vector<Screen> screens);

    // The screens as the application sees them now (or the test override).
    static ScreenSpace current();
    // Tests: makes current() answer with these screens; nullopt returns to the real ones.
    static void overrideForTesting(std::optional<std::vector<Screen>> screens);

    const std::vector<Screen>& screens() const { return m_screens; }
    // The height of the first screen: the H of every flip.
    double firstScreenHeight() const;

    QPointF toQt(QPointF point) const;
    QPointF fromQt(QPointF point) const;
    QRectF toQt(const QRectF& rect) const;
    QRectF fromQt(const QRectF& rect) const;

    // Puts a top-level window so that its frame (title bar included, when it has one) is `frame`
    // in screen space, rounded to whole pixels; and reads it back. A widget inside a window (a
    // panel drawn over another window's content) is placed and read the same way, by where it
    // lies on the screen.
    void place(QWidget* window, const QRectF& frame) const;
    QRectF frameOf(const QWidget* window) const;

    // A screen's frame and visible frame (without panels) in screen space.
    QRectF frame(int index) const;
    QRectF visibleFrame(int index) const;
    // The first screen whose frame contains the point (screen space).
    std::optional<int> screenContaining(QPointF point) const;
    // The first screen whose frame meets the rectangle (screen space).
    std::optional<int> screenIntersecting(const QRectF& rect) const;

    // The rule the placement code states in its own words: the same rectangle with
    // y = height - its maximum y. It turns a bottom-left-origin rectangle into a top-left-origin
    // one measured from the first screen's top, and back.
    static QRectF flipped(const QRectF& rect, double height);

private:
    QPointF qtOrigin() const;

    std::vector<Screen> m_screens;
};

} // namespace ombrel
