#include "account/OmbrelAccount.h"
#include "platform/SecretStore.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The X11 tests run side by side on several private displays, each with a session bus of its
// own, as scripts/run-tests sets them up: ctest hands each test process one of them (a
// "displays" resource, "id:<lane>,slots:1"), whose display and bus the script names in
// OMBREL_LANE_<lane>_DISPLAY and OMBREL_LANE_<lane>_BUS. Windows, the keyboard focus, the
// clipboard and the desktop's accessibility switch are then never shared by two tests.
void takeDisplayLane()
{
    const QByteArray given = qgetenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
    if (given.isEmpty())
        return;
    QByteArray lane;
    for (const QByteArray& field : given.split(',')) {
        if (field.startsWith("id:"))
            lane = field.mid(3);
    }
    const QByteArray display = qgetenv(("OMBREL_LANE_" + lane + "_DISPLAY").constData());
    const QByteArray bus = qgetenv(("OMBREL_LANE_" + lane + "_BUS").constData());
    if (lane.isEmpty() || display.isEmpty() || bus.isEmpty()) {
        std::fprintf(stderr, "No display or session bus is named for display lane \"%s\" (%s)\n",
            lane.constData(), given.constData());
        std::exit(2);
    }
    qputenv("DISPLAY", display);
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);

    // Listing tests at build time needs no display and no application object.
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;
    }
    if (listing)
        return RUN_ALL_TESTS();

    // A test on a display lane starts on a display of its own, free of what earlier tests left
    // (below); a process the test starts itself (a child test) inherits the display and the bus,
    // and must not take the lane again, nor clear away the windows of the test that started it.
    const bool onALane = !qEnvironmentVariableIsEmpty("CTEST_RESOURCE_GROUP_0_DISPLAYS");
    takeDisplayLane();
    qunsetenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each test process gets a home of its own, so settings, the library and sockets of tests
    // running side by side never meet, and nothing touches the real user's files.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/ombrel-home-XXXXXX"));
    const QString root = home.path();
    const char* names[][2] = {{"HOME", "/home"}, {"XDG_CONFIG_HOME", "/config"},
        {"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/cache"}, {"XDG_RUNTIME_DIR", "/runtime"}};
    for (const auto& entry : names) {
        const QString path = root + QString::fromLatin1(entry[1]);
        QDir().mkpath(path);
        qputenv(entry[0], QFile::encodeName(path));
    }
    QFile::setPermissions(root + QStringLiteral("/runtime"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QApplication app(argc, argv);
    QApplication::setOrganizationName("Ombrel");
    QApplication::setApplicationName("Ombrel Capture Tests");
    QApplication::setQuitOnLastWindowClosed(false);
    // The account lives in memory in tests run in-process: they never reach a desktop keyring.
    // Tests of the real program use the keyring of their own bus session.
    ombrel::OmbrelAccount::setStore(ombrel::SecretStore::inMemory());
    if (onALane && QGuiApplication::platformName() == QLatin1String("xcb"))
        ombrel::test::x11::clearWindowsOfEarlierTests();
    return RUN_ALL_TESTS();
}
