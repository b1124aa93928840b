#include "platform/ScreenSource.h"

#include "platform/ScreenSourceX11.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace ombrel {

namespace {

// Used when there is no X display (headless runs): it has nothing to grab.
class NoScreenSource final : public ScreenSource {
public:
    // An empty list counts as an answer, unlike nullopt, which would mean that asking had failed.
    std::optional<Content> shareableContent(QString*) override { return Content {}; }
    QCoro::Task<Grab> grabDisplay(Display, QSize, std::vector<qint64>) override
    {
        co_return Grab {{}, QStringLiteral("There is no screen to capture.")};
    }
    QCoro::Task<Grab> grabWindow(Window, QSize) override
    {
        co_return Grab {{}, QStringLiteral("There is no screen to capture.")};
    }
};

ScreenSource* s_sourceOverride = nullptr;
X11ScreenSource* g_x11 = nullptr;

// Whole pixels, truncated; the small nudge keeps 1920 from becoming 1919 after a division and
// a multiplication that do not round-trip exactly.
int wholePixels(double value)
{
    return static_cast<int>(std::trunc(value + 1e-6));
}

} // namespace

std::optional<quint32> ScreenSource::screenNumber(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    const auto content = shareableContent();
    if (!content)
        return std::nullopt;
    // The first display with the same name wins; no match gives nullopt, never a made-up number.
    for (const Display& display : content->displays) {
        if (display.name == screen->name())
            return display.displayID;
    }
    return std::nullopt;
}

std::shared_ptr<void> ScreenSource::keepWindowContent(const Window&)
{
    return {};
}

QCoro::Task<ScreenSource::Grab> ScreenSource::glimpseWindow(Window window, QSize size)
{
    co_return co_await grabWindow(std::move(window), size);
}

std::vector<ScreenSource::Window> ScreenSource::windows()
{
    auto content = shareableContent();
    return content ? std::move(content->windows) : std::vector<Window> {};
}

ScreenSource& ScreenSource::current()
{
    if (s_sourceOverride)
        return *s_sourceOverride;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Made once and gone with the application object, so its worker threads end while Qt
        // is still there to end them.
        static X11ScreenSource* x11 = [] {
            auto* source = new X11ScreenSource;
            qAddPostRoutine([] { delete std::exchange(g_x11, nullptr); });
            g_x11 = source;
            return source;
        }();
        // The static `x11` keeps its old address after the post routine has deleted the object, so
        // `g_x11` is what tells whether it still lives; later callers get the empty source.
        if (g_x11)
            return *x11;
    }
    static NoScreenSource none;
    return none;
}

void ScreenSource::setCurrent(ScreenSource* source)
{
    s_sourceOverride = source;
}

// Shrinks but never enlarges: 1920x1080 points at scale 2 are 3840x2160 pixels, so with a
// `maxEdge` of 2400 `k` is 0.625 and the result 2400x1350. An empty size keeps `k` at 1, avoiding
// a division by zero.
QSize GrabSize::forDisplay(QSizeF pointSize, double scale, double maxEdge)
{
    const double pixelWidth = scale * pointSize.width();
    const double pixelHeight = scale * pointSize.height();
    const double longest = std::max(pixelWidth, pixelHeight);
    const double k = longest > 0 ? std::min(maxEdge / longest, 1.0) : 1.0;
    return {wholePixels(pixelWidth * k), wholePixels(pixelHeight * k)};
}

QSize GrabSize::forWindow(QSizeF framePoints, double pointToPixel, double maxEdge)
{
    const double longest = std::max(framePoints.width(), framePoints.height()) * pointToPixel;
    const double k = longest > 0 ? std::min(maxEdge / longest, 1.0) : 1.0;
    return {wholePixels(framePoints.width() * pointToPixel * k),
        wholePixels(framePoints.height() * pointToPixel * k)};
}

} // namespace ombrel
