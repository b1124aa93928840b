#include "app/AppMain.h"

#include "app/AppDelegate.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>

namespace ombrel {

namespace {

QList<QUrl> urls(const QStringList& links)
{
    QList<QUrl> list;
    for (const QString& link : links)
        list << QUrl(link);
    return list;
}

} // namespace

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

    AppDelegate delegate;
    // A later start hands over its links; a start without links asks to see the app again.
    QObject::connect(&instance, &SingleInstance::linksReceived, &delegate,
        [&delegate](const QStringList& received) {
            if (received.isEmpty())
                delegate.applicationShouldHandleReopen(false);
            else
                delegate.open(urls(received));
        });
    if (!links.isEmpty())
        delegate.open(urls(links)); // waits for start-up
    // Start-up runs once the event loop runs, as it does after launching has finished.
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    return app.exec();
}

} // namespace ombrel
