#include "app/AppMain.h"

#include "app/AppDelegate.h"
#include "app/UrlCommands.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>

#include <cstdio>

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

    // Links given on the command line (the desktop entry's scheme handler passes them). One
    // too long to be a command of ours is left out before anything parses it.
    QStringList links;
    int ignored = 0;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        if (argument.size() > UrlCommands::maxLinkLength)
            ++ignored;
        else if (QUrl(argument).scheme() == QLatin1String("ombrel-capture"))
            links << argument;
    }

    SingleInstance instance;
    const SingleInstance::Role role = instance.start(links, ignored);
    if (instance.ignoredLinks() > 0) {
        std::fprintf(stderr, "Ombrel Capture: %d link(s) too long or too many were ignored.\n",
            instance.ignoredLinks());
    }
    if (role == SingleInstance::Role::handedOff)
        return 0;

    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::linksIgnored, &delegate,
        [&delegate](int count) { delegate.linksIgnored(count); });
    if (instance.ignoredLinks() > 0)
        delegate.linksIgnored(instance.ignoredLinks());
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
