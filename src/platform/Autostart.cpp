#include "platform/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace ombrel {

namespace {

// Quotes a path for a desktop entry's Exec key: inside double quotes, \ " ` $ are escaped, and
// the key's own escaping doubles every backslash again. "%" starts a field code, so it doubles.
QString execQuoted(const QString& path)
{
    QString quoted;
    for (QChar c : path) {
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
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QString executable
        = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entryText(executable).toUtf8());
    return file.commit();
}

bool Autostart::disable()
{
    return !QFile::exists(entryPath()) || QFile::remove(entryPath());
}

bool Autostart::isEnabled()
{
    return QFile::exists(entryPath());
}

} // namespace ombrel
