/*
 * Checks how the first start on a private folder becomes the running copy, listens on a socket
 * there and takes links from later starts, which hand them over and end. Most later starts are
 * separate processes, either this binary running one DISABLED_ test or the real program. The
 * running copy lives in the test process and answers from its event loop, so waits have to keep
 * that loop turning, or both sides would wait for each other. Links that arrive, and counts of
 * those left out, come back through signals.
 */
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/PlatformTestProcess.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ombrel;

namespace {

// Names a folder inside the temporary one without creating it, so that a test can either let
// start() make it or prepare it beforehand.
QString privateFolder(const QTemporaryDir& dir)
{
    return dir.path() + QStringLiteral("/instance");
}

// Leaves a socket file behind with nobody listening, as a crashed copy does.
void leaveDeadSocket(const QString& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // A failed assertion in this helper returns from the helper only; the calling test goes on.
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Strictly less, so that at least one byte of the zeroed address is left to end the path.
    ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // Binding creates the socket file, and closing the descriptor does not remove it. Since
    // listen() was never called, a connection to it is refused.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}

// Sends one message the way a later start does, without blocking this thread's event loop
// (the running copy answers from it), and gives the reply.
QByteArray exchange(const QString& path, const QByteArray& message)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!test::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }))
        return "not connected";
    socket.write(message);
    QByteArray reply;
    // Ends at the newline of an answer or when the other side hangs up. A dropped message thus
    // gives an empty reply, distinct from the "not connected" returned above.
    test::waitUntil([&] {
        reply += socket.readAll();
        return reply.endsWith('\n') || socket.state() == QLocalSocket::UnconnectedState;
    });
    // Picks up bytes that came in after the last read in the loop, for instance just before the
    // connection closed.
    return reply + socket.readAll();
}

// Runs the program with `arguments`, as a start from the desktop does; false when it has not
// ended within 20 seconds.
bool runToEnd(QProcess& process, const QString& program, const QStringList& arguments)
{
    // Starts from this process's environment, so the program looks for its default folder in the
    // same place as the running copy here; only the display platform is replaced, so that no
    // screen is needed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // QProcess::waitForFinished would block this thread, and with it the running copy that the
    // started program is waiting to hear from.
    return test::waitUntil(
        [&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
}

} // namespace

TEST(SingleInstanceChild, DISABLED_HandsOffItsLinks)
{
    SingleInstance second(qEnvironmentVariable("OMBREL_TEST_INSTANCE_FOLDER"));
    // Links are separated by single spaces in the variable, so a link used here cannot contain
    // one.
    const QStringList links = qEnvironmentVariable("OMBREL_TEST_LINKS").split(QLatin1Char(' '));
    EXPECT_EQ(second.start(links), SingleInstance::Role::handedOff);
}

TEST(SingleInstanceChild, DISABLED_HandsOffWhatFitsOfManyLongLinks)
{
    SingleInstance second(qEnvironmentVariable("OMBREL_TEST_INSTANCE_FOLDER"));
    QStringList links;
    // Twenty links of a little over 15,000 characters make more than 300,000 bytes, over the 256
    // KB of one hand-off, so at least some must be left out.
    for (int i = 0; i < 20; ++i)
        links << QStringLiteral("ombrel-capture://capture?n=%1&pad=").arg(i) + QString(15000, 'p');
    // The 2 stands for links already left out before this call. It is carried into the total, so a
    // count above 2 shows that some of these twenty were dropped as well.
    EXPECT_EQ(second.start(links, 2), SingleInstance::Role::handedOff);
    EXPECT_GT(second.ignoredLinks(), 2);
}

TEST(SingleInstance, SecondStartHandsItsLinksToTheFirst)
{
    QTemporaryDir dir;
    SingleInstance first(privateFolder(dir));
    // The running copy must exist before the child starts; otherwise the child would find nobody
    // and become the primary itself.
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QList<QStringList> received;
    QObject::connect(&first, &SingleInstance::linksReceived,
        [&](const QStringList& links) { received << links; });

    auto child = test::startSelf("SingleInstanceChild.DISABLED_HandsOffItsLinks",
        {{"OMBREL_TEST_INSTANCE_FOLDER", privateFolder(dir)},
            {"OMBREL_TEST_LINKS", "ombrel-capture://capture ombrel-capture://recent?quiet=1"}});
    // The child's expectation about its role reaches this test only through the exit code.
    ASSERT_EQ(test::finish(*child), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first(),
        (QStringList {"ombrel-capture://capture", "ombrel-capture://recent?quiet=1"}));

    // The private folder is the user's alone.
    struct stat info { };
    ASSERT_EQ(stat(QFile::encodeName(privateFolder(dir)).constData(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: all for the owner, none for
    // group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SingleInstance, ProgramStartedAgainHandsOffAndExits)
{
    // The real program, started with a link while this process is the running copy.
    const QString program = test::binaryDir() + QStringLiteral("/ombrel-capture");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "program not built";
    SingleInstance first; // the default folder in this test's own runtime directory
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QStringList received;
    QObject::connect(&first, &SingleInstance::linksReceived,
        [&](const QStringList& links) { received = links; });

    QProcess second;
    // The second argument is not a link and must be filtered out, so exactly one link is expected
    // below.
    ASSERT_TRUE(runToEnd(second, program, {"ombrel-capture://capture?quiet=1", "--not-a-link"}));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList {"ombrel-capture://capture?quiet=1"});
}

// Links too large for one hand-off are left out and counted; the second start still hands
// over and ends instead of running as a second copy with its own windows.
TEST(SingleInstance, OversizedHandOffLeavesLinksOutAndStillEnds)
{
    QTemporaryDir dir;
    SingleInstance first(privateFolder(dir));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QStringList received;
    int ignored = 0;
    QObject::connect(&first, &SingleInstance::linksReceived,
        [&](const QStringList& links) { received << links; });
    QObject::connect(&first, &SingleInstance::linksIgnored,
        [&](int tooLong, int overLimit) { ignored += tooLong + overLimit; });

    auto child = test::startSelf("SingleInstanceChild.DISABLED_HandsOffWhatFitsOfManyLongLinks",
        {{"OMBREL_TEST_INSTANCE_FOLDER", privateFolder(dir)}});
    ASSERT_EQ(test::finish(*child), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_GT(received.size(), 10);
    // The 20 links made by the child plus the 2 it reported beforehand. If 17 arrive, for example,
    // 3 + 2 = 5 must be counted as ignored.
    EXPECT_EQ(received.size() + ignored, 20 + 2) << "every link arrives or is counted";
    // The links that arrive are the first ones, in their given order, with no gaps. The "&" in the
    // prefix keeps n=1 from matching n=10.
    for (int i = 0; i < received.size(); ++i)
        EXPECT_TRUE(
            received[i].startsWith(QStringLiteral("ombrel-capture://capture?n=%1&").arg(i)));
}

TEST(SingleInstance, ProgramStartedWithHugeLinksHandsOffAndEnds)
{
    const QString program = test::binaryDir() + QStringLiteral("/ombrel-capture");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "program not built";
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    int ignored = 0;
    int handOffs = 0;
    QObject::connect(
        &first, &SingleInstance::linksReceived, [&](const QStringList&) { ++handOffs; });
    QObject::connect(&first, &SingleInstance::linksIgnored,
        [&](int tooLong, int overLimit) { ignored += tooLong + overLimit; });

    // Three links of 100 KB, over the hand-off's 256 KB together.
    QStringList links;
    // Two of these come to about 200 KB and would fit together, yet all three are expected to be
    // left out, so the length of a single link counts too.
    for (int i = 0; i < 3; ++i)
        links << "ombrel-capture://capture?pad=" + QString(100 * 1024, QChar('a' + i));
    QProcess second;
    ASSERT_TRUE(runToEnd(second, program, links));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("3 links were too long and were ignored."));
    // The counts are delivered even though no link is. Waiting for them first means the hand-off
    // has been handled when handOffs is checked.
    ASSERT_TRUE(test::waitUntil([&] { return ignored == 3; }));
    EXPECT_EQ(handOffs, 0) << "a start whose links were all left out is no request to reopen";
}

TEST(SingleInstance, WithoutARuntimeFolderTheUsersOwnCacheIsUsed)
{
    QTemporaryDir dir;
    // Both variables are saved here and put back before the checks below, because other tests in
    // this process use the default folder as well.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + "/cache"));
    // Has to be read while the changed variables are in force.
    const QString folder = SingleInstance::defaultFolder();
    {
        // Starting creates the folder whose path and mode are checked below. The scope ends this
        // copy before the environment is restored.
        SingleInstance instance;
        EXPECT_EQ(instance.start({}), SingleInstance::Role::primary);
    }
    for (const auto& [name, value] :
        {std::pair {"XDG_RUNTIME_DIR", runtime}, {"XDG_CACHE_HOME", cache}}) {
        // qgetenv gives an empty value for an unset variable, and putting that back would leave
        // the variable defined but empty.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    EXPECT_EQ(folder, dir.path() + "/cache/ombrel-capture");
    EXPECT_FALSE(folder.startsWith(QDir::tempPath() + "/ombrel")) << "never a shared folder";
    struct stat info { };
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SingleInstance, StaleSocketIsRecovered)
{
    QTemporaryDir dir;
    // The folder is made by hand, because the dead socket has to lie in it before start() runs.
    ASSERT_TRUE(QDir().mkdir(privateFolder(dir)));
    SingleInstance first(privateFolder(dir));
    // The constructor alone settles the socket's path; nothing is decided until start().
    leaveDeadSocket(first.socketPath());

    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QStringList received;
    QObject::connect(&first, &SingleInstance::linksReceived,
        [&](const QStringList& links) { received = links; });
    // A full exchange shows that the path now leads to a listening socket and no longer to the
    // dead one.
    EXPECT_EQ(exchange(first.socketPath(),
                  R"({"links":["ombrel-capture://picker"]})"
                  "\n"),
        "ok\n");
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList {"ombrel-capture://picker"});
}

// Two copies started together: the second decides only once the first has, and a lock file
// left behind by an earlier copy (which the kernel no longer holds) stops nobody.
TEST(SingleInstance, StartWaitsWhileAnotherStartDecides)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkdir(privateFolder(dir)));
    const QByteArray lockPath = QFile::encodeName(privateFolder(dir) + "/instance.lock");
    {
        QFile left(QFile::decodeName(lockPath));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        // The content names some earlier process. It must not matter, since only a lock held in
        // the kernel counts.
        left.write("4242\nombrel-capture\nsomewhere-else\n");
    }
    const int held = open(lockPath.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The lock belongs to this open file, so another open of the same path conflicts with it even
    // inside one process, and closing the only descriptor releases it.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    std::atomic<bool> released = false;
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Set before the close: the lock can then be won only after the flag is true. In the other
        // order, start() could return in between and seem not to have waited.
        released = true;
        close(held);
    });

    {
        SingleInstance second(privateFolder(dir));
        const SingleInstance::Role role = second.start({});
        // Read before the join, after which the flag would be true in any case. The join itself
        // must come before the scope is left, as destroying a joinable thread ends the program.
        const bool waited = released;
        other.join();
        EXPECT_TRUE(waited) << "decided while another start held the lock";
        EXPECT_EQ(role, SingleInstance::Role::primary);
    }
    // Once that copy has ended, the next start finds the lock free.
    SingleInstance third(privateFolder(dir));
    EXPECT_EQ(third.start({}), SingleInstance::Role::primary);
}

TEST(SingleInstance, BadMessagesAreDroppedAndLinksBounded)
{
    QTemporaryDir dir;
    SingleInstance first(privateFolder(dir));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QList<QStringList> received;
    QObject::connect(&first, &SingleInstance::linksReceived,
        [&](const QStringList& links) { received << links; });

    // Four ways to be wrong: no JSON at all, links that are not a list, a top level that is not an
    // object, and a message over the size limit that never sends its newline.
    const QByteArray bad[] = {"not json\n",
        R"({"links":"ombrel-capture://capture"})"
        "\n",
        "[]\n", QByteArray(SingleInstance::maxMessageBytes + 100, 'x')};
    // The running copy hangs up without an answer each time, and it has to keep listening for the
    // next message.
    for (const QByteArray& message : bad)
        EXPECT_EQ(exchange(first.socketPath(), message), QByteArray())
            << message.left(40).constData();

    QStringList many;
    // Ten more than the limit. The message is still answered with "ok", and the first maxLinks
    // links are kept in order.
    for (int i = 0; i < SingleInstance::maxLinks + 10; ++i)
        many << QStringLiteral("ombrel-capture://capture?n=%1").arg(i);
    QJsonObject message {{"links", QJsonArray::fromStringList(many)}};
    EXPECT_EQ(
        exchange(first.socketPath(), QJsonDocument(message).toJson(QJsonDocument::Compact) + "\n"),
        "ok\n");
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
    // A single signal also shows that none of the bad messages above was passed on.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first(), many.mid(0, SingleInstance::maxLinks));
}

TEST(SingleInstance, UnsafeFolderIsRefusedOrTightened)
{
    QTemporaryDir dir;
    // A folder open to others is closed up before use.
    const QString open = privateFolder(dir);
    ASSERT_TRUE(QDir().mkdir(open));
    // Set explicitly, because the mode of a new folder is narrowed by the umask.
    ASSERT_EQ(chmod(QFile::encodeName(open).constData(), 0777), 0);
    SingleInstance first(open);
    EXPECT_EQ(first.start({}), SingleInstance::Role::primary);
    struct stat info { };
    ASSERT_EQ(stat(QFile::encodeName(open).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link planted in the folder's place is not followed.
    const QString planted = dir.path() + QStringLiteral("/planted");
    // The link leads to a folder that was just accepted and has a running copy. Following it would
    // end in a hand-off, so the unavailable role shows that the link itself is refused.
    ASSERT_TRUE(QFile::link(open, planted));
    SingleInstance viaLink(planted);
    EXPECT_EQ(viaLink.start({}), SingleInstance::Role::unavailable);
}

// Links beyond the number one hand-off takes are told as too many, not as too long.
TEST(SingleInstance, ProgramStartedWithTooManyLinksSaysSo)
{
    const QString program = test::binaryDir() + QStringLiteral("/ombrel-capture");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "program not built";
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QStringList received;
    // Zero is a valid count, so -1 marks that the signal has not come yet.
    int tooLong = -1;
    int overLimit = -1;
    QObject::connect(&first, &SingleInstance::linksReceived,
        [&](const QStringList& links) { received << links; });
    QObject::connect(&first, &SingleInstance::linksIgnored, [&](int length, int number) {
        tooLong = length;
        overLimit = number;
    });

    QStringList links;
    // The links are short, so only their number is at fault: 36 beyond the limit, and none too
    // long.
    for (int i = 0; i < SingleInstance::maxLinks + 36; ++i)
        links << QStringLiteral("ombrel-capture://recent?n=%1").arg(i);
    QProcess second;
    ASSERT_TRUE(runToEnd(second, program, links));
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray said = second.readAllStandardError();
    EXPECT_TRUE(said.contains("36 links were ignored: too many were given at once."))
        << said.toStdString();
    EXPECT_FALSE(said.contains("too long")) << said.toStdString();
    // One signal sets both counts, this one last, so waiting for it covers the other.
    ASSERT_TRUE(test::waitUntil([&] { return overLimit >= 0; }));
    EXPECT_EQ(tooLong, 0);
    EXPECT_EQ(overLimit, 36);
    EXPECT_EQ(received.size(), SingleInstance::maxLinks);
}
