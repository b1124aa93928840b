#pragma once

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace ombrel {

// Small secrets (an account token and what goes with it) kept by name under one service. The
// real store is the desktop's Secret Service (the keyring) through QtKeychain; where no Secret
// Service runs, secrets live in this process's memory only and are gone at quit. Nothing is
// ever written to a file of ours. Values never appear in a message of this class.
//
// Calls block the calling (main) thread until the keyring answers, for at most `timeoutMs`,
// while its event loop keeps running.
class SecretStore {
public:
    enum class Outcome {
        done, // stored, or removed
        notFound, // nothing to remove
        failed, // the keyring refused or did not answer
    };

    virtual ~SecretStore() = default;

    // The value stored under `name`; nothing when absent, unreadable or empty.
    virtual std::optional<QString> read(const QString& name) = 0;
    // Stores `value` under `name`, replacing any earlier value in place. An empty value removes
    // the item instead.
    virtual Outcome write(const QString& name, const QString& value) = 0;
    virtual Outcome remove(const QString& name) = 0;
    // Whether values outlive this process (a keyring), or sit in memory only.
    virtual bool isLasting() const = 0;

    // The keyring for `service` when a Secret Service runs on the session bus, else a store in
    // memory.
    static std::unique_ptr<SecretStore> forService(const QString& service);
    // Whether the session bus has a Secret Service now, or can start one.
    static bool secretServiceAvailable();
    static std::unique_ptr<SecretStore> inMemory();

    static constexpr int timeoutMs = 15000;
};

// Secrets kept in this process's memory only.
class MemorySecretStore : public SecretStore {
public:
    std::optional<QString> read(const QString& name) override;
    Outcome write(const QString& name, const QString& value) override;
    Outcome remove(const QString& name) override;
    bool isLasting() const override { return false; }

private:
    std::map<QString, QString> m_values;
};

} // namespace ombrel
