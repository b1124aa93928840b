#include "room/OmbrelSpace.h"

#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "platform/ScreenSpace.h"
#include "room/OMRoom.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace ombrel {

namespace ombrelspace_detail {

// The stored "bar.column" dictionary, read strictly: no JSON text or data counts here.
std::optional<QVariantMap> storedColumn()
{
    Defaults* suite = OMRoom::shared ? OMRoom::shared() : nullptr;
    if (!suite)
        return std::nullopt;
    const QVariant column = suite->value(QLatin1String(OMRoom::barColumnKey));
    if (column.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return column.toMap();
}

constexpr int moveMs = 200;

} // namespace ombrelspace_detail

QRectF OmbrelSpace::free(std::optional<int> screen)
{
    return OMRoom::free(screen, QString::fromLatin1(own));
}

QRect OmbrelSpace::freeQt(const QScreen* screen)
{
    const ScreenSpace space = ScreenSpace::current();
    if (space.screens().empty()) {
        const QScreen* fallback = screen ? screen : QGuiApplication::primaryScreen();
        return fallback ? fallback->availableGeometry() : QRect();
    }
    const std::optional<int> index = screen ? OMRoom::screenOf(screen) : std::optional<int>(0);
    if (!index)
        return screen->availableGeometry();
    return space.toQt(free(index)).toRect();
}

bool OmbrelSpace::barColumn()
{
    return ombrelspace_detail::storedColumn().has_value() && OMRoom::applicationRunning
        && OMRoom::applicationRunning(QStringLiteral("com.ombrel.bar"));
}

double OmbrelSpace::barColumnWidth()
{
    const std::optional<QVariantMap> column = ombrelspace_detail::storedColumn();
    if (column) {
        const std::optional<double> width
            = OMRoom::storedNumber(column->value(QStringLiteral("width")));
        if (width && *width > 0)
            return *width;
    }
    return OMRoom::defaultColumnWidth;
}

void OmbrelSpace::keepClear(QWidget* window)
{
    if (!window || !window->isVisible())
        return;
    const ScreenSpace space = ScreenSpace::current();
    const std::optional<int> screen = OMRoom::screenOf(window);
    const QRectF area = free(screen);
    const QRectF frame = space.frameOf(window);
    const bool outRight = frame.right() > area.right() + 1;
    const bool outLeft = frame.left() < area.left() - 1;
    if (!outRight && !outLeft)
        return;
    const double x = std::min(area.right() - frame.width(), std::max(frame.left(), area.left()));
    // Only sideways: what the room cannot do, the screen's own edges still limit.
    const double onScreenX
        = OMRoom::onScreen(QRectF(QPointF(x, frame.y()), frame.size()), screen).x();
    const QRectF target(QPointF(onScreenX, frame.y()), frame.size());
    if (Appearance::shared().reducesMotion()) {
        space.place(window, target);
        return;
    }
    auto* move = new QVariantAnimation(window);
    move->setDuration(ombrelspace_detail::moveMs);
    move->setEasingCurve(QEasingCurve::InOutCubic);
    move->setStartValue(frame);
    move->setEndValue(target);
    QPointer<QWidget> held(window);
    QObject::connect(move, &QVariantAnimation::valueChanged, window, [held](const QVariant& at) {
        if (held)
            ScreenSpace::current().place(held, at.toRectF());
    });
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace ombrel
