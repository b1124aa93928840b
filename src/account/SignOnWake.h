#pragma once

#include <QObject>

#include <functional>

namespace ombrel {

// Hears the system wake from sleep (logind's PrepareForSleep(false) on the system bus). Without a
// system bus it never fires.
class SignOnWake : public QObject {
    Q_OBJECT
public:
    explicit SignOnWake(std::function<void()> onWake, QObject* parent = nullptr);

private slots:
    void prepareForSleep(bool sleeping);

private:
    std::function<void()> m_onWake;
};

} // namespace ombrel
