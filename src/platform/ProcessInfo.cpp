#include "platform/ProcessInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>

namespace ombrel {

namespace processinfo_detail {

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
    const QRegularExpressionMatch match
        = scope.match(QString::fromUtf8(processinfo_detail::readProc(processID, "cgroup")));
    return match.hasMatch() ? match.captured(1) : QString();
}

QString ProcessInfo::desktopID(qint64 processID)
{
    const QByteArray environment = processinfo_detail::readProc(processID, "environ", 1 << 20);
    for (const QByteArray& entry : environment.split('\0')) {
        for (const char* key : {"GIO_LAUNCHED_DESKTOP_FILE=", "BAMF_DESKTOP_FILE_HINT="}) {
            if (entry.startsWith(key)) {
                const QString path = QString::fromUtf8(entry.mid(qsizetype(qstrlen(key))));
                return QFileInfo(path).completeBaseName();
            }
        }
    }
    return {};
}

QString ProcessInfo::command(qint64 processID)
{
    return QString::fromUtf8(processinfo_detail::readProc(processID, "comm", 256).trimmed());
}

} // namespace ombrel
