// The sign-on exchange over a real socket with the fake companion (tests/peers/companion) as the
// peer, checked by the real trust check against a family list, program and signature made for
// the test with a test key pair: a verified companion gets the request and a grant is stored; a
// peer failing any one check never receives a byte; malformed, endless and stalled answers end
// in a fallback within the time-out, while the main thread keeps running.
#include "account/OmbrelBarSSO.h"
#include "kit/OMTrust.h"
#include "platform/Notifications.h"
#include "platform/PeerCredentials.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <sodium.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {
namespace {

QByteArray keyFile(const QString& path)
{
    QFile file(path);
    // The file holds the key as hex text, and trimming drops a line end. A file that can't be
    // opened gives an empty key and no error.
    return file.open(QIODevice::ReadOnly) ? QByteArray::fromHex(file.readAll().trimmed())
                                          : QByteArray();
}

// Gives a test its own folder with a copy of the companion program, a key pair, a signature, a
// family list and a socket path, then points the static settings of OMTrust and OmbrelBarSSO at
// them. TearDown() has to put those settings back, as they outlive the fixture.
class SignOnSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // sodium_init() returns 1 when the library is already initialised, as in a second test of
        // the same process, so 1 must pass too.
        ASSERT_GE(sodium_init(), 0);
        // World-enterable, so that a companion running as another user can reach its files.
        ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
        program = folder.filePath("bin/ombrel-bar");
        ASSERT_TRUE(QDir().mkpath(folder.filePath("bin")));
        // The test works on a copy because it signs the program and changes its mode, and because
        // the family list names the program by its path.
        ASSERT_TRUE(QFile::copy(test::binaryDir() + "/peer-companion", program));
        ::chmod(QFile::encodeName(program).constData(), 0755);
        ASSERT_EQ(QProcess::execute(
                      program, {"keygen", folder.filePath("key.pub"), folder.filePath("key.sec")}),
            0);
        // Signing needs the secret key written by the step before it and the program already in
        // place.
        ASSERT_EQ(QProcess::execute(program, {"sign", folder.filePath("key.sec"), program}), 0);
        // A list line is the app's identifier, a space, the program's path and a line end.
        writeList("com.ombrel.bar " + program.toUtf8() + "\n");

        // This is a copy, while `world` below is a reference: the edits go straight into the
        // settings the trust check reads.
        savedWorld = OMTrust::world();
        OMTrust::World& world = OMTrust::world();
        world.familyList = folder.filePath("family-apps");
        world.publicKey = keyFile(folder.filePath("key.pub"));
        // The files in the folder belong to the user running the test, so that user stands as the
        // owner of the installation.
        world.installOwner = PeerCredentials::ownUserID();
        world.ownUser = PeerCredentials::ownUserID();
        savedTimeout = OmbrelBarSSO::timeoutMs;
        savedAsk = OmbrelBarSSO::ask;
        savedPath = OmbrelBarSSO::socketPath();
        // socketPath() returns a reference, so this one assignment redirects both the client and
        // the companion that serve() starts.
        OmbrelBarSSO::socketPath() = folder.filePath("run/sso.sock");
        OmbrelBarSSO::start(QStringLiteral("capture"), hooks(), false);
    }
    void TearDown() override
    {
        // Waiting for each process to end before deleting its QProcess also means that none still
        // runs from the folder when that is removed with the fixture.
        for (QProcess* companion : companions) {
            ::kill(pid_t(companion->processId()), SIGCONT);
            companion->kill();
            companion->waitForFinished(5000);
            delete companion;
        }
        // The hooks capture this fixture, so they must be dropped before it is destroyed.
        OmbrelBarSSO::resetForTesting();
        OMTrust::world() = savedWorld;
        OmbrelBarSSO::timeoutMs = savedTimeout;
        OmbrelBarSSO::ask = savedAsk;
        OmbrelBarSSO::socketPath() = savedPath;
    }

    void writeList(const QByteArray& text)
    {
        // The text replaces the whole list, so a caller passes every line it wants to keep.
        QFile list(folder.filePath("family-apps"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write(text);
        list.close();
        ::chmod(QFile::encodeName(list.fileName()).constData(), 0644);
    }

    OmbrelBarSSO::Hooks hooks()
    {
        OmbrelBarSSO::Hooks h;
        h.token = [] { return std::optional<QString>(); };
        h.fromBar = [] { return false; };
        h.expires = [] { return std::optional<QDateTime>(); };
        // Keeps each grant in `kept` and nothing else: the token hook goes on answering that
        // nobody is signed in.
        h.keep = [this](const OmbrelBarSSO::Grant& grant, const std::optional<QVariantMap>&) {
            kept.push_back(grant);
        };
        h.forget = [] {};
        return h;
    }

    // Starts the fake companion on the test's socket; `prefix` runs it through another program.
    void serve(const QStringList& options, const QStringList& prefix = {})
    {
        // Logs of an earlier companion must go first, or received() could count its closed
        // connections and return its bytes as those of the new one.
        QFile::remove(folder.filePath("log/received"));
        QFile::remove(folder.filePath("log/received.closed"));
        auto* companion = new QProcess;
        // Registered before it starts, so that TearDown() ends and deletes it even when an
        // assertion below fails.
        companions.push_back(companion);
        // Without a prefix the program itself is started with "serve ...". With {"setpriv",
        // "--reuid=65534"} the started program is setpriv, and its arguments become
        // "--reuid=65534", the companion's path, then "serve ...".
        QStringList arguments = prefix.mid(1);
        arguments << (prefix.isEmpty() ? QStringList() : QStringList {program}) << "serve"
                  << OmbrelBarSSO::socketPath() << "--log" << folder.filePath("log/received")
                  << options;
        companion->start(prefix.isEmpty() ? program : prefix.front(), arguments);
        ASSERT_TRUE(companion->waitForStarted(5000));
        // Waiting for "ready" keeps a following signOn() from running ahead of the companion's
        // socket.
        ASSERT_TRUE(
            test::waitUntil([&] { return companion->readAllStandardOutput().contains("ready"); },
                std::chrono::seconds(10)))
            << companion->readAllStandardError().constData();
    }

    // What the companion received over `connections` connections, once it has seen them close.
    QByteArray received(int connections)
    {
        // The companion adds a line to this file for each connection it sees close. Reading the
        // log sooner could find it empty because the bytes are still on their way, which would
        // make a check for "received nothing" worthless.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                QFile closes(folder.filePath("log/received.closed"));
                return closes.open(QIODevice::ReadOnly)
                    && closes.readAll().count('\n') >= connections;
            },
            std::chrono::seconds(30)))
            << "the companion never saw its connections close";
        return received();
    }
    QByteArray received() const
    {
        // Doesn't wait. A missing log reads as empty, so call the other overload first when the
        // connection may still be open.
        QFile log(folder.filePath("log/received"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    // A token request as the sign-in view makes it, with the main thread's turns counted.
    OmbrelBarSSO::Outcome signOn(int* turns = nullptr)
    {
        QTimer beat;
        int count = 0;
        // The timer fires every 20 ms, but just while the event loop runs inside waitFor(). A
        // count of 0 after a long wait therefore means that the main thread was blocked.
        QObject::connect(&beat, &QTimer::timeout, [&] { ++count; });
        beat.start(20);
        const auto outcome = QCoro::waitFor(OmbrelBarSSO::continueWithBar());
        if (turns)
            *turns = count;
        return outcome;
    }

    // A short path under /tmp matters because the socket lies inside it, and Linux limits a Unix
    // socket's path to 108 bytes.
    QTemporaryDir folder {QStringLiteral("/tmp/signon-XXXXXX")};
    QString program;
    // Owned here and deleted in TearDown().
    std::vector<QProcess*> companions;
    std::vector<OmbrelBarSSO::Grant> kept;
    OMTrust::World savedWorld;
    int savedTimeout = 0;
    decltype(OmbrelBarSSO::ask) savedAsk;
    QString savedPath;
};

TEST_F(SignOnSocketTest, AVerifiedCompanionGetsTheRequestAndTheGrantIsStored)
{
    QDir().mkpath(folder.filePath("log"));
    serve({});
    const auto outcome = signOn();
    ASSERT_EQ(outcome.kind, OmbrelBarSSO::Outcome::Kind::signedIn) << outcome.reason.toStdString();
    EXPECT_EQ(outcome.grant.token, "companion-token-0123456789");
    EXPECT_EQ(outcome.grant.email, "pat@example.com");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front(), outcome.grant);
    // The left side runs first and waits for the connection to close, so the later calls without a
    // count read the finished log. The request is one JSON object ended by a line feed.
    EXPECT_TRUE(received(1).startsWith("{") && received().endsWith("}\n"))
        << received().constData();
    EXPECT_TRUE(received().contains("\"op\":\"token\""));

    const auto account = QCoro::waitFor(OmbrelBarSSO::barAccount());
    ASSERT_TRUE(account);
    EXPECT_EQ(account->shown(), "Pat Example");
}

TEST_F(SignOnSocketTest, APeerFailingAnyOneCheckNeverReceivesAByte)
{
    QDir().mkpath(folder.filePath("log"));
    // A copy of the valid settings, which each case starts from.
    const OMTrust::World good = OMTrust::world();
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    // A well-formed key that didn't make the signature, so the case fails on the signature rather
    // than on a broken key.
    const QByteArray otherKey = [] {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        return QByteArray(reinterpret_cast<char*>(pk), sizeof pk);
    }();
    // Each case spoils one thing and leaves the rest valid. Mode 0775 adds write access for the
    // group to the usual 0755. The two user cases shift the expected number by 4242 instead of
    // changing the real owner or process, so they don't need root.
    const std::vector<Case> cases {
        {"a program not on the family list", [&] { writeList("com.ombrel.bar /usr/bin/true\n"); }},
        {"listed as another family app",
            [&] { writeList("com.ombrel.notes " + program.toUtf8() + "\n"); }},
        {"a signature by another key", [&] { OMTrust::world().publicKey = otherKey; }},
        {"a process number reused between the checks",
            [&] {
                // The counter is shared because std::function copies its target. Successive calls
                // return 1, 2, 3 and so on, so two readings of the start time never agree, just as
                // if another process had taken over the number.
                auto calls = std::make_shared<int>(0);
                OMTrust::world().startTime
                    = [calls](qint64) { return std::optional<qint64>(++*calls); };
            }},
        {"a program others may change",
            [&] { ::chmod(QFile::encodeName(program).constData(), 0775); }},
        {"files of another owner than the installation's",
            [&] { OMTrust::world().installOwner = PeerCredentials::ownUserID() + 4242; }},
        {"a peer of another user, as the kernel reports it",
            [&] { OMTrust::world().ownUser = PeerCredentials::ownUserID() + 4242; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list, the mode and the settings are all restored before spoiling, so that a refusal
        // comes from this case and not from the one before.
        writeList("com.ombrel.bar " + program.toUtf8() + "\n");
        ::chmod(QFile::encodeName(program).constData(), 0755);
        OMTrust::world() = good;
        c.spoil();
        serve({});
        EXPECT_EQ(signOn(), OmbrelBarSSO::Outcome::fallback("notBar"));
        EXPECT_TRUE(kept.empty());
        EXPECT_FALSE(QCoro::waitFor(OmbrelBarSSO::barAccount()));
        // signOn() and barAccount() connect once each, hence two closed connections, neither of
        // which may have carried anything.
        EXPECT_EQ(received(2), QByteArray());
    }
}

TEST_F(SignOnSocketTest, ACompanionRunningAsAnotherUserIsRefused)
{
    // Changing to another user takes root, so the test is skipped elsewhere; the shifted numbers
    // in the test above cover the same check without it.
    if (getuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "changing user needs setpriv and root";
    QDir().mkpath(folder.filePath("log"));
    // Both folders are made in advance and handed to user 65534, because the companion runs as
    // that user and has to create its socket and its logs there.
    QDir().mkpath(folder.filePath("run"));
    const QByteArray nobody = "65534";
    for (const char* path : {"log", "run"})
        ::chown(QFile::encodeName(folder.filePath(path)).constData(), 65534, 65534);
    serve({}, {"setpriv", "--reuid=" + nobody, "--regid=" + nobody, "--clear-groups"});
    EXPECT_EQ(signOn(), OmbrelBarSSO::Outcome::fallback("notBar"));
    EXPECT_EQ(received(1), QByteArray());
}

TEST_F(SignOnSocketTest, BadAnswersAndStalledCompanionsEndWithinTheTimeOut)
{
    // Long enough for the companion to give its partial or endless answer on a busy machine
    // (which a shorter time-out would cut off before anything came, as from a silent one),
    // and far from the 25 s a real sign-on waits.
    OmbrelBarSSO::timeoutMs = 4000;
    struct Case {
        const char* what;
        QStringList options;
        QString reason;
    };
    // What arrived decides the reason: bytes that don't make up a JSON object give "notReady",
    // while no bytes at all give "noBar".
    const std::vector<Case> cases {
        {"a partial answer", {"--partial"}, "notReady"},
        {"an answer without end", {"--flood"}, "notReady"},
        {"a JSON array", {"--reply", "[1,2]"}, "notReady"},
        {"a bare string", {"--reply", "\"ok\""}, "notReady"},
        {"never answers", {"--silent"}, "noBar"},
        {"stopped once asked", {"--stop"}, "noBar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.options);
        QElapsedTimer clock;
        clock.start();
        int turns = 0;
        EXPECT_EQ(signOn(&turns), OmbrelBarSSO::Outcome::fallback(c.reason));
        // Ended by the test's time-out, not a real sign-on's; the main thread kept turning.
        EXPECT_LT(clock.elapsed(), 20000);
        // The silent cases last the full 4,000 ms, room for up to 200 beats of 20 ms. The others
        // may end before the first beat, so a count of 0 would prove nothing there.
        if (c.reason == "noBar") {
            EXPECT_GT(turns, 0);
        }
        EXPECT_TRUE(kept.empty());
    }
}

TEST_F(SignOnSocketTest, NoCompanionOrAnUnusablePathIsNoCompanion)
{
    EXPECT_EQ(signOn(), OmbrelBarSSO::Outcome::fallback("noBar")) << "no socket";
    // 5 + 110 = 115 characters, more than the 108 bytes a socket address can hold on Linux. The
    // peer check passed below accepts anyone, so the failure can't come from it.
    const QString tooLong = "/tmp/" + QString(110, QLatin1Char('s'));
    EXPECT_FALSE(OmbrelBarSSO::blockingAsk(
        "{}", tooLong, [](const PeerCredentials&) { return true; }, 500));
    EXPECT_FALSE(QCoro::waitFor(OmbrelBarSSO::barAccount()));
}

TEST_F(SignOnSocketTest, TheCompanionsNoticesRenewAndForgetItsSignInAndNobodyElsesDo)
{
    if (!DistributedNotifications::isAvailable())
        GTEST_SKIP() << "needs a session bus";
    QDir().mkpath(folder.filePath("log"));
    bool fromBar = false;
    int forgotten = 0;
    // The `expires` hook stays as it was and gives no date, so a companion sign-in counts as due
    // for renewal whenever a notice comes.
    OmbrelBarSSO::Hooks h = hooks();
    h.token
        = [&] { return kept.empty() ? std::nullopt : std::optional<QString>(kept.back().token); };
    h.fromBar = [&] { return fromBar; };
    h.keep = [&](const OmbrelBarSSO::Grant& grant, const std::optional<QVariantMap>&) {
        kept.push_back(grant);
        fromBar = true;
    };
    h.forget = [&] {
        ++forgotten;
        fromBar = false;
    };
    // Listening: the first renewal finds no companion yet.
    const auto realAsk = OmbrelBarSSO::ask;
    auto answered = std::make_shared<int>(0);
    // Wraps the real request to count finished ones. The test must see the first renewal end
    // before it starts the companion; otherwise that renewal could reach it and store a grant
    // before any notice was posted.
    OmbrelBarSSO::ask
        = [realAsk, answered](QVariantMap request) -> QCoro::Task<std::optional<QVariantMap>> {
        auto reply = co_await realAsk(std::move(request));
        ++*answered;
        co_return reply;
    };
    OmbrelBarSSO::start(QStringLiteral("capture"), h, true);
    ASSERT_TRUE(test::waitUntil([&] { return *answered == 1; }));
    serve({});
    QProcess* companion = companions.back();
    // A notice counts by its sender, so the companion must own its bus name before it posts one.
    ASSERT_TRUE(test::waitUntil(
        [] { return !DistributedNotifications::ownerOf("com.ombrel.bar").isEmpty(); }));
    EXPECT_TRUE(kept.empty());

    // Anyone else's notices count for nothing.
    DistributedNotifications::post(OmbrelBarSSO::barSignedInNote);
    // Something that must not happen can't be waited for, so the loop runs for 300 ms to give a
    // wrongly accepted notice time to act.
    test::spinEventLoop(std::chrono::milliseconds(300));
    EXPECT_TRUE(kept.empty());

    // The companion takes commands on its standard input and posts the named notice itself, which
    // makes it the sender.
    companion->write("post com.ombrel.bar.signedIn\n");
    ASSERT_TRUE(test::waitUntil([&] { return kept.size() == 1; }));
    // A renewal set off by a notice is marked as not interactive, unlike the request made by
    // continueWithBar().
    EXPECT_TRUE(received(1).contains("\"interactive\":false"));

    DistributedNotifications::post(OmbrelBarSSO::signedOutNote);
    test::spinEventLoop(std::chrono::milliseconds(300));
    EXPECT_EQ(forgotten, 0);
    companion->write("post com.ombrel.bar.signedOut\n");
    ASSERT_TRUE(test::waitUntil([&] { return forgotten == 1; }));

    // Signed out of this app: the companion's sign-in notice asks nothing.
    OmbrelBarSSO::signedOutOfThisApp();
    companion->write("post com.ombrel.bar.signedIn\n");
    test::spinEventLoop(std::chrono::milliseconds(500));
    EXPECT_EQ(kept.size(), 1u);
    // Still the single line from the first notice, so no second request was sent.
    EXPECT_EQ(received(1).count('\n'), 1);
    // The opt-out is a stored setting that this fixture doesn't reset, so it is cleared here for
    // later tests.
    OmbrelBarSSO::setOptedOut(false);
}

TEST_F(SignOnSocketTest, OnlyTheFirstLineOfAnAnswerIsRead)
{
    // Both lines are valid refusals with different reasons, so the outcome shows which of them was
    // read.
    serve({"--reply", "{\"ok\":false,\"error\":\"first\"}\n{\"ok\":false,\"error\":\"second\"}"});
    EXPECT_EQ(signOn(), OmbrelBarSSO::Outcome::fallback("first"));
}

} // namespace
} // namespace ombrel
