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
    // One move per window: a second notice (the room and the bar both tell of one change)
    // takes over from the first instead of fighting it.
    const QString moveName = QStringLiteral("ombrel-keep-clear");
    for (auto* running :
        window->findChildren<QVariantAnimation*>(moveName, Qt::FindDirectChildrenOnly))
        delete running;
    if (Appearance::shared().reducesMotion()) {
        space.place(window, target);
        return;
    }
    auto* move = new QVariantAnimation(window);
    move->setObjectName(moveName);
    move->setDuration(ombrelspace_detail::moveMs);
    move->setEasingCurve(QEasingCurve::InOutCubic);
    move->setStartValue(frame.x());
    move->setEndValue(target.x());
    QPointer<QWidget> held(window);
    // Only sideways, step by step from where the window is now: a frame read at the start and
    // replayed for the whole move would undo whatever moved or resized the window meanwhile
    // (the panel shown elsewhere, grown or shrunk), and put it back where it no longer fits.
    QObject::connect(
        move, &QVariantAnimation::valueChanged, window, [held, move](const QVariant& x) {
            if (!held || !held->isVisible()) {
                move->stop();
                return;
            }
            const ScreenSpace now = ScreenSpace::current();
            const QRectF at = now.frameOf(held);
            now.place(held, QRectF(QPointF(x.toDouble(), at.y()), at.size()));
        });
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace ombrel
