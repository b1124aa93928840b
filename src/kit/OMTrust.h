#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace ombrel {

class Defaults;

// Whether another program is one of the maker's own apps, and the per-user lists of family apps
// turned off (no longer let in without asking) and connected.
//
// A program counts as a family app only when all of this holds: it runs as this user; the file
// it runs (read through the process table, not by name) is listed for a family app in the
// installed family list; that list, the program and its signature file belong to the
// installation's owner (root) and nobody else may change them; the program's bytes carry a
// detached Ed25519 signature that verifies against the maker's public key; and the process's
// start time is the same before and after all of that, so a process number that was reused
// meanwhile never passes. Anything that cannot be read counts as "not a family app".
//
// The checks block on the file system: run them off the main thread. The lists are read and
// written on the main thread.
class OMTrust {
public:
    // How a program to be examined is named.
    struct Caller {
        enum class Kind { peer, pid, program };
        Kind kind = Kind::pid;
        qint64 processID = 0; // peer, pid
        uint userID = 0; // peer: the user the kernel recorded for the socket's other end
        QString path; // program: a program file on disk
        bool operator==(const Caller&) const = default;
        static Caller peer(qint64 processID, uint userID)
        {
            return {Kind::peer, processID, userID, {}};
        }
        static Caller pid(qint64 processID) { return {Kind::pid, processID, 0, {}}; }
        static Caller program(const QString& path) { return {Kind::program, 0, 0, path}; }
    };

    // What the signature check read.
    struct Signature {
        QString identifier; // the family app's id, from the installed list
        std::optional<QString> teamID; // the maker's team when the maker's key signed it
        bool developerID = false; // the signature verified and the files are the owner's
        bool operator==(const Signature&) const = default;
    };

    // A verified family app.
    struct App {
        QString bundleID;
        QString name;
        bool operator==(const App&) const = default;
    };

    // Everything outside the program that the check reads. The defaults are the installation's:
    // nothing here ever starts out trusting more.
    struct World {
        QString familyList; // lines of "<app id> <absolute program path>"
        QByteArray publicKey; // 32 bytes of Ed25519 public key
        uint installOwner = 0; // the user who must own the list, the programs and signatures
        uint ownUser = 0; // the user a peer must run as
        std::function<std::optional<qint64>(qint64)> startTime; // of a process, in ticks
    };

    static inline const QString teamIdentifier = QStringLiteral("K7W3P0QZ5N");
    static inline const QString appsChanged = QStringLiteral("com.ombrel.apps.changed");
    static inline const QString offKey = QStringLiteral("omTrustTurnedOff");
    static inline const QString connectedKey = QStringLiteral("omTrustConnected");
    // A program's signature lies beside it, named after it with this ending.
    static inline const QString signatureSuffix = QStringLiteral(".sig");
    // The longest family list and program read.
    static constexpr qint64 longestList = 64 * 1024;
    static constexpr qint64 longestProgram = 1024LL * 1024 * 1024;

    // The family-app table: app id to display name.
    static const std::map<QString, QString>& apps();
    // The family apps the trusted-apps list offers, in display order: this app first, the
    // companion last.
    static const QStringList& appBundles();
    // Short name to app id.
    static const std::map<QString, QString>& ids();

    static std::optional<Signature> realSignature(const Caller& caller);
    static std::optional<App> ombrelApp(const std::optional<Caller>& caller);
    static std::optional<App> verifiedApp(const std::optional<Caller>& caller);
    static bool isOmbrelApp(qint64 processID);
    static bool isOmbrelApp(const QString& programPath);

    static bool isTurnedOff(const QString& bundleID);
    static void setTurnedOff(const QString& bundleID, bool off);
    static bool hasConnected(const QString& bundleID);
    static void setConnected(const QString& bundleID, bool connected);
    static std::optional<QString> name(const QString& bundleID);
    static std::optional<QString> nameForID(const QString& shortName);

    // Replaceable before first use (a host or a test puts its own in their place).
    static std::function<std::optional<Signature>(const Caller&)> checker;
    static std::function<void(const QString&)> announce;
    static std::function<Defaults*()> defaults;
    // The installation's world; a test sets a copy with its own list, key and owner.
    static World& world();
    static World installedWorld();
};

} // namespace ombrel
