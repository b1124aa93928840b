// Every benchmark program runs in a home of its own, as the tests do: settings, the library,
// thumbnails and runtime files go to a temporary folder that is removed at exit, never to the
// user's. Linked into each benchmark as an object, so it is set up before main runs.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace ombrel::bench {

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
        const struct {
            const char* variable;
            const char* name;
        } places[] = {{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
            {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},
            {"XDG_RUNTIME_DIR", "runtime"}};
        for (const auto& place : places) {
            const QString path = m_root + QLatin1Char('/') + QLatin1String(place.name);
            QDir().mkpath(path);
            qputenv(place.variable, QFile::encodeName(path));
        }
        QFile::setPermissions(m_root + QStringLiteral("/runtime"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~PrivateHome() { QDir(m_root).removeRecursively(); }

private:
    QString m_root;
};

const PrivateHome privateHome;

} // namespace

} // namespace ombrel::bench
