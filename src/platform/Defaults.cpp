#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <map>
#include <utility>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {

namespace {

// Problems with the domains' files wait here for the application's listener.
struct ProblemDesk {
    QMutex mutex;
    std::vector<Defaults::Problem> waiting;
    std::function<void(const Defaults::Problem&)> tell;
};

ProblemDesk& problemDesk()
{
    static ProblemDesk* desk = new ProblemDesk;
    return *desk;
}

void deliver(
    const std::function<void(const Defaults::Problem&)>& tell, const Defaults::Problem& problem)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [tell, problem] { tell(problem); }, Qt::QueuedConnection);
    }
}

void report(const Defaults::Problem& problem)
{
    ProblemDesk& desk = problemDesk();
    QMutexLocker lock(&desk.mutex);
    if (desk.tell)
        deliver(desk.tell, problem);
    else
        desk.waiting.push_back(problem);
}

// What reading a domain's file gave.
struct Read {
    QVariantMap map;
    bool damaged = false;
    bool seenOne = false;
    struct stat seen { }; // the file that was read
};

// The file's keys; a missing or empty file is an empty domain. Anything else that does not
// read as a JSON object of a sensible size is damaged.
Read readFile(const QString& path)
{
    Read read;
    const QByteArray name = QFile::encodeName(path);
    // Not held up by a pipe someone put in its place.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        read.damaged = errno != ENOENT;
        read.seenOne = ::stat(name.constData(), &read.seen) == 0;
        return read;
    }
    read.seenOne = ::fstat(fd, &read.seen) == 0;
    // Settings are a few kilobytes; a far larger file is damage, and reading it whole would
    // take many times its size in memory at start-up.
    if (!read.seenOne || !S_ISREG(read.seen.st_mode) || read.seen.st_size > Defaults::largestFile) {
        ::close(fd);
        read.damaged = true;
        return read;
    }
    QByteArray bytes(qsizetype(read.seen.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            read.damaged = true;
            return read;
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(fd);
    bytes.truncate(filled);
    if (bytes.size() > Defaults::largestFile) {
        read.damaged = true;
        return read;
    }
    if (bytes.trimmed().isEmpty())
        return read;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        read.damaged = true;
        return read;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        read.map.insert(it.key(), it.value().toVariant());
    return read;
}

// Puts the damaged file that was read out of the domain's way, under a name no earlier damaged
// copy has, so the user can still recover whatever it held by hand. Gives where it went; empty
// when it stays (it was replaced meanwhile, or cannot be moved).
QString putAside(const QString& path, const Read& read)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat now { };
    if (!read.seenOne || ::stat(name.constData(), &now) != 0 || now.st_dev != read.seen.st_dev
        || now.st_ino != read.seen.st_ino || now.st_mtim.tv_sec != read.seen.st_mtim.tv_sec
        || now.st_mtim.tv_nsec != read.seen.st_mtim.tv_nsec)
        return {};
    for (int n = 1; n < 1000; ++n) {
        const QString aside = path + QStringLiteral(".damaged")
            + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString());
        const QByteArray asideName = QFile::encodeName(aside);
        if (::renameat2(
                AT_FDCWD, name.constData(), AT_FDCWD, asideName.constData(), RENAME_NOREPLACE)
            == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return {};
        // A file system without the no-replace flag.
        struct stat taken;
        if (::lstat(asideName.constData(), &taken) == 0)
            continue;
        return ::rename(name.constData(), asideName.constData()) == 0 ? aside : QString();
    }
    return {};
}

bool writeFile(const QString& path, const QVariantMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    // Written beside and renamed over, so a reader sees the old file or the new one, whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

// The domain's writers take turns through a lock on a file of its own that is never removed:
// the kernel lets go of it when its holder closes it or dies, so a lock can never be left
// behind, or taken from a live holder as a stale one.
class WriteLock {
public:
    explicit WriteLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
            O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~WriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Keys as they were always stored: no leading, trailing or doubled slashes.
QString normalizedKey(const QString& key)
{
    QString result;
    result.reserve(key.size());
    for (const QChar c : key) {
        if (c == QLatin1Char('/') && (result.isEmpty() || result.endsWith(QLatin1Char('/'))))
            continue;
        result += c;
    }
    if (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

struct Registry {
    QMutex mutex;
    QString folderOverride;
    std::map<QString, std::unique_ptr<Defaults>> domains;
};

// Never destroyed: pending changes are written when the application object goes, while
// everything QSettings needs still exists.
Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

void writeEverythingAtExit()
{
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    qAddPostRoutine(&Defaults::synchronizeAll);
    QObject::connect(
        QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &Defaults::synchronizeAll);
}

QString pathFor(const QString& folder, QString domain)
{
    // A domain is one file name in the folder, whatever the name holds.
    domain.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (domain.isEmpty() || domain.startsWith(QLatin1Char('.')))
        domain.prepend(QLatin1Char('_'));
    return folder + QLatin1Char('/') + domain + QStringLiteral(".json");
}

QString numberText(double value)
{
    if (value == 0)
        value = 0; // no "-0"
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<std::pair<double, double>> twoNumbers(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
    auto matches = number.globalMatch(text);
    double values[2] = {0, 0};
    for (double& value : values) {
        if (!matches.hasNext())
            return std::nullopt;
        bool ok = false;
        value = matches.next().captured(0).toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    return std::pair {values[0], values[1]};
}

} // namespace

struct Defaults::Pending {
    QMutex mutex;
    Defaults* owner = nullptr; // null once the object is gone
};

Defaults::Defaults(const QString& domain, const QString& path)
    : m_domain(domain)
    , m_path(path)
    , m_pending(std::make_shared<Pending>())
{
    m_pending->owner = this;
}

Defaults::~Defaults()
{
    // A write still queued finds the object gone and does nothing: what it would have written
    // is written here.
    {
        QMutexLocker lock(&m_pending->mutex);
        m_pending->owner = nullptr;
    }
    synchronize();
}

QString Defaults::folder()
{
    Registry& reg = registry();
    QMutexLocker lock(&reg.mutex);
    if (!reg.folderOverride.isEmpty())
        return reg.folderOverride;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Ombrel");
}

Defaults& Defaults::standard()
{
    return suite(QString::fromLatin1(standardDomain));
}

Defaults& Defaults::suite(const QString& name)
{
    const QString base = folder();
    writeEverythingAtExit();
    Registry& reg = registry();
    QMutexLocker lock(&reg.mutex);
    auto& slot = reg.domains[name];
    if (!slot) {
        QDir().mkpath(base);
        slot = std::make_unique<Defaults>(name, pathFor(base, name));
    }
    return *slot;
}

void Defaults::resetForTesting(const QString& folderOverride)
{
    Registry& reg = registry();
    {
        QMutexLocker lock(&reg.mutex);
        reg.folderOverride = folderOverride;
    }
    const QString base = folder();
    QDir().mkpath(base);
    QMutexLocker lock(&reg.mutex);
    // The objects stay (callers may hold references); each reopens its file.
    for (auto& [name, defaults] : reg.domains) {
        QMutexLocker own(&defaults->m_mutex);
        defaults->synchronizeLocked();
        defaults->reopenLocked(pathFor(base, name));
    }
}

QString Defaults::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_path;
}

QVariant Defaults::read(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    const QString name = normalizedKey(key);
    if (const auto change = m_changes.find(name); change != m_changes.end())
        return change->second.value_or(QVariant());
    return m_stored.value(name);
}

void Defaults::refreshLocked() const
{
    // Picks up other processes' writes; one stat when the file has not changed. The file is
    // looked at before it is read, so what is read is never older than what was looked at.
    FileIdentity identity;
    struct stat info { };
    if (::stat(QFile::encodeName(m_path).constData(), &info) == 0) {
        identity.exists = true;
        identity.size = info.st_size;
        identity.inode = qint64(info.st_ino);
        identity.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        identity.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    }
    if (m_storedIdentity == identity)
        return;
    m_stored.clear();
    if (identity.exists) {
        Read read = readFile(m_path);
        if (read.damaged) {
            const QString keptAs = putAside(m_path, read);
            if (!keptAs.isEmpty())
                identity = FileIdentity {};
            report({Problem::Kind::reset, m_domain, m_path, keptAs, {}});
        }
        m_stored = std::move(read.map);
    }
    m_storedIdentity = identity;
}

QVariantMap Defaults::withChanges(QVariantMap map) const
{
    for (const auto& [key, change] : m_changes) {
        if (change)
            map.insert(key, *change);
        else
            map.remove(key);
    }
    return map;
}

void Defaults::reopenLocked(const QString& path)
{
    m_path = path;
    m_stored.clear();
    m_storedIdentity.reset();
    m_changes.clear();
    m_dirty = false;
}

bool Defaults::contains(const QString& key) const
{
    return read(key).isValid();
}

QVariant Defaults::value(const QString& key, const QVariant& fallback) const
{
    const QVariant stored = read(key);
    return stored.isValid() ? stored : fallback;
}

bool Defaults::boolValue(const QString& key, bool fallback) const
{
    const QVariant stored = read(key);
    switch (stored.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return stored.toBool();
    case QMetaType::QString: {
        const QString text = stored.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes")
            || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no")
            || text == QLatin1String("0"))
            return false;
        return fallback;
    }
    default:
        return fallback;
    }
}

int Defaults::intValue(const QString& key, int fallback) const
{
    const QVariant stored = read(key);
    bool ok = false;
    switch (stored.typeId()) {
    case QMetaType::Bool:
        return stored.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString: {
        const double number = stored.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return fallback;
        return int(std::clamp(number, double(INT_MIN), double(INT_MAX)));
    }
    default:
        return fallback;
    }
}

double Defaults::doubleValue(const QString& key, double fallback) const
{
    const QVariant stored = read(key);
    switch (stored.typeId()) {
    case QMetaType::Bool:
        return stored.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString: {
        bool ok = false;
        const double number = stored.toDouble(&ok);
        return ok ? number : fallback;
    }
    default:
        return fallback;
    }
}

QString Defaults::string(const QString& key, const QString& fallback) const
{
    const QVariant stored = read(key);
    return stored.typeId() == QMetaType::QString ? stored.toString() : fallback;
}

QVariantList Defaults::array(const QString& key, const QVariantList& fallback) const
{
    const QVariant stored = read(key);
    if (stored.typeId() == QMetaType::QVariantList || stored.typeId() == QMetaType::QStringList)
        return stored.toList();
    return fallback;
}

QStringList Defaults::stringArray(const QString& key, const QStringList& fallback) const
{
    const QVariant stored = read(key);
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return fallback;
    QStringList strings;
    for (const QVariant& item : stored.toList()) {
        if (item.typeId() != QMetaType::QString)
            return fallback;
        strings << item.toString();
    }
    return strings;
}

QVariantMap Defaults::dictionary(const QString& key, const QVariantMap& fallback) const
{
    const QVariant stored = read(key);
    return stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : fallback;
}

void Defaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    QMutexLocker lock(&m_mutex);
    // Stored through JSON, so what is read back in this process is what another process reads.
    m_changes[normalizedKey(key)] = QJsonValue::fromVariant(value).toVariant();
    changed();
}

void Defaults::remove(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    m_changes[normalizedKey(key)] = std::nullopt;
    changed();
}

QVariantMap Defaults::all() const
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    return withChanges(m_stored);
}

void Defaults::clear()
{
    QMutexLocker lock(&m_mutex);
    // Every key known now goes; a key another process adds meanwhile stays.
    refreshLocked();
    for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it)
        m_changes[it.key()] = std::nullopt;
    for (auto& [key, change] : m_changes)
        change = std::nullopt;
    changed();
}

void Defaults::changed()
{
    m_dirty = true;
    if (m_writeScheduled)
        return;
    auto* app = QCoreApplication::instance();
    if (!app) {
        synchronizeLocked();
        return;
    }
    m_writeScheduled = true;
    // Writing is atomic and flushed to disk, which takes milliseconds: a burst of changes (a
    // panel being dragged) is written once, shortly after, from the main thread.
    // The write holds the object only through `Pending`: a Defaults made for a moment (a test
    // writing another program's file) may be gone before the write comes round.
    QMetaObject::invokeMethod(
        app,
        [pending = m_pending] {
            QTimer::singleShot(writeDelayMs, QCoreApplication::instance(), [pending] {
                QMutexLocker guard(&pending->mutex);
                Defaults* const owner = pending->owner;
                if (!owner)
                    return;
                QMutexLocker lock(&owner->m_mutex);
                owner->m_writeScheduled = false;
                owner->synchronizeLocked();
            });
        },
        Qt::QueuedConnection);
}

void Defaults::synchronizeLocked()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    const WriteLock lock(m_path);
    if (!lock.held()) {
        cannotSaveLocked();
        return;
    }
    // Read afresh under the lock: what another process wrote since is kept, whatever the
    // file's size or time say.
    m_storedIdentity.reset();
    refreshLocked();
    const QVariantMap merged = withChanges(m_stored);
    if (merged == m_stored) {
        m_changes.clear();
        return;
    }
    // A write that fails keeps the changes for the next one.
    if (!writeFile(m_path, merged)) {
        cannotSaveLocked();
        return;
    }
    m_toldNotSaved = false;
    m_changes.clear();
    m_storedIdentity.reset();
    refreshLocked();
}

void Defaults::cannotSaveLocked()
{
    m_dirty = true; // kept for the next write
    if (std::exchange(m_toldNotSaved, true))
        return;
    const QString folder = QFileInfo(m_path).absolutePath();
    FileProblem cause = FileProblem::checkFolder(folder).value_or(
        FileProblem {FileProblem::Cause::other, m_path, {}});
    if (cause.cause == FileProblem::Cause::other) {
        cause.detail = QFileInfo(m_path).isDir()
            ? QStringLiteral("“%1” is a folder, not a file").arg(FileProblem::shown(m_path))
            : QStringLiteral("Writing “%1” failed").arg(FileProblem::shown(m_path));
    }
    report({Problem::Kind::cannotSave, m_domain, m_path, {}, cause});
}

void Defaults::onProblem(std::function<void(const Problem&)> tell)
{
    ProblemDesk& desk = problemDesk();
    QMutexLocker lock(&desk.mutex);
    desk.tell = std::move(tell);
    if (!desk.tell)
        return;
    for (const Problem& problem : std::exchange(desk.waiting, {}))
        deliver(desk.tell, problem);
}

QString Defaults::Problem::message() const
{
    if (kind == Kind::reset) {
        QString text = QStringLiteral("Your settings couldn't be read, so they were reset.");
        if (!keptAs.isEmpty())
            text
                += QStringLiteral(" The old file is kept as “%1”.").arg(FileProblem::shown(keptAs));
        return text;
    }
    const QString lead = QStringLiteral("Your settings can't be saved. ");
    const QString place = FileProblem::shown(cause.path);
    switch (cause.cause) {
    case FileProblem::Cause::notWritable:
        return lead + QStringLiteral("The folder “%1” isn't writable.").arg(place);
    case FileProblem::Cause::notAFolder:
        return lead + QStringLiteral("“%1” is a file, not a folder.").arg(place);
    case FileProblem::Cause::diskFull:
        return lead + QStringLiteral("Your disk may be full.");
    case FileProblem::Cause::other:
        break;
    }
    return lead + cause.detail + QLatin1Char('.');
}

void Defaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    synchronizeLocked();
}

void Defaults::synchronizeAll()
{
    std::vector<Defaults*> domains;
    {
        Registry& reg = registry();
        QMutexLocker lock(&reg.mutex);
        for (auto& [name, defaults] : reg.domains)
            domains.push_back(defaults.get());
    }
    for (Defaults* defaults : domains)
        defaults->synchronize();
}

QString Defaults::stringFromPoint(QPointF point)
{
    return QStringLiteral("{%1, %2}").arg(numberText(point.x()), numberText(point.y()));
}

QString Defaults::stringFromSize(QSizeF size)
{
    return QStringLiteral("{%1, %2}").arg(numberText(size.width()), numberText(size.height()));
}

std::optional<QPointF> Defaults::pointFromString(const QString& text)
{
    const auto numbers = twoNumbers(text);
    if (!numbers)
        return std::nullopt;
    return QPointF(numbers->first, numbers->second);
}

std::optional<QSizeF> Defaults::sizeFromString(const QString& text)
{
    const auto numbers = twoNumbers(text);
    if (!numbers)
        return std::nullopt;
    return QSizeF(numbers->first, numbers->second);
}

} // namespace ombrel
