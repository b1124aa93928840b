/*
 * Answers questions about a process by reading its files under /proc afresh on each call. One
 * helper does the reading and turns a failed read into empty bytes, which the parsers then pass on
 * as an empty or missing answer; only the process listing looks at the folders themselves.
 */
#include "platform/ProcessInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {

namespace processinfo_detail {

// Stops at `limit` bytes, so longer content is cut off; the default is 65536.
QByteArray readProc(qint64 processID, const char* name, qint64 limit = 1 << 16)
{
    if (processID <= 0)
        return {};
    QFile file(QStringLiteral("/proc/%1/%2").arg(processID).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

} // namespace processinfo_detail

std::optional<qint64> ProcessInfo::startTime(qint64 processID)
{
    const QByteArray stat = processinfo_detail::readProc(processID, "stat");
    // The command name in parentheses may itself hold spaces and parentheses: fields are
    // counted after the last closing one. The start time is field 22; state is field 3.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skips the parenthesis and the space: in "7 (a) b) S 1" the first piece is S, field 3. Field
    // 22 is therefore piece 19, and at least 20 pieces are needed.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    constexpr int startField = 22 - 3;
    if (fields.size() <= startField)
        return std::nullopt;
    bool ok = false;
    const qint64 ticks = fields[startField].toLongLong(&ok);
    return ok ? std::optional<qint64>(ticks) : std::nullopt;
}

QString ProcessInfo::flatpakID(qint64 processID)
{
    // A sandbox's own description, readable by processes of the same user.
    const QByteArray info = processinfo_detail::readProc(processID, "root/.flatpak-info");
    // Only a name= under [Application] counts; one in another section is passed over.
    bool inApplication = false;
    for (const QByteArray& raw : info.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            inApplication = line == "[Application]";
        else if (inApplication && line.startsWith("name="))
            return QString::fromUtf8(line.mid(5));
    }
    // Otherwise the control group the desktop put it in: app-flatpak-<id>-<number>.scope.
    static const QRegularExpression scope(QStringLiteral("app-flatpak-(.+)-\\d+\\.scope"));
    // For app-flatpak-org.example.Chat-4021.scope the greedy group gives up only the last number:
    // org.example.Chat.
    const QRegularExpressionMatch match
        = scope.match(QString::fromUtf8(processinfo_detail::readProc(processID, "cgroup")));
    return match.hasMatch() ? match.captured(1) : QString();
}

QString ProcessInfo::desktopID(qint64 processID)
{
    const QByteArray environment = processinfo_detail::readProc(processID, "environ", 1 << 20);
    for (const QByteArray& entry : environment.split('\0')) {
        // The entry that comes first in the environment wins, whichever key it has.
        // completeBaseName drops the folder and the last suffix only:
        // /usr/share/applications/org.example.Chat.desktop gives org.example.Chat.
        for (const char* key : {"GIO_LAUNCHED_DESKTOP_FILE=", "BAMF_DESKTOP_FILE_HINT="}) {
            if (entry.startsWith(key)) {
                const QString path = QString::fromUtf8(entry.mid(qsizetype(qstrlen(key))));
                return QFileInfo(path).completeBaseName();
            }
        }
    }
    return {};
}

QString ProcessInfo::programName(qint64 processID)
{
    const QByteArray line = processinfo_detail::readProc(processID, "cmdline", 4096);
    // Arguments are separated by null bytes, so this is argv[0].
    const QByteArray first = line.left(line.indexOf('\0'));
    return QFileInfo(QString::fromUtf8(first)).fileName();
}

std::vector<qint64> ProcessInfo::userProcesses()
{
    std::vector<qint64> found;
    const uint me = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 processID = entry.toLongLong(&ok);
        // Skips entries that are no process number, such as self.
        if (!ok || processID <= 0)
            continue;
        struct stat info { };
        // A process that ended since the listing fails here and is left out.
        if (::stat(QByteArray("/proc/" + entry.toLatin1()).constData(), &info) == 0
            && info.st_uid == me)
            found.push_back(processID);
    }
    return found;
}

QString ProcessInfo::command(qint64 processID)
{
    // comm ends in a newline, which trimming removes.
    return QString::fromUtf8(processinfo_detail::readProc(processID, "comm", 256).trimmed());
}

} // namespace ombrel
