#include "app/AppMain.h"

#include "app/AppDelegate.h"
#include "kit/AppLogo.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QTimer>

namespace ombrel {

int runApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ombrel"));
    QApplication::setApplicationName(QStringLiteral("Ombrel Capture"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ombrel Capture"));
    QApplication::setDesktopFileName(QStringLiteral("ombrel-capture"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(AppLogo::icon());

    // Links given on the command line (the desktop entry's scheme handler passes them). They
    // travel on as the text given: the link rules compare scheme and host letter by letter, and
    // a QUrl would lower their case. A link of our scheme in other letters is still ours (so a
    // second start given one does not ask to see the app) and is refused by those rules.
    QStringList links;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String("ombrel-capture:"), Qt::CaseInsensitive))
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
                delegate.open(received);
        });
    if (!links.isEmpty())
        delegate.open(links); // waits for start-up
    // Start-up runs once the event loop runs, as it does after launching has finished.
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    return app.exec();
}

} // namespace ombrel
