#pragma once

#include "platform/Defaults.h"
#include "platform/ScreenSpace.h"
#include "room/OMRoom.h"

#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace ombrel::test {

// A screen room for one test: the screens ScreenSpace answers with, the family apps that count
// as running, and the shared suite (emptied before and after). Everything goes back as it was.
class RoomScope {
public:
    explicit RoomScope(
        std::optional<std::vector<ScreenSpace::Screen>> screens, QStringList running = {})
        : m_running(std::move(running))
        , m_savedShared(OMRoom::shared)
        , m_savedRunning(OMRoom::applicationRunning)
    {
        if (screens)
            ScreenSpace::overrideForTesting(std::move(screens));
        OMRoom::shared = [] { return &suite(); };
        OMRoom::applicationRunning
            = [this](const QString& identifier) { return m_running.contains(identifier); };
        suite().clear();
    }
    ~RoomScope()
    {
        suite().clear();
        ScreenSpace::overrideForTesting(std::nullopt);
        OMRoom::shared = m_savedShared;
        OMRoom::applicationRunning = m_savedRunning;
    }
    RoomScope(const RoomScope&) = delete;
    RoomScope& operator=(const RoomScope&) = delete;

    static Defaults& suite() { return Defaults::suite(QString::fromLatin1(Defaults::sharedSuite)); }
    void set(const QString& key, const QVariant& value) { suite().set(key, value); }
    // A strip of a family app, as it publishes one.
    void strip(const QString& app, double width, const QString& edge)
    {
        set(QStringLiteral("space.") + app,
            QVariantMap {{QStringLiteral("width"), width}, {QStringLiteral("edge"), edge}});
    }
    void setRunning(const QStringList& identifiers) { m_running = identifiers; }

private:
    QStringList m_running;
    std::function<Defaults*()> m_savedShared;
    std::function<bool(const QString&)> m_savedRunning;
};

} // namespace ombrel::test
