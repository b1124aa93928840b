/*
 * Turns opening at login on and off by writing, checking and deleting one desktop entry. No state
 * is kept in memory: the file's presence is the setting, and its Exec line tells which program
 * starts. Enabling writes the whole entry, while following compares that line first and goes
 * through the same writing only when it differs.
 */
#include "platform/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace ombrel {

namespace {

// Quotes a path for a desktop entry's Exec key: inside double quotes, \ " ` $ are escaped, and
// the key's own escaping doubles every backslash again. "%" starts a field code, so it doubles.
QString execQuoted(const QString& path)
{
    QString quoted;
    for (QChar c : path) {
        // The path /opt/a$b comes out as "/opt/a\\$b": one reading takes off a backslash, the next
        // uses the other to keep the $ literal.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + c;
        else if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString executableOr(const QString& program)
{
    return program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
}

} // namespace

QString Autostart::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/ombrel-capture.desktop");
}

QString Autostart::entryText(const QString& program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Ombrel Capture\n"
                          "Comment=Screenshots, markup and screen recording\n"
                          "Exec=%1\n"
                          "Icon=ombrel-capture\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execQuoted(program));
}

bool Autostart::enable(const QString& program)
{
    const QString path = entryPath();
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A failed write is remembered by QSaveFile and makes commit() return false, leaving the
    // earlier entry in place.
    file.write(entryText(executableOr(program)).toUtf8());
    return file.commit();
}

bool Autostart::follow(const QString& program)
{
    QFile entry(entryPath());
    // An entry that can't be opened is left alone, so following never turns opening at login on.
    if (!entry.open(QIODevice::ReadOnly))
        return true;
    // Only the program it starts matters: other changes made to the entry stay.
    const QByteArray exec = "Exec=" + execQuoted(executableOr(program)).toUtf8();
    const QList<QByteArray> lines = entry.read(64 * 1024).split('\n');
    if (std::find(lines.begin(), lines.end(), exec) != lines.end())
        return true;
    entry.close();
    return enable(program);
}

bool Autostart::disable()
{
    // With no entry there is nothing to remove, which counts as success.
    return !QFile::exists(entryPath()) || QFile::remove(entryPath());
}

bool Autostart::isEnabled()
{
    return QFile::exists(entryPath());
}

} // namespace ombrel
