#include "support/CaptureX11Pattern.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QByteArray token = "tok-Aq7vK2pLm9Xw4Rt8Zs1Nb6";

// A session bus of the test's own, with no services to start on demand, so nothing but what
// the test starts runs on it. Ended by its process id.
class PrivateBus {
public:
    bool start(const QString& folder)
    {
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path="
            + QFile::encodeName(folder)
            + "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        // The address follows from the configuration; the daemon's own print of it may wait in
        // a buffer.
        m_daemon.setStandardOutputFile(QProcess::nullDevice());
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork")});
        if (!m_daemon.waitForStarted(5000))
            return false;
        address = QStringLiteral("unix:path=") + folder + QStringLiteral("/bus");
        // The socket's file shows a moment before the daemon listens on it: until a connection
        // is made, the bus is not there yet.
        return test::waitUntil(
            [&] {
                connection.reset();
                QDBusConnection::disconnectFromBus(QStringLiteral("sign-in-test-bus"));
                connection = std::make_unique<QDBusConnection>(
                    QDBusConnection::connectToBus(address, QStringLiteral("sign-in-test-bus")));
                return connection->isConnected();
            },
            20s);
    }
    ~PrivateBus()
    {
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("sign-in-test-bus"));
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }
    bool owned(const QString& name) const
    {
        return connection->interface()->isServiceRegistered(name).value();
    }

    QString address;
    std::unique_ptr<QDBusConnection> connection;

private:
    QProcess m_daemon;
};

// The desktop's keyring daemon on that bus, unlocked with a password of the test's own.
class Keyring {
public:
    bool start(PrivateBus& bus, const test::x11::RunningProgram& program)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        const QString base = QFileInfo(program.home()).path();
        environment.insert(QStringLiteral("HOME"), program.home());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/runtime"));
        m_daemon.setProcessEnvironment(environment);
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                QStringLiteral("--components=secrets")});
        if (!m_daemon.waitForStarted(5000))
            return false;
        m_daemon.write("keyring test password");
        m_daemon.closeWriteChannel();
        return test::waitUntil([&] { return bus.owned(secretsName); }, 15s);
    }
    ~Keyring()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }

private:
    QProcess m_daemon;
};

// The secret of the keyring item named `item`, read as any keyring client reads it.
std::optional<QByteArray> keyringSecret(QDBusConnection& bus, const QString& item)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QString path = QStringLiteral("/org/freedesktop/secrets");
    const QString service = QStringLiteral("org.freedesktop.Secret.Service");
    QDBusMessage open
        = QDBusMessage::createMethodCall(secretsName, path, service, QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = bus.call(open, QDBus::Block, 10000);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
        return std::nullopt;
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();

    QDBusMessage search
        = QDBusMessage::createMethodCall(secretsName, path, service, QStringLiteral("SearchItems"));
    QMap<QString, QString> attributes {{QStringLiteral("user"), item}};
    search << QVariant::fromValue(attributes);
    const QDBusMessage found = bus.call(search, QDBus::Block, 10000);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty())
        return std::nullopt;
    QList<QDBusObjectPath> items;
    for (const QVariant& list : found.arguments()) {
        const QDBusArgument argument = list.value<QDBusArgument>();
        QList<QDBusObjectPath> some;
        argument >> some;
        items += some;
    }
    if (items.isEmpty())
        return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(secretsName, items.first().path(),
        QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("GetSecret"));
    get << QVariant::fromValue(session);
    const QDBusMessage secret = bus.call(get, QDBus::Block, 10000);
    if (secret.type() != QDBusMessage::ReplyMessage || secret.arguments().isEmpty())
        return std::nullopt;
    const QDBusArgument structure = secret.arguments().first().value<QDBusArgument>();
    QDBusObjectPath owner;
    QByteArray parameters, value;
    QString contentType;
    structure.beginStructure();
    structure >> owner >> parameters >> value >> contentType;
    structure.endStructure();
    return value;
}

// Clicks the first line in `area` that holds `words`, read at twice the size; false when none
// does.
bool clickWords(const QRect& area, const QString& words)
{
    const std::optional<QPoint> at = test::x11::findWords(area, words, 2);
    if (at)
        test::x11::click(*at);
    return at.has_value();
}

// The files under `folder` whose bytes hold `secret`.
QStringList filesHolding(const QString& folder, const QByteArray& secret)
{
    QStringList holding;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.size() < 16 * 1024 * 1024 && file.open(QIODevice::ReadOnly)
            && file.readAll().contains(secret))
            holding << path;
    }
    return holding;
}

// The processes of this machine whose command line holds `secret`.
QStringList commandLinesHolding(const QByteArray& secret)
{
    QStringList holding;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : processes) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(secret))
            holding << pid;
    }
    return holding;
}

class SignInProgramX11 : public ::testing::TestWithParam<bool> { };

// The whole browser sign-in as a person goes through it: the tray menu's sign-in item, the
// window's button, the browser (a stand-in that notes the page it was sent to), then the
// browser's return link handed to a second start of the program.
TEST_P(SignInProgramX11, ReturnLinkGivenToASecondStartSignsTheRunningCopyIn)
{
    const bool withKeyring = GetParam();
    // A short path: a socket's path has a small limit.
    QTemporaryDir scratch(QStringLiteral("/tmp/ombrel-bus-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    PrivateBus bus;
    ASSERT_TRUE(bus.start(scratch.path())) << "no private bus";

    test::x11::RunningProgram program;
    std::optional<Keyring> keyring;
    if (withKeyring) {
        keyring.emplace();
        ASSERT_TRUE(keyring->start(bus, program)) << "the keyring daemon never came up";
    }
    ASSERT_FALSE(withKeyring != bus.owned(secretsName));

    // The stand-in browser.
    const QString browserLog = scratch.path() + QStringLiteral("/opened.txt");
    const QString browserFolder = scratch.path() + QStringLiteral("/browser");
    QDir().mkpath(browserFolder);
    {
        QFile browser(browserFolder + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(browser.open(QIODevice::WriteOnly));
        browser.write(
            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(browserLog) + "'\n");
        browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    program.setEnvironment(
        QStringLiteral("PATH"), browserFolder + u':' + qEnvironmentVariable("PATH"));
    program.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    ASSERT_TRUE(program.start()) << "the program's floating buttons never showed";

    // The tray icon's menu, then its sign-in item.
    std::optional<test::x11::SeenWindow> icon;
    ASSERT_TRUE(test::waitUntil([&] { return (icon = program.trayIcon()).has_value(); }, 15s))
        << "no tray icon";
    test::x11::click(icon->frame.center());
    // The first time, on a busy machine, the menu takes a while to be made and shown.
    ASSERT_TRUE(
        test::waitUntil([&] { return !test::x11::menus(program.processId()).isEmpty(); }, 20s))
        << "no menu from the tray icon";
    const QRect menu = test::x11::menus(program.processId()).first().frame;
    // Read once the menu has painted its items.
    ASSERT_TRUE(test::waitUntil(
        [&] { return clickWords(menu, QStringLiteral("Sign in with Ombrel")); }, 5s))
        << "no sign-in item";

    std::optional<QRect> window;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return (window = program.windowFrame(QStringLiteral("Sign in to Ombrel"))).has_value();
        },
        10s))
        << "no sign-in window among " << program.windows().join(u',').toStdString();
    ASSERT_TRUE(
        test::waitUntil([&] { return clickWords(*window, QStringLiteral("Sign in with")); }, 10s))
        << "no sign-in button in the window";

    // The browser was sent to the sign-in page with a state; each press of the window's button
    // sends it there again, with a new state.
    QStringList states;
    const auto browserSentTo = [&](int pages) {
        return test::waitUntil(
            [&] {
                QFile log(browserLog);
                if (!log.open(QIODevice::ReadOnly))
                    return false;
                states.clear();
                while (!log.atEnd()) {
                    const QUrl page(QString::fromUtf8(log.readLine()).trimmed());
                    states << QUrlQuery(page).queryItemValue(QStringLiteral("state"));
                }
                return states.size() >= pages && !states.last().isEmpty();
            },
            10s);
    };
    ASSERT_TRUE(browserSentTo(1)) << "the browser was never opened";
    ASSERT_TRUE(test::waitUntil(
        [&] { return clickWords(*window, QStringLiteral("Open the sign-in page again")); }, 10s))
        << "no way to open the page again while waiting";
    ASSERT_TRUE(browserSentTo(2)) << "Open the sign-in page again did not open it";
    EXPECT_NE(states[1], states[0]) << "the page was opened again with a spent state";

    // A return link the program refuses (its token is too short) says so, and the window
    // offers the sign-in again.
    EXPECT_EQ(program.startAgain({QStringLiteral("ombrel-capture://signed-in?state=") + states[1]
                  + QStringLiteral("&token=short&email=tester@example.com")}),
        0);
    QString said;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            said = program.toastText(2) + test::x11::textOnScreen(*window, 2);
            return said.contains(QLatin1String("didn't finish"));
        },
        8s))
        << "a refused link went unsaid; the screen says: " << said.toStdString();
    ASSERT_TRUE(test::waitUntil(
        [&] { return clickWords(*window, QStringLiteral("Sign in with Ombrel")); }, 10s))
        << "no way to try again after the refused link";
    ASSERT_TRUE(browserSentTo(3));

    // The website sends the browser back; the browser starts the program with the link.
    const QString state = states[2];
    const QString link = QStringLiteral("ombrel-capture://signed-in?state=") + state
        + QStringLiteral("&token=") + QString::fromLatin1(token)
        + QStringLiteral("&email=tester@example.com");
    EXPECT_EQ(program.startAgain({link}), 0) << "the second start did not hand over and end";
    EXPECT_TRUE(test::waitUntil(
        [&] { return !program.windowFrame(QStringLiteral("Sign in to Ombrel")); }, 8s))
        << "the sign-in window stayed open: the running copy was not signed in";

    if (withKeyring) {
        EXPECT_EQ(keyringSecret(*bus.connection, QStringLiteral("ombrelAccountToken")), token);
        EXPECT_EQ(keyringSecret(*bus.connection, QStringLiteral("ombrelAccountEmail")),
            QByteArray("tester@example.com"));
    } else {
        EXPECT_FALSE(bus.owned(secretsName));
        // The message does not pretend the sign-in is kept: it says how long it lasts.
        QString said;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                said = program.toastText(2);
                return said.contains(QLatin1String("until Capture quits"));
            },
            5s))
            << "the screen says: " << said.toStdString();
    }
    // Once the second start has handed the link over and ended (a while on a busy machine), no
    // command line holds the token, and no file of the user's does.
    QStringList holding;
    EXPECT_TRUE(
        test::waitUntil([&] { return (holding = commandLinesHolding(token)).isEmpty(); }, 15s))
        << "still held by " << holding.join(QStringLiteral(", ")).toStdString();
    const QString base = QFileInfo(program.home()).path();
    for (const char* folder : {"/home", "/config", "/cache", "/runtime"})
        EXPECT_EQ(filesHolding(base + QLatin1String(folder), token), QStringList()) << folder;
    EXPECT_TRUE(program.windows().contains(QStringLiteral("Ombrel Capture")))
        << "the running copy is gone";

    // The tray menu now offers the account, and after Sign Out the sign-in again.
    // The menu is the tallest of the program's pop-ups (a toast may show beside it).
    const auto menuFrame = [&] {
        QRect tallest;
        for (const test::x11::SeenWindow& shown : test::x11::popUps(program.processId())) {
            if (shown.frame.height() > tallest.height())
                tallest = shown.frame;
        }
        return tallest.height() > 200 ? tallest : QRect();
    };
    const auto menuText = [&] {
        test::x11::click(icon->frame.center());
        if (!test::waitUntil([&] { return !menuFrame().isNull(); }))
            return QString();
        test::spinEventLoop(300ms);
        return test::x11::textOnScreen(menuFrame(), 2);
    };
    // (Its greyed "Signed in as" line is too faint to read back off the screen.)
    QString items = menuText();
    EXPECT_TRUE(items.contains(QLatin1String("Your Ombrel Account"))) << items.toStdString();
    EXPECT_FALSE(items.contains(QLatin1String("Sign in with Ombrel"))) << items.toStdString();
    ASSERT_TRUE(clickWords(menuFrame(), QStringLiteral("Sign Out"))) << items.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return menuFrame().isNull(); }));
    items = menuText();
    EXPECT_TRUE(items.contains(QLatin1String("Sign in with Ombrel"))) << items.toStdString();
    EXPECT_FALSE(items.contains(QLatin1String("Signed in as"))) << items.toStdString();
    test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

INSTANTIATE_TEST_SUITE_P(
    Keyring, SignInProgramX11, ::testing::Values(true, false), [](const auto& info) {
        return info.param ? std::string("WithKeyring") : std::string("MemoryOnly");
    });

} // namespace
