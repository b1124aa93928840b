/*
 * Decides whether a process or program file is a family app, and keeps the turned-off and
 * connected lists in Defaults. A Caller goes through checker, normally realSignature, to
 * ombrelApp, which accepts the resulting Signature and looks up its name; verifiedApp then also
 * refuses apps the user has turned off. File checks work on open descriptors, so what was examined
 * is what gets read. Failures along the way come back as nullopt or false, which callers treat as
 * a refusal. The checker, the announcer, the store and the world are shared static state that a
 * host can replace.
 */
#include "kit/OMTrust.h"

#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/PeerCredentials.h"
#include "platform/ProcessInfo.h"
#include "platform/Sodium.h"

#include <QFile>
#include <QSet>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#ifndef OMBREL_FAMILY_KEY
// The maker's public key; its secret half never leaves the maker's signing machine.
#define OMBREL_FAMILY_KEY "483688768ab66163aac14ef6638470b9b66530bac4e0d7b65101d3bb8f3d0b27"
#endif
#ifndef OMBREL_FAMILY_LIST
#define OMBREL_FAMILY_LIST "/usr/share/ombrel/family-apps"
#endif

namespace ombrel {

namespace omtrust {

// A file descriptor closed when it goes out of scope.
class File {
public:
    explicit File(int descriptor)
        : m_fd(descriptor)
    {
    }
    // A failed open leaves -1 here, which must not be passed to close.
    ~File()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice, perhaps after the number had gone to another
    // file.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

// A regular file that belongs to the installation's owner and that nobody else may change.
bool isInstalled(int fd, const OMTrust::World& world, struct stat* info)
{
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode))
        return false;
    // Mode 0755 passes; 0775 fails on the group's write bit. The caller also gets `info` filled,
    // for its size, device and inode.
    return info->st_uid == world.installOwner && (info->st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_CLOEXEC keeps the
// descriptor from programs started meanwhile.
int openPlain(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

// Gives the whole file or nothing. Ownership and size are taken from the open descriptor, so
// swapping the path afterwards does not change what is read. A size equal to `cap` still passes,
// and an empty file gives an empty array, not nullopt.
std::optional<QByteArray> readInstalled(
    const QString& path, qint64 cap, const OMTrust::World& world)
{
    File file(openPlain(path));
    struct stat info = {};
    if (!file.isOpen() || !isInstalled(file.fd(), world, &info) || info.st_size > cap)
        return std::nullopt;
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype held = 0;
    while (held < bytes.size()) {
        const ssize_t got = ::read(file.fd(), bytes.data() + held, size_t(bytes.size() - held));
        // Zero here means the file shrank after fstat; a partial list or signature must not be
        // returned.
        if (got <= 0)
            return std::nullopt;
        held += got;
    }
    return bytes;
}

struct Entry {
    QString id;
    QString path;
};

// Bad lines are skipped one by one, while an unreadable or oversized list gives no entries, so no
// program can match.
std::vector<Entry> familyList(const OMTrust::World& world)
{
    std::vector<Entry> entries;
    const auto bytes = readInstalled(world.familyList, OMTrust::longestList, world);
    if (!bytes)
        return entries;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Only the first space separates, so a path may contain spaces: "com.ombrel.notes /opt/my
        // notes" splits at index 16 into the id and "/opt/my notes". A line without a space gives
        // -1 and is dropped.
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space <= 0)
            continue;
        const QString path = line.mid(space + 1).trimmed();
        if (path.startsWith(QLatin1Char('/')))
            entries.push_back({line.left(space), path});
    }
    return entries;
}

// Ed25519 over the whole program, read in pieces (the pre-hashed form, so that a large program
// is never held whole).
bool verifies(int fd, const QByteArray& signature, const QByteArray& publicKey)
{
    // The functions are looked up in the loaded library by name, typed from the header's
    // declarations; a null one makes the check fail. The multi-part calls use Ed25519ph, so a
    // plain Ed25519 signature over the same bytes does not verify.
    auto* init = sodium().entry<decltype(::crypto_sign_init)>("crypto_sign_init");
    auto* update = sodium().entry<decltype(::crypto_sign_update)>("crypto_sign_update");
    auto* finish = sodium().entry<decltype(::crypto_sign_final_verify)>("crypto_sign_final_verify");
    // The sizes must match exactly, because the library reads fixed lengths from both pointers.
    // The seek makes hashing start at the first byte.
    if (!init || !update || !finish || signature.size() != crypto_sign_BYTES
        || publicKey.size() != crypto_sign_PUBLICKEYBYTES || lseek(fd, 0, SEEK_SET) != 0)
        return false;
    crypto_sign_state state;
    init(&state);
    std::vector<unsigned char> chunk(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        // A read error must fail the check; treating it as the end would hash just part of the
        // program.
        if (got < 0)
            return false;
        if (got == 0)
            break;
        update(&state, chunk.data(), size_t(got));
    }
    auto* sig = reinterpret_cast<unsigned char*>(const_cast<char*>(signature.constData()));
    return finish(&state, sig, reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

// Takes the owner of the process's /proc directory as its user. A process that has gone gives
// nullopt, which is unequal to every user number.
std::optional<uint> processOwner(qint64 processID)
{
    struct stat info = {};
    const QByteArray dir = "/proc/" + QByteArray::number(processID);
    if (::stat(dir.constData(), &info) != 0)
        return std::nullopt;
    return uint(info.st_uid);
}

// Without a store the list reads as empty, and updateList changes nothing.
QStringList listAt(const QString& key)
{
    Defaults* store = OMTrust::defaults ? OMTrust::defaults() : nullptr;
    return store ? store->stringArray(key) : QStringList();
}

void updateList(const QString& key, const QString& id, bool member)
{
    Defaults* store = OMTrust::defaults ? OMTrust::defaults() : nullptr;
    if (!store)
        return;
    const QStringList before = store->stringArray(key);
    // The set removes duplicates and makes adding or removing twice harmless. Its iteration order
    // is not stable, hence the sort before storing.
    QSet<QString> ids(before.begin(), before.end());
    if (member)
        ids.insert(id);
    else
        ids.remove(id);
    QStringList sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    store->set(key, sorted);
}

} // namespace omtrust

// ombrelApp calls through this, so a replacement also decides what verifiedApp and both
// isOmbrelApp forms answer.
std::function<std::optional<OMTrust::Signature>(const OMTrust::Caller&)> OMTrust::checker
    = &OMTrust::realSignature;
std::function<void(const QString&)> OMTrust::announce
    = [](const QString& id) { DistributedNotifications::post(appsChanged, id); };
std::function<Defaults*()> OMTrust::defaults = [] { return &Defaults::standard(); };

OMTrust::World OMTrust::installedWorld()
{
    World world;
    world.familyList = QStringLiteral(OMBREL_FAMILY_LIST);
    world.publicKey = QByteArray::fromHex(OMBREL_FAMILY_KEY);
    world.installOwner = 0;
    world.ownUser = PeerCredentials::ownUserID();
    world.startTime = &ProcessInfo::startTime;
    return world;
}

// Built on the first call and returned as a changeable reference; realSignature copies it at the
// start of each check.
OMTrust::World& OMTrust::world()
{
    static World current = installedWorld();
    return current;
}

// Ids missing here are refused by ombrelApp even with a good signature. The bar and its helper are
// separate ids that share one display name.
const std::map<QString, QString>& OMTrust::apps()
{
    static const std::map<QString, QString> table {
        {QStringLiteral("com.ombrel.capture"), QStringLiteral("Ombrel Capture")},
        {QStringLiteral("com.ombrel.tarnel"), QStringLiteral("Tarnel")},
        {QStringLiteral("com.ombrel.notes"), QStringLiteral("Ombrel Notes")},
        {QStringLiteral("com.ombrel.mail"), QStringLiteral("Ombrel Mail")},
        {QStringLiteral("com.ombrel.calendar"), QStringLiteral("Ombrel Calendar")},
        {QStringLiteral("com.ombrel.files"), QStringLiteral("Ombrel Files")},
        {QStringLiteral("com.ombrel.bar"), QStringLiteral("Ombrel Bar")},
        {QStringLiteral("com.ombrel.bar.helper"), QStringLiteral("Ombrel Bar")},
        {QStringLiteral("com.ombrel.cli"), QStringLiteral("Ombrel Command Line")},
    };
    return table;
}

// A subset of apps(): the helper and the command line are recognised but not offered in the list.
const QStringList& OMTrust::appBundles()
{
    static const QStringList order {QStringLiteral("com.ombrel.capture"),
        QStringLiteral("com.ombrel.tarnel"), QStringLiteral("com.ombrel.notes"),
        QStringLiteral("com.ombrel.mail"), QStringLiteral("com.ombrel.calendar"),
        QStringLiteral("com.ombrel.files"), QStringLiteral("com.ombrel.bar")};
    return order;
}

const std::map<QString, QString>& OMTrust::ids()
{
    static const std::map<QString, QString> table {
        {QStringLiteral("capture"), QStringLiteral("com.ombrel.capture")},
        {QStringLiteral("tarnel"), QStringLiteral("com.ombrel.tarnel")},
        {QStringLiteral("notes"), QStringLiteral("com.ombrel.notes")},
        {QStringLiteral("mail"), QStringLiteral("com.ombrel.mail")},
        {QStringLiteral("calendar"), QStringLiteral("com.ombrel.calendar")},
        {QStringLiteral("files"), QStringLiteral("com.ombrel.files")},
        {QStringLiteral("bar"), QStringLiteral("com.ombrel.bar")},
        {QStringLiteral("cli"), QStringLiteral("com.ombrel.cli")},
    };
    return table;
}

// Gathers evidence and leaves the verdict to ombrelApp: nullopt means the caller could not be
// examined or is not listed, while a listed program without a valid signature still gives a
// Signature, with developerID false and no team. The order matters for a running process: start
// time first, then file and signature, then start time again.
std::optional<OMTrust::Signature> OMTrust::realSignature(const Caller& caller)
{
    using namespace omtrust;
    // A copy, so that one check uses the same list, key and owner throughout.
    const World w = world();
    if (!sodiumReady())
        return std::nullopt;

    const bool running = caller.kind != Caller::Kind::program;
    std::optional<qint64> startedBefore;
    if (running) {
        if (caller.processID <= 0 || !w.startTime)
            return std::nullopt;
        // Only a peer brings a user number from its socket; for both running kinds the owner is
        // also read from /proc below.
        if (caller.kind == Caller::Kind::peer && caller.userID != w.ownUser)
            return std::nullopt;
        startedBefore = w.startTime(caller.processID);
        if (!startedBefore || processOwner(caller.processID) != w.ownUser)
            return std::nullopt;
    }
    // The running process's own file, whatever name it was started by.
    const QString programPath
        = running ? QStringLiteral("/proc/%1/exe").arg(caller.processID) : caller.path;
    // /proc/<pid>/exe is itself a link, so openPlain would refuse it. Opening it reaches the file
    // being run even if that file has since been renamed or deleted.
    File program(running ? ::open(QFile::encodeName(programPath).constData(), O_RDONLY | O_CLOEXEC)
                         : openPlain(programPath));
    struct stat programInfo = {};
    if (!program.isOpen() || !isInstalled(program.fd(), w, &programInfo)
        || programInfo.st_size > longestProgram)
        return std::nullopt;

    std::optional<Entry> found;
    // Device and inode identify the file, so a listed path that is a link to it matches too. A
    // process still running an old file that an update replaced with a new one no longer matches.
    for (const Entry& entry : familyList(w)) {
        struct stat listed = {};
        if (::stat(QFile::encodeName(entry.path).constData(), &listed) == 0
            && listed.st_dev == programInfo.st_dev && listed.st_ino == programInfo.st_ino) {
            found = entry;
            break;
        }
    }
    if (!found)
        return std::nullopt;
    // The signature's path comes from the list entry, not from the caller. The cap admits shorter
    // files, but verifies() insists on the full length.
    const auto signature = readInstalled(found->path + signatureSuffix, crypto_sign_BYTES, w);
    const bool signedByMaker = signature && verifies(program.fd(), *signature, w.publicKey);

    // This has to follow the last read of the program: if the process ended and its number was
    // reused meanwhile, the new process has another start time and the result is dropped.
    if (running && w.startTime(caller.processID) != startedBefore)
        return std::nullopt;
    Signature result;
    result.identifier = found->id;
    if (signedByMaker)
        result.teamID = teamIdentifier;
    result.developerID = signedByMaker;
    return result;
}

// Requires a verified signature, the expected team and a known id; no caller or no checker is a
// refusal. The turned-off list is not consulted here.
std::optional<OMTrust::App> OMTrust::ombrelApp(const std::optional<Caller>& caller)
{
    if (!caller || !checker)
        return std::nullopt;
    const auto signature = checker(*caller);
    if (!signature || !signature->developerID || signature->teamID != teamIdentifier)
        return std::nullopt;
    const auto found = apps().find(signature->identifier);
    if (found == apps().end())
        return std::nullopt;
    return App {found->first, found->second};
}

std::optional<OMTrust::App> OMTrust::verifiedApp(const std::optional<Caller>& caller)
{
    auto app = ombrelApp(caller);
    if (app && isTurnedOff(app->bundleID))
        return std::nullopt;
    return app;
}

// Tells whose app it is, not whether it may come in: an app the user turned off still gives true.
// verifiedApp covers both.
bool OMTrust::isOmbrelApp(qint64 processID)
{
    return ombrelApp(Caller::pid(processID)).has_value();
}

bool OMTrust::isOmbrelApp(const QString& programPath)
{
    return ombrelApp(Caller::program(programPath)).has_value();
}

bool OMTrust::isTurnedOff(const QString& bundleID)
{
    return omtrust::listAt(offKey).contains(bundleID);
}

// Turning an app off also removes it from the connected list; turning it on again does not
// reconnect it.
void OMTrust::setTurnedOff(const QString& bundleID, bool off)
{
    omtrust::updateList(offKey, bundleID, off);
    if (off)
        setConnected(bundleID, false);
}

bool OMTrust::hasConnected(const QString& bundleID)
{
    return omtrust::listAt(connectedKey).contains(bundleID);
}

// Connecting announces the id even if it was already in the list; disconnecting is silent.
void OMTrust::setConnected(const QString& bundleID, bool connected)
{
    omtrust::updateList(connectedKey, bundleID, connected);
    if (connected && announce)
        announce(bundleID);
}

std::optional<QString> OMTrust::name(const QString& bundleID)
{
    const auto found = apps().find(bundleID);
    return found == apps().end() ? std::nullopt : std::optional<QString>(found->second);
}

// Resolves in two steps: "cli" gives "com.ombrel.cli", whose name is "Ombrel Command Line". An
// unknown short name gives nullopt.
std::optional<QString> OMTrust::nameForID(const QString& shortName)
{
    const auto found = ids().find(shortName);
    return found == ids().end() ? std::nullopt : name(found->second);
}

} // namespace ombrel
