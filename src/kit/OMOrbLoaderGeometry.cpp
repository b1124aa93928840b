// The orb's arithmetic: its point cloud, links, stage values, projection and ring. Kept apart
// from painting so it can be checked without a window.
#include "kit/OMOrbLoader.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ombrel {

namespace {

// The small linear congruential generator the cloud is drawn from; seeded so every orb of a
// size class has the same cloud.
struct Generator {
    // The fixed start makes the sequence repeatable: the first step gives 11 * 9301 + 49297 =
    // 151608, which is returned as about 0.65. Products stay far below 2^53, so double arithmetic
    // is exact.
    double s = 11;
    double next()
    {
        s = std::fmod(s * 9301 + 49297, 233280);
        return s / 233280;
    }
};

constexpr double tiltCos = 0.9393727128473789; // cos 0.35
constexpr double tiltSin = 0.34289780745545134; // sin 0.35

} // namespace

void OMOrbLoader::build(double size, std::vector<Point>& points, std::vector<Link>& links)
{
    const int count = size > 60 ? 46 : 12;
    Generator gen;
    points.clear();
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Each point uses five numbers in this order. Adding, dropping or swapping a draw changes
        // the rest of the cloud and the link phases.
        const double r1 = gen.next(), r2 = gen.next(), r3 = gen.next(), r4 = gen.next(),
                     r5 = gen.next();
        // An even height together with an even angle spreads points evenly over the sphere;
        // choosing two even angles would crowd the poles.
        const double u = 2 * r1 - 1;
        const double angle = 2 * M_PI * r2;
        const double rho = std::sqrt(1 - u * u);
        points.push_back({0.82 * rho * std::cos(angle), 0.82 * u, 0.82 * rho * std::sin(angle),
            3.2 * (r3 - 0.5), 3.2 * (r4 - 0.5), 0.5 * r5});
    }

    links.clear();
    for (int i = 0; i < count; ++i) {
        std::vector<int> others;
        for (int j = 0; j < count; ++j)
            if (j != i)
                others.push_back(j);
        auto dist = [&](int j) {
            const double dx = points[j].x - points[i].x, dy = points[j].y - points[i].y,
                         dz = points[j].z - points[i].z;
            return dx * dx + dy * dy + dz * dz;
        };
        // Squared distances order the same as real ones. The stable sort leaves ties in index
        // order, so the links come out the same each time.
        std::stable_sort(
            others.begin(), others.end(), [&](int a, int b) { return dist(a) < dist(b); });
        const size_t taken = std::min<size_t>(2, others.size());
        for (size_t n = 0; n < taken; ++n) {
            // Only the lower index stores a link, so two points that pick each other are joined
            // once. If point 5 picks 3 and 9, it adds 5-9, and 3-5 exists only if 3 picked 5.
            const int j = others[n];
            if (j > i)
                links.push_back({i, j, gen.next()});
        }
    }
}

double OMOrbLoader::ease(double x)
{
    if (x < 0)
        return 0;
    if (x > 1)
        return 1;
    const double v = 1 - x;
    // Cubic ease-out, fast at first and slow at the end: 0.5 gives 0.875.
    return 1 - v * v * v;
}

OMOrbLoader::Stage OMOrbLoader::stage(Mode mode, double t, double progress)
{
    switch (mode) {
    case Mode::assemble:
        // The steps overlap: points fly in from 0.15 to 1.55 s, links show from 0.9 to 1.9 s and
        // the ring grows from 1.3 to 2.2 s.
        return {ease((t - 0.15) / 1.4), ease(t - 0.9), ease((t - 1.3) / 0.9)};
    case Mode::progress:
        // The factor 1.15 lights the last points at a progress of about 0.87, before the ring
        // closes.
        return {std::min(1.15 * progress, 1.0), progress, progress};
    case Mode::spin:
        break;
    }
    return {1, 1, 1};
}

std::vector<OMOrbLoader::Projected> OMOrbLoader::project(
    const std::vector<Point>& points, Mode mode, const Stage& stage, double t, const QRectF& bounds)
{
    const double R = 0.4 * bounds.width();
    const QPointF c = bounds.center();
    const double theta = 0.35 * t;
    const double ct = std::cos(theta), st = std::sin(theta);
    const double n = double(points.size());
    std::vector<Projected> out;
    out.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        // Turns the point about the vertical axis; the next lines then tilt the result by 0.35
        // radian towards the viewer's axis.
        const double zr = p.z * ct - p.x * st;
        const QPointF offset(R * (p.x * ct + p.z * st), R * (p.y * tiltCos - zr * tiltSin));
        const double depth = p.y * tiltSin + zr * tiltCos;
        // Progress switches points on in index order: with 46 points and appear at 0.5, the first
        // 23 show. Otherwise each point eases in after its delay, which is below 0.5, so all have
        // arrived when appear is 1.
        double k;
        if (mode == Mode::progress)
            k = double(i) / n < stage.appear ? 1 : 0;
        else
            k = ease(1.6 * stage.appear - p.d);
        // At k = 0 the point sits at its scattered offset, at k = 1 on the sphere.
        out.push_back({c + k * offset + (1 - k) * R * QPointF(p.fx, p.fy), depth, k});
    }
    return out;
}

std::optional<OMOrbLoader::Ring> OMOrbLoader::ring(
    Mode mode, const Stage& stage, double t, double width)
{
    if (stage.ring <= 0)
        return std::nullopt;
    double sweep = 2 * M_PI * stage.ring;
    double head;
    if (mode == Mode::progress) {
        // The tail, head minus sweep, stays at the top while the head advances; a quarter of
        // progress puts the head at angle 0, on the right.
        head = sweep - M_PI / 2;
    } else {
        head = 1.6 * t;
        // Stops at nine tenths of a circle, since a closed ring would hide its gap as it turns.
        sweep = std::min(stage.ring, 1.0) * 2 * M_PI * 0.9;
    }
    // A full spinning ring gets 32 segments when wide and 14 when small; short sweeps still get 8.
    int segments = int(sweep / (2 * M_PI) * (width > 60 ? 36 : 16));
    segments = std::max(segments, 8);
    return Ring {head, sweep, segments};
}

} // namespace ombrel
