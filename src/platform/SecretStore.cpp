/*
 * Keeps named secrets in the desktop keyring or, without one, in a map in this process. forService
 * asks the session bus which of the two to build, and the returned object stays with that choice.
 * The keyring store turns each asynchronous QtKeychain job into a blocking call through run(),
 * then maps the job's error to a value or an Outcome. In both stores writing an empty value
 * removes the item.
 */
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <functional>

namespace ombrel {

namespace secretstore {

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

// Runs one keyring job to its end, or gives up after the time-out. A finished job is handed to
// `finished` and deleted; one that did not answer in time deletes itself when it ends.
bool run(QKeychain::Job* job, QKeychain::Error& error,
    const std::function<void(QKeychain::Job*)>& finished = {})
{
    // The job has to outlive its finished signal, since its error and data are read after the loop
    // has ended.
    job->setAutoDelete(false);
    QEventLoop loop;
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(SecretStore::timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(), and a quit() sent before exec() is lost, so the loop would
    // then sit until the time-out. Clicks and keys are held back while waiting; timers and other
    // events still run.
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        // The handler refers to locals of this call, so it is cut off before they go. From here
        // the job owns itself and the caller must not touch it.
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        error = QKeychain::OtherError;
        return false;
    }
    error = job->error();
    if (finished)
        finished(job);
    delete job;
    return true;
}

class KeyringSecretStore : public SecretStore {
public:
    explicit KeyringSecretStore(const QString& service)
        : m_service(service)
    {
    }

    std::optional<QString> read(const QString& name) override
    {
        auto* job = new QKeychain::ReadPasswordJob(m_service);
        job->setKey(name);
        QString value;
        QKeychain::Error error;
        // The text is copied out in the callback because run() deletes the job before it returns;
        // on a time-out the callback isn't called.
        const bool answered = run(job, error, [&value](QKeychain::Job* done) {
            value = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
        });
        if (!answered || error != QKeychain::NoError || value.isEmpty())
            return std::nullopt;
        return value;
    }

    Outcome write(const QString& name, const QString& value) override
    {
        if (value.isEmpty())
            return remove(name);
        // The Secret Service replaces an item with the same attributes in place, so the old
        // value stays until the new one is safely stored.
        auto* job = new QKeychain::WritePasswordJob(m_service);
        job->setKey(name);
        job->setTextData(value);
        QKeychain::Error error;
        // After a time-out this answers failed although the job goes on and may still store the
        // value.
        return run(job, error) && error == QKeychain::NoError ? Outcome::done : Outcome::failed;
    }

    Outcome remove(const QString& name) override
    {
        auto* job = new QKeychain::DeletePasswordJob(m_service);
        job->setKey(name);
        QKeychain::Error error;
        if (!run(job, error))
            return Outcome::failed;
        if (error == QKeychain::NoError)
            return Outcome::done;
        return error == QKeychain::EntryNotFound ? Outcome::notFound : Outcome::failed;
    }

    bool isLasting() const override { return true; }

private:
    QString m_service;
};

} // namespace secretstore

std::optional<QString> MemorySecretStore::read(const QString& name)
{
    const auto found = m_values.find(name);
    if (found == m_values.end() || found->second.isEmpty())
        return std::nullopt;
    return found->second;
}

SecretStore::Outcome MemorySecretStore::write(const QString& name, const QString& value)
{
    if (value.isEmpty())
        return remove(name);
    m_values[name] = value;
    return Outcome::done;
}

SecretStore::Outcome MemorySecretStore::remove(const QString& name)
{
    return m_values.erase(name) > 0 ? Outcome::done : Outcome::notFound;
}

bool SecretStore::secretServiceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(secretstore::secretServiceName).value())
        return true;
    // A service that is not running yet still counts when the bus can start it on demand; an error
    // reply counts as no service.
    const QDBusReply<QStringList> activatable
        = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(secretstore::secretServiceName);
}

std::unique_ptr<SecretStore> SecretStore::forService(const QString& service)
{
    // Checked once per call: a memory store handed out here does not move to a keyring that
    // appears later.
    if (secretServiceAvailable())
        return std::make_unique<secretstore::KeyringSecretStore>(service);
    return inMemory();
}

std::unique_ptr<SecretStore> SecretStore::inMemory()
{
    return std::make_unique<MemorySecretStore>();
}

} // namespace ombrel
