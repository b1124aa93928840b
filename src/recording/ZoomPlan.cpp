#include "recording/ZoomPlan.h"

#include "recording/ContentMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ombrel {

namespace zoomplan_detail {

// The plan reacts to where the pointer will be, a little ahead of the frame.
constexpr double lookAhead = 0.15;
// Speed is the distance covered over this span, per second.
constexpr double speedBase = 0.2;
constexpr double moving = 0.01; // faster than this renews the last motion and a zoom's hold
constexpr double slow = 0.12; // slower than this accumulates dwell
constexpr double dwellToAnchor = 0.35;
constexpr double restWindow = 0.95; // a dwell anchors only after recent motion
constexpr double zoomHold = 4;
constexpr double scrollWindow = 0.6;
constexpr double zoomIn = 1.8;
constexpr double fastZoom = 1.35;
constexpr double fastSpeed = 0.9;
const double scaleEasing = 1 - std::exp(-1.0 / 6); // per frame
constexpr double zoomedThreshold = 1.05;
constexpr double deadZone = 0.55; // of half the view
constexpr double dwellPull = 0.35;
const double centreEasing = 1 - std::exp(-0.2); // per frame
constexpr double blankSearchRadius = 0.2;
constexpr double tail = 4 + 2;

// Whether a sorted list holds a value v with |v - at| < window.
bool anyNear(const std::vector<double>& sortedTimes, double at, double window)
{
    const auto after = std::lower_bound(sortedTimes.begin(), sortedTimes.end(), at);
    if (after != sortedTimes.end() && std::abs(*after - at) < window)
        return true;
    return after != sortedTimes.begin() && std::abs(*std::prev(after) - at) < window;
}

// Whether a sorted list holds a value s with s <= at and at - s < window.
bool anyJustBefore(const std::vector<double>& sortedTimes, double at, double window)
{
    const auto after = std::upper_bound(sortedTimes.begin(), sortedTimes.end(), at);
    return after != sortedTimes.begin() && at - *std::prev(after) < window;
}

double eased(double from, double to, double share)
{
    return from + (to - from) * share;
}

// The dead zone's goal on one axis: the focus may move freely within `zone` of the centre;
// beyond it the goal puts the focus on the zone's edge.
double deadZoneGoal(double focus, double centre, double zone)
{
    if (std::abs(focus - centre) <= zone)
        return centre;
    return focus > centre ? focus - zone : focus + zone;
}

} // namespace zoomplan_detail

std::vector<ZoomPlan::PointerSample> ZoomPlan::sorted(std::vector<PointerSample> samples)
{
    std::stable_sort(samples.begin(), samples.end(),
        [](const PointerSample& a, const PointerSample& b) { return a.time < b.time; });
    return samples;
}

QPointF ZoomPlan::position(const std::vector<PointerSample>& samples, double time)
{
    const auto next = std::lower_bound(samples.begin(), samples.end(), time,
        [](const PointerSample& sample, double t) { return sample.time < t; });
    if (next == samples.end())
        return {samples.back().x, samples.back().y};
    if (next == samples.begin())
        return {next->x, next->y};
    const PointerSample& before = *std::prev(next);
    const double f = (time - before.time) / std::max(0.0001, next->time - before.time);
    return {before.x + (next->x - before.x) * f, before.y + (next->y - before.y) * f};
}

ZoomPlan::ZoomPlan(std::vector<Click> givenClicks, std::vector<PointerSample> pointer,
    std::vector<double> scrolls, std::optional<double> duration, const ContentMap* content)
    : clicks(std::move(givenClicks))
{
    using namespace zoomplan_detail;
    // Every click is also where the pointer was; at equal times the click comes first.
    std::vector<PointerSample> samples;
    samples.reserve(clicks.size() + pointer.size());
    for (const Click& click : clicks)
        samples.push_back({click.time, click.x, click.y});
    samples.insert(samples.end(), pointer.begin(), pointer.end());
    samples = sorted(std::move(samples));
    if (samples.empty())
        return;

    const double length = duration
        ? *duration
        : std::max(samples.back().time, clicks.empty() ? 0.0 : clicks.back().time) + tail;
    const double count = std::trunc(length / frameStep);
    if (!(count + 1 >= 0) || count > double(std::numeric_limits<int>::max() - 2))
        return;
    const int last = int(count) + 1;

    std::vector<double> clickTimes;
    clickTimes.reserve(clicks.size());
    for (const Click& click : clicks)
        clickTimes.push_back(click.time);
    std::sort(clickTimes.begin(), clickTimes.end());
    std::sort(scrolls.begin(), scrolls.end());

    constexpr double never = -std::numeric_limits<double>::infinity();
    double scale = 1;
    QPointF centre = position(samples, 0);
    QPointF focus = centre;
    double dwell = 0;
    double lastMotion = never;
    double anchor = never;
    frames.reserve(size_t(last) + 1);
    for (int i = 0; i <= last; ++i) {
        const double t = i * frameStep;
        const double ahead = t + lookAhead;
        const QPointF p = position(samples, ahead);
        const QPointF q = position(samples, ahead - speedBase);
        const double speed = std::hypot(p.x() - q.x(), p.y() - q.y()) / speedBase;

        const bool blank = content && content->isBlank(p.x(), p.y(), t);
        if (blank) {
            // Over empty space the view heads for the nearest content, or stays.
            if (auto near = content->nearestContent(p.x(), p.y(), t, blankSearchRadius))
                focus = *near;
        } else {
            focus = p;
        }
        if (speed > moving)
            lastMotion = t;
        if (speed < slow) {
            dwell += frameStep;
            if (!blank && dwell >= dwellToAnchor && t - lastMotion < restWindow)
                anchor = t;
        } else {
            dwell = 0;
        }
        if (speed > moving && t - anchor < zoomHold)
            anchor = t; // motion keeps a zoom alive
        if (anyNear(clickTimes, ahead, frameStep) || anyJustBefore(scrolls, ahead, scrollWindow)) {
            dwell = dwellToAnchor;
            anchor = t;
        }

        const double target = t - anchor < zoomHold ? (speed > fastSpeed ? fastZoom : zoomIn) : 1.0;
        scale = eased(scale, target, scaleEasing);
        if (scale < zoomedThreshold) {
            centre = focus;
        } else {
            const double zone = (0.5 / scale) * deadZone;
            QPointF goal(deadZoneGoal(focus.x(), centre.x(), zone),
                deadZoneGoal(focus.y(), centre.y(), zone));
            const double pull = dwell >= dwellToAnchor ? dwellPull : 0;
            goal = QPointF(eased(goal.x(), focus.x(), pull), eased(goal.y(), focus.y(), pull));
            if (content) {
                if (auto better = content->bestCenter(goal.x(), goal.y(), focus, scale, t))
                    goal = *better;
            }
            centre = QPointF(eased(centre.x(), goal.x(), centreEasing),
                eased(centre.y(), goal.y(), centreEasing));
        }
        frames.push_back({scale, centre.x(), centre.y()});
    }
}

ZoomPlan::Camera ZoomPlan::camera(double time) const
{
    if (frames.empty())
        return {};
    const double u = (time > 0 ? time : 0.0) / frameStep; // also a time that is not a number
    const size_t lastFrame = frames.size() - 1;
    const double whole = std::floor(u);
    const size_t i = whole >= double(lastFrame) ? lastFrame : size_t(whole);
    const size_t j = std::min(lastFrame, i + 1);
    const double f = u - double(i);
    const Camera& a = frames[i];
    const Camera& b = frames[j];
    return {a.scale + (b.scale - a.scale) * f, a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

QRectF ZoomPlan::visibleRect(double time, QSizeF frame) const
{
    const Camera view = camera(time);
    const double w = frame.width();
    const double h = frame.height();
    const double s = view.scale;
    const double x = std::min(w - w / s, std::max(0.0, view.x * w - w / (2 * s)));
    const double y = std::min(h - h / s, std::max(0.0, (1 - view.y) * h - h / (2 * s)));
    return QRectF(x, y, w / s, h / s);
}

std::optional<ZoomPlan::Ripple> ZoomPlan::ripple(double time, QSizeF frame) const
{
    for (auto click = clicks.rbegin(); click != clicks.rend(); ++click) {
        if (click->time <= time && time < click->time + rippleLife)
            return Ripple {QPointF(frame.width() * click->x, frame.height() * (1 - click->y)),
                (time - click->time) / rippleLife};
    }
    return std::nullopt;
}

} // namespace ombrel
