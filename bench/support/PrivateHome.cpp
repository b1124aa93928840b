// Every benchmark program runs in a home of its own, as the tests do: settings, the library,
// thumbnails and runtime files go to a temporary folder that is removed at exit, never to the
// user's. Linked into each benchmark as an object, so it is set up before main runs.
#include "PrivateHome.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace ombrel::bench {

void makeHome(const QString& root, const std::function<void(const char*, const QString&)>& place)
{
    for (const HomePlace& home : homePlaces) {
        const QString path = root + QLatin1Char('/') + QLatin1String(home.name);
        QDir().mkpath(path);
        place(home.variable, path);
    }
    QFile::setPermissions(
        root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

namespace {

class PrivateHome {
public:
    PrivateHome()
    {
        QByteArray folder = qgetenv("TMPDIR");
        if (folder.isEmpty())
            folder = "/tmp";
        folder += "/ombrel-bench.XXXXXX";
        if (!mkdtemp(folder.data())) {
            std::perror("ombrel bench: no private home");
            std::exit(1);
        }
        m_root = QFile::decodeName(folder);
        // The display's cookie stays where it was, so a private home keeps the display.
        const QByteArray realHome = qgetenv("HOME");
        if (qEnvironmentVariableIsEmpty("XAUTHORITY") && !realHome.isEmpty()
            && QFile::exists(QFile::decodeName(realHome + "/.Xauthority")))
            qputenv("XAUTHORITY", realHome + "/.Xauthority");
        makeHome(m_root, [](const char* variable, const QString& path) {
            qputenv(variable, QFile::encodeName(path));
        });
    }
    ~PrivateHome() { QDir(m_root).removeRecursively(); }

private:
    QString m_root;
};

const PrivateHome privateHome;

} // namespace

} // namespace ombrel::bench
