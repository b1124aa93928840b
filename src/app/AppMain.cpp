#include "app/AppMain.h"

#include "platform/SingleInstance.h"

#include <QApplication>
#include <QUrl>

namespace ombrel {

int runApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ombrel"));
    QApplication::setApplicationName(QStringLiteral("Ombrel Capture"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ombrel Capture"));
    QApplication::setDesktopFileName(QStringLiteral("ombrel-capture"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Links given on the command line (the desktop entry's scheme handler passes them).
    QStringList links;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        if (QUrl(argument).scheme() == QLatin1String("ombrel-capture"))
            links << argument;
    }

    SingleInstance instance;
    if (instance.start(links) == SingleInstance::Role::handedOff)
        return 0;
    // The running copy receives later starts' links through instance.linksReceived.

    return app.exec();
}

} // namespace ombrel
