/*
 * Flies a picture between two screen rectangles in a window of its own, and works out where such
 * flights may start and land. fly() makes the window, lists it and hands the movement to
 * glideWindow(); when that ends, the caller's `done` runs, the window fades, and the end of the
 * fade takes it off the list and deletes it. The list holds guarded pointers, so a window
 * destroyed by other means reads as null and is passed over. The rectangle helpers keep no state.
 */
#include "overlays/FlyingShot.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "overlays/MomentWindows.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace ombrel {

namespace flyingshot_detail {

// The picture, stretched to the view on both axes, in a rounded card with a hairline border.
class FlightView : public QWidget {
public:
    FlightView(const QImage& picture, QWidget* parent)
        : QWidget(parent)
        , m_picture(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        kit::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        paintCard(this, OMRadius::card,
            [this](QPainter& painter) { painter.drawImage(QRectF(rect()), m_picture); });
    }

private:
    QImage m_picture;
};

// One flight's window. The view is its child and fills it, so placing the window at each frame
// also stretches the picture.
class FlightWindow : public QWidget {
public:
    explicit FlightWindow(const QImage& picture)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
        , m_view(new FlightView(picture, this))
    {
        setObjectName(QStringLiteral("om.flyingShot"));
        setAccessibleName(QStringLiteral("Flying picture"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without a compositor the corners would show black: the window is cut to its card.
        makeMomentWindow(this, m_view, {WindowPolicy::popUp, true, true, true}, OMRadius::card);
    }

    FlightView* view() const { return m_view; }

private:
    FlightView* m_view;
};

// The flights under way, appended as they start, which gives flights() its order. Entries may be
// null until a later flight's end sweeps them out.
std::vector<QPointer<FlightWindow>>& flying()
{
    static std::vector<QPointer<FlightWindow>> list;
    return list;
}

} // namespace flyingshot_detail

namespace FlyingShot {

QList<QWidget*> flights()
{
    QList<QWidget*> result;
    for (const auto& window : flyingshot_detail::flying())
        if (window)
            result << window.data();
    return result;
}

void fly(const QImage& picture, const QRectF& from, const QRectF& to, double duration,
    bool fadeAtEnd, std::function<void()> done)
{
    using flyingshot_detail::FlightWindow;
    // A null picture takes this way too. `done` then runs inside the call, so a caller must have
    // its own state ready before calling fly().
    if (OMMotion::isStill() || from.width() <= 4 || to.width() <= 4 || picture.isNull()) {
        if (done)
            done();
        return;
    }
    auto* window = new FlightWindow(picture);
    // Placed before it is shown, so the window first appears at the start of its path.
    ScreenSpace::current().place(window, from);
    window->show();
    WindowPolicy::raise(window);
    flyingshot_detail::flying().emplace_back(window);

    // The lift scales the view inside the window, up to 1.04 and back to 1, while the glide moves
    // the window itself. Without a layer only the lift is lost.
    if (OMLayer* layer = OMMotion::makeLayerBacked(window->view())) {
        OMAnimation lift = OMAnimation::keyframes(
            QStringLiteral("transform.scale"), {1.0, 1.04, 1.0}, duration, {0, 0.25, 1});
        lift.timing = OMTiming::easeOut();
        layer->add(lift, QStringLiteral("om.lift"));
    }

    QPointer<FlightWindow> guard(window);
    const OMTiming travel
        = OMTiming::bezier(travelC1.x(), travelC1.y(), travelC2.x(), travelC2.y());
    // If the window is destroyed on the way, the glide stops without calling this, so `done` does
    // not run either.
    glideWindow(window, from, to, duration, travel, [guard, fadeAtEnd, done] {
        if (done)
            done();
        // `done` is the caller's code and may have destroyed the window, so it is looked at again
        // before the fade.
        if (!guard)
            return;
        OMMotion::fade(guard, 0, fadeAtEnd ? 0.2 : 0.12, [guard] {
            auto& list = flyingshot_detail::flying();
            // Also drops null entries left by flights whose windows went early.
            list.erase(std::remove_if(list.begin(), list.end(),
                           [&](const QPointer<FlightWindow>& w) { return !w || w == guard; }),
                list.end());
            if (guard) {
                guard->hide();
                guard->deleteLater();
            }
        });
    });
}

// From a 600 by 400 start to a chat 800 wide at (100, 50), the height is 120 * 400 / 600 = 80 and
// the target is (440, 90, 120, 80). The floor of 1 keeps a start without width from dividing by
// zero.
QRectF chatTarget(const QRectF& from, const QRectF& chat)
{
    constexpr qreal width = 120;
    const qreal height = width * from.height() / std::max<qreal>(1, from.width());
    return {chat.center().x() - 60, chat.y() + 40, width, height};
}

void flyToChat(const QImage& picture, const QRectF& from, const QRectF& chat)
{
    fly(picture, from, chatTarget(from, chat), defaultDuration, true);
}

// The smaller of the two scales makes both sides fit: 400 by 200 in a 100 by 100 square at the
// origin scales by 0.25 and lands at (0, 25, 100, 50). A small size is enlarged, as the scale may
// pass 1.
QRectF fitted(const QSizeF& size, const QRectF& in)
{
    if (!(size.width() > 0 && size.height() > 0))
        return in;
    const qreal scale = std::min(in.width() / size.width(), in.height() / size.height());
    const QSizeF fit = size * scale;
    return {in.center().x() - fit.width() / 2, in.center().y() - fit.height() / 2, fit.width(),
        fit.height()};
}

// The order of `frontToBack` decides: the first window that passes wins. The size limits are
// strict, so one exactly 200 wide is passed over, and they are tested before the frame is
// converted to screen space.
std::optional<QRectF> frontWindow(std::optional<qint64> process,
    const std::vector<X11Desktop::Window>& frontToBack, const ScreenSpace& space)
{
    if (!process)
        return std::nullopt;
    for (const X11Desktop::Window& window : frontToBack) {
        if (window.processID != *process || !window.isNormal || !window.isOnScreen)
            continue;
        if (window.frame.width() > 200 && window.frame.height() > 150)
            return space.fromQt(QRectF(window.frame));
    }
    return std::nullopt;
}

// Without a desktop connection there is no answer, so callers need another target to fall back on.
std::optional<QRectF> frontWindow(std::optional<qint64> process)
{
    if (!process)
        return std::nullopt;
    X11Desktop* desktop = X11Desktop::instance();
    if (!desktop)
        return std::nullopt;
    return frontWindow(process, desktop->windows(), ScreenSpace::current());
}

} // namespace FlyingShot

} // namespace ombrel
