#include "app/AppMain.h"

#include "app/AppDelegate.h"
#include "app/CaptureEditor.h"
#include "app/UrlCommands.h"
#include "kit/AppLogo.h"
#include "platform/Autostart.h"
#include "platform/CrashHandler.h"
#include "platform/Memory.h"
#include "platform/SingleInstance.h"
#include "settings/Updater.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>

namespace ombrel {

namespace appmain_detail {

// Calls `then` once `window` has painted itself on screen for the first time, on the event
// loop's first turn when it is not shown, and after `limit` at the latest (a window manager that
// never maps it).
class AfterFirstPaint : public QObject {
public:
    static void run(QWidget* window, std::function<void()> then)
    {
        if (!window || !window->isVisible()) {
            QTimer::singleShot(0, qApp, std::move(then));
            return;
        }
        new AfterFirstPaint(window, std::move(then));
    }

private:
    static constexpr int limitMs = 500;

    AfterFirstPaint(QWidget* window, std::function<void()> then)
        : QObject(window)
        , m_then(std::move(then))
    {
        window->installEventFilter(this);
        QTimer::singleShot(limitMs, this, [this] { finish(); });
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // The paint runs after this filter; the rest waits until it has reached the screen.
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { finish(); });
        return false;
    }

    void finish()
    {
        if (!m_then)
            return;
        std::exchange(m_then, {})();
        deleteLater();
    }

    std::function<void()> m_then;
};

// A copy started by the updater waits (a bounded time) for the copy it replaces to quit, so
// that it becomes the running instance instead of handing itself over to the old one.
void waitForReplacedCopy(const QStringList& arguments)
{
    const QString prefix = Updater::afterUpdateArgument + QLatin1Char('=');
    for (const QString& argument : arguments) {
        if (!argument.startsWith(prefix))
            continue;
        bool ok = false;
        const qint64 pid = argument.mid(prefix.size()).toLongLong(&ok);
        if (!ok || pid <= 1)
            return;
        QDeadlineTimer limit(10000);
        while (!limit.hasExpired() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
            QThread::msleep(50);
        return;
    }
}

} // namespace appmain_detail

int runApplication(int argc, char** argv)
{
    Memory::limitArenas();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ombrel"));
    QApplication::setApplicationName(QStringLiteral("Ombrel Capture"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ombrel Capture"));
    QApplication::setDesktopFileName(QStringLiteral("ombrel-capture"));
    QApplication::setApplicationVersion(QStringLiteral(OMBREL_VERSION));
    CrashHandler::install(CrashHandler::defaultFolder(), Updater::currentVersion(),
        QStringLiteral(OMBREL_VERSION), QSysInfo::prettyProductName(),
        QSysInfo::currentCpuArchitecture());
    QApplication::setQuitOnLastWindowClosed(false);

    // Links given on the command line (the desktop entry's scheme handler passes them). One
    // too long to be a command of ours is left out before anything parses it. They travel on as
    // the text given: the link rules compare scheme and host letter by letter, and a QUrl would
    // lower their case. A link of our scheme in other letters is still ours (so a second start
    // given one does not ask to see the app) and is refused by those rules.
    QStringList links;
    int ignored = 0;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        if (argument.size() > UrlCommands::maxLinkLength)
            ++ignored;
        else if (argument.startsWith(QLatin1String("ombrel-capture:"), Qt::CaseInsensitive))
            links << argument;
    }

    // Opening at login starts the copy a person started last: a package installed over a
    // build, or a build run beside a package, takes the entry over. A start that only hands on
    // links (another program's, which may be handled by another copy) leaves it.
    if (arguments.filter(QStringLiteral("ombrel-capture:"), Qt::CaseInsensitive).isEmpty())
        Autostart::follow();
    // A copy just installed by the updater runs: the copy that installed it may let the
    // previous version go.
    Updater::answerInstaller(arguments);
    appmain_detail::waitForReplacedCopy(arguments);
    SingleInstance instance;
    const SingleInstance::Role role = instance.start(links, ignored);
    const int tooLong = instance.ignoredLinks() - instance.linksOverLimit();
    if (instance.ignoredLinks() > 0) {
        std::fprintf(stderr, "Ombrel Capture: %s\n",
            qPrintable(AppDelegate::ignoredLinksMessage(tooLong, instance.linksOverLimit())));
    }
    if (role == SingleInstance::Role::handedOff)
        return 0;

    // The program keeps an editor made ready ahead of the next capture.
    AppDelegate::Services services = AppDelegate::Services::standard();
    services.makeReadyEditor = &CaptureEditor::makeReady;
    AppDelegate delegate(std::move(services));
    QObject::connect(&instance, &SingleInstance::linksIgnored, &delegate,
        [&delegate](int tooLong, int overLimit) { delegate.linksIgnored(tooLong, overLimit); });
    if (instance.ignoredLinks() > 0)
        delegate.linksIgnored(tooLong, instance.linksOverLimit());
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
    // The floating buttons come first, before the event loop runs: its start connects to the
    // session bus for the accessibility bridge, which would hold them back. The rest of
    // start-up runs once they are on screen, as it does after launching has finished. The
    // window icon is read then too (reading any picture first looks through every picture
    // format's plug-in); windows already shown take it up.
    delegate.showFloatingButtons();
    appmain_detail::AfterFirstPaint::run(delegate.buttonPanel(), [&delegate] {
        QApplication::setWindowIcon(AppLogo::icon());
        delegate.applicationDidFinishLaunching();
    });
    return app.exec();
}

} // namespace ombrel
