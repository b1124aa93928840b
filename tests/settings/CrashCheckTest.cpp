/*
 * Tests the path of a crash report from the crash to the user. Reports are digested, the newest
 * file since the last look is picked, and a real crash is made in a child process whose report is
 * then offered by e-mail or sent to a local HTTPS server. The tests with the fixture swap out
 * CrashCheck's shared world and move its stored time of the last look back, because a run ignores
 * reports that are not newer. The prompt is shared too and can outlive a test, so tests compare it
 * with the one they found at the start.
 */
#include "settings/CrashCheck.h"
#include "kit/GlassPrompt.h"
#include "kit/Toast.h"
#include "platform/CrashHandler.h"
#include "platform/Defaults.h"
#include "platform/WebRequests.h"
#include "support/TestHttpsServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrel {
namespace {

// Carries the report folder to the child process. When it is unset the child's test skips itself,
// so an ordinary run of all tests does not crash.
const char* const crashFolderVariable = "OMBREL_TEST_CRASH_FOLDER";

// Builds a report as two JSON objects, the header on the first line and the body after it. The
// compact form matters: an indented header would itself contain line breaks.
QString report(const QJsonObject& header, const QJsonObject& body)
{
    return QString::fromUtf8(QJsonDocument(header).toJson(QJsonDocument::Compact) + "\n"
        + QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Builds one stack frame. An Undefined argument leaves its member out altogether, which is how the
// tests make frames without a symbol or an offset.
QJsonObject frame(const QJsonValue& index, const QJsonValue& symbol, const QJsonValue& offset)
{
    QJsonObject f;
    if (!index.isUndefined())
        f.insert(QStringLiteral("imageIndex"), index);
    if (!symbol.isUndefined())
        f.insert(QStringLiteral("symbol"), symbol);
    if (!offset.isUndefined())
        f.insert(QStringLiteral("imageOffset"), offset);
    return f;
}

// Makes a small report file with a chosen modification time. It returns void because the ASSERT
// macros leave the function with a plain return.
void touch(const QString& path, const QDateTime& when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}\n{}");
    file.close();
    // setFileTime needs an open file. The content is written and closed first, since a later write
    // would set the time to now again.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

TEST(CrashDigest, FollowsTheReportsMembers)
{
    // Image 0 has a full path and image 1 a bare name, so the expected frames show that only the
    // last part of a path is kept.
    QJsonArray images {QJsonObject {{"name", "/usr/lib/ombrel/OmbrelCapture"}},
        QJsonObject {{"name", "libc.so.6"}}};
    QJsonArray many;
    for (int i = 0; i < 45; ++i)
        many.append(frame(1, QStringLiteral("f%1").arg(i), QJsonValue::Undefined));
    // Each frame is one odd case. Index 7 is beyond the two images and gives "? +1234"; no symbol
    // and no offset gives "OmbrelCapture +0"; a symbol wins over offset 5, giving "libc.so.6
    // main"; an index stored as text and the offset 2.5 count as absent, giving "? +0".
    QJsonArray odd {frame(7, QJsonValue::Undefined, 1234),
        frame(0, QJsonValue::Undefined, QJsonValue::Undefined), frame(1, QStringLiteral("main"), 5),
        frame(QStringLiteral("0"), QJsonValue::Undefined, 2.5)};
    const QJsonObject header {
        {"app_version", "1.4"}, {"build_version", "140"}, {"os_version", "Debian GNU/Linux 12"}};
    QJsonObject body {{"cpuType", "x86_64"},
        {"exception", QJsonObject {{"type", "EXC_BAD_ACCESS"}, {"signal", "SIGSEGV"}}},
        {"termination", QJsonObject {{"indicator", "Segmentation fault"}}}, {"usedImages", images},
        {"threads",
            QJsonArray {QJsonObject {{"frames", many}},
                QJsonObject {{"triggered", true}, {"frames", odd}}}}};

    auto digest = CrashCheck::summary(report(header, body));
    ASSERT_TRUE(digest);
    // QJsonObject keeps its keys sorted, hence the alphabetical order. The key "macos" holds the
    // header's os_version whatever the system is, here a Debian name.
    EXPECT_EQ(digest->keys(),
        (QStringList {"build", "cpu", "exception", "frames", "macos", "reason", "version"}));
    EXPECT_EQ(digest->value("version").toString(), QStringLiteral("1.4"));
    EXPECT_EQ(digest->value("build").toString(), QStringLiteral("140"));
    EXPECT_EQ(digest->value("macos").toString(), QStringLiteral("Debian GNU/Linux 12"));
    EXPECT_EQ(digest->value("cpu").toString(), QStringLiteral("x86_64"));
    EXPECT_EQ(digest->value("exception").toString(), QStringLiteral("EXC_BAD_ACCESS SIGSEGV"));
    EXPECT_EQ(digest->value("reason").toString(), QStringLiteral("Segmentation fault"));
    // The triggered thread; a missing image, a missing symbol and offset, and no path.
    EXPECT_EQ(digest->value("frames").toArray(),
        (QJsonArray {"? +1234", "OmbrelCapture +0", "libc.so.6 main", "? +0"}));

    // Without a triggered thread the first is used, and only its first 30 frames.
    body["threads"] = QJsonArray {QJsonObject {{"frames", many}}};
    digest = CrashCheck::summary(report(header, body));
    ASSERT_TRUE(digest);
    const QJsonArray frames = digest->value("frames").toArray();
    ASSERT_EQ(frames.size(), 30);
    // The frames are numbered from f0, so the thirtieth and last one kept is f29.
    EXPECT_EQ(frames.last().toString(), QStringLiteral("libc.so.6 f29"));

    // Reason: the "asi" texts, then the indicator, cut at 500 characters.
    body["asi"] = QJsonObject {{"libc", QJsonArray {QString(600, QLatin1Char('a'))}}};
    // The "Segmentation fault" indicator is still in the body, but the 600 letters come before it
    // and the cut at 500 leaves none of it.
    digest = CrashCheck::summary(report(header, body));
    EXPECT_EQ(digest->value("reason").toString(), QString(500, QLatin1Char('a')));
    body.remove("asi");
    body.remove("termination");
    body.remove("threads");
    body["exception"] = QJsonObject {{"signal", "SIGABRT"}};
    digest = CrashCheck::summary(report(header, body));
    EXPECT_EQ(digest->value("reason").toString(), QString());
    // With the type missing, the signal stands alone, without a leading space from the joining.
    EXPECT_EQ(digest->value("exception").toString(), QStringLiteral("SIGABRT"));
    EXPECT_TRUE(digest->value("frames").toArray().isEmpty());

    // Wrong types count as absent; reports that are not two objects give no digest.
    digest = CrashCheck::summary(
        QStringLiteral("{\"app_version\":3}\n{\"cpuType\":[1],\"threads\":{}}"));
    ASSERT_TRUE(digest);
    // The version was the number 3, and it reads as empty instead of being turned into the text
    // "3".
    EXPECT_EQ(digest->value("version").toString(), QString());
    // In turn: only one object, a first part that is not JSON, an array as the body, and an array
    // as the header.
    for (const char* bad : {"{}", "not json\n{}", "{}\n[1]", "[]\n{}"})
        EXPECT_FALSE(CrashCheck::summary(QString::fromLatin1(bad))) << bad;
}

TEST(CrashReports, TheNewestOfOurOwnSinceTheLastLook)
{
    QTemporaryDir folder;
    // An hour back, so that the times up to 30 seconds later used below are still in the past.
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QString root = folder.path() + QLatin1Char('/');
    touch(root + "OmbrelCapture-1.ips", since);
    EXPECT_FALSE(CrashCheck::newestReport(folder.path(), since)) << "exactly at the last look";
    touch(root + "OmbrelCapture-2.ips", since.addSecs(10));
    touch(root + "OmbrelCapture-3.ips", since.addSecs(20));
    // This file and the next three are wrong in one way each: another name, an upper-case
    // extension, a further extension, a subfolder. They are all newer than OmbrelCapture-3, so
    // accepting any of them would change the answer.
    touch(root + "Other-4.ips", since.addSecs(30));
    touch(root + "OmbrelCapture-5.IPS", since.addSecs(30));
    touch(root + "OmbrelCapture-6.ips.txt", since.addSecs(30));
    ASSERT_TRUE(QDir().mkdir(root + "sub"));
    touch(root + "sub/OmbrelCapture-7.ips", since.addSecs(30));
    // With value_or a missing result fails as a comparison with an empty path, instead of reading
    // an empty optional.
    EXPECT_EQ(CrashCheck::newestReport(folder.path(), since).value_or(QString()),
        root + "OmbrelCapture-3.ips");
    EXPECT_FALSE(CrashCheck::newestReport(root + "missing", since));
}

// Run only as the child of the test below: installs the handler and crashes.
TEST(CrashHandlerChild, CrashesWithAReport)
{
    const QString folder = qEnvironmentVariable(crashFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child of CrashCheckRun";
    ASSERT_TRUE(CrashHandler::install(folder, QStringLiteral("1.0"), QStringLiteral("100"),
        QStringLiteral("Test OS"), QStringLiteral("x86_64")));
    // volatile keeps the compiler from dropping or rearranging the write through the null pointer,
    // which is what raises SIGSEGV.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// Points CrashCheck at a temporary folder, a local server and a recorded mailer, and puts
// everything back afterwards. It also holds the helpers that crash a child and read the toast.
class CrashCheckRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
        // world() gives the shared object itself, so the copy has to be taken before the lines
        // below change it.
        saved = CrashCheck::world();
        CrashCheck::World& w = CrashCheck::world();
        w.folder = folder.path();
        w.endpoint = server.address() + QStringLiteral("/api/crash");
        w.supportEmail = QStringLiteral("support@example.org");
        // Records the arguments instead of opening a mail program, and answers true as a mailer
        // that worked would.
        w.composeEmail = [this](const QStringList& arguments) {
            mails << arguments;
            return true;
        };
        // The server's certificate comes from the test's own authority, which the system does not
        // know; without this the HTTPS requests would be refused.
        WebRequests::trustAlso({authority.authority()});
    }
    void TearDown() override
    {
        CrashCheck::world() = saved;
        WebRequests::resetTrust();
        // Without a stored time the next test starts like a first run, and without the other key
        // its automatic reports are back at their default.
        Defaults::standard().remove(CrashCheck::lastSeenKey);
        Defaults::standard().remove(CrashCheck::offKey);
        Toast::hideNow();
        if (GlassPrompt* prompt = CrashCheck::prompt())
            prompt->dismiss();
    }
    // Runs this test program again as a child that crashes with SIGSEGV in our own code.
    void crashChild()
    {
        // Both strings are made before the fork. The child of a process that may have threads
        // should make only simple system calls until execv, and allocating memory is not one of
        // them.
        const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
        const QByteArray filter = "--gtest_filter=CrashHandlerChild.CrashesWithAReport";
        // Set in the parent, so that the child inherits it through execv; it is removed again
        // right after the fork.
        qputenv(crashFolderVariable, QFile::encodeName(folder.path()));
        const pid_t child = ::fork();
        if (child == 0) {
            // The child's own test output goes to /dev/null, so that it does not mix with the
            // output of this run.
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            // execv takes pointers to non-const characters for historical reasons but does not
            // change them, so the casts do no harm.
            char* const arguments[] = {const_cast<char*>(program.constData()),
                const_cast<char*>(filter.constData()), nullptr};
            ::execv(program.constData(), arguments);
            ::_exit(127);
        }
        qunsetenv(crashFolderVariable);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that could not be started exits with 127, and one whose handler was not
        // installed exits as a failed test. Neither ends by a signal, so both are caught here.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    }
    // Joins the texts of all labels in the toast. The result is empty when there is no toast or it
    // is hidden, so it also serves to ask whether one is showing.
    QString toastText() const
    {
        QWidget* panel = Toast::panel();
        if (!panel || !panel->isVisible())
            return {};
        QStringList texts;
        for (QLabel* label : panel->findChildren<QLabel*>())
            texts << label->text();
        return texts.join(QString());
    }

    QTemporaryDir folder;
    // Declared before server, which is built from it; members are constructed in the order of
    // their declaration.
    test::TestAuthority authority;
    test::TestHttpsServer server {authority};
    CrashCheck::World saved;
    QList<QStringList> mails;
};

TEST_F(CrashCheckRun, ACrashedChildLeavesAReportOfferedOnce)
{
    CrashCheck::setSendsAutomatically(false);
    // An earlier test may have left its prompt behind, so "nothing offered" means the same pointer
    // as before, not a null one.
    GlassPrompt* earlier = CrashCheck::prompt();
    CrashCheck::run(); // the first run only records the time
    EXPECT_EQ(CrashCheck::prompt(), earlier);
    // The first run stored the present time. Moving it back a minute makes the child's report
    // newer than the last look.
    Defaults::standard().set(CrashCheck::lastSeenKey, QDateTime::currentDateTimeUtc().addSecs(-60));
    crashChild();

    const auto found
        = CrashCheck::newestReport(folder.path(), QDateTime::currentDateTimeUtc().addSecs(-60));
    ASSERT_TRUE(found);
    // A crash report may hold private details, so neither the group nor others may read the file.
    EXPECT_EQ(QFileInfo(*found).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    QFile file(*found);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(text.contains(folder.path())) << "no paths in the report";
    const auto digest = CrashCheck::summary(text);
    ASSERT_TRUE(digest) << text.toStdString();
    EXPECT_EQ(digest->size(), 7);
    EXPECT_EQ(digest->value("version").toString(), QStringLiteral("1.0"));
    EXPECT_EQ(digest->value("exception").toString(),
        QStringLiteral("EXC_BAD_ACCESS (SEGV_MAPERR) SIGSEGV"));
    EXPECT_EQ(digest->value("reason").toString(), QStringLiteral("Segmentation fault"));
    const QJsonArray frames = digest->value("frames").toArray();
    EXPECT_GE(frames.size(), 1);
    EXPECT_LE(frames.size(), 30);
    // Frames the program really wrote name the image and an offset only, without symbols, and they
    // all lie in the program itself.
    for (const QJsonValue& line : frames)
        EXPECT_TRUE(line.toString().startsWith(QStringLiteral("OmbrelCapture +")))
            << line.toString().toStdString();

    CrashCheck::run();
    GlassPrompt* offer = CrashCheck::prompt();
    ASSERT_NE(offer, nullptr);
    EXPECT_TRUE(offer->isVisible());
    EXPECT_EQ(offer->heading()->text(), QStringLiteral("Sorry, it closed unexpectedly"));
    EXPECT_TRUE(server.received().isEmpty()) << "nothing sent with automatic reports off";
    // Calls the main button's handler directly, which closes the prompt and hands the report to
    // the mailer.
    offer->onPrimary();
    EXPECT_FALSE(offer->isVisible());
    ASSERT_EQ(mails.size(), 1);
    // The subject says version 0 while the report says 1.0, so that number is not taken from the
    // report.
    EXPECT_EQ(mails.first(),
        (QStringList {"--subject", "Ombrel Capture crash report, version 0", "--attach", *found,
            "--to", "support@example.org"}));

    // The next start has seen it.
    CrashCheck::run();
    // The same pointer, still hidden, shows that the second run neither made a new prompt nor
    // opened the old one again.
    EXPECT_EQ(CrashCheck::prompt(), offer);
    EXPECT_FALSE(offer->isVisible());
}

TEST_F(CrashCheckRun, OnlyAnAnswerOf200CountsAsReceived)
{
    const QJsonObject digest {{"version", "1"}};
    // 201 and 204 are successes in HTTP as well, yet they must count as not received.
    for (const int status : {200, 201, 204, 500}) {
        server.status = status;
        // An optional keeps "no answer yet" apart from "answered false", which a plain bool could
        // not do while waiting.
        std::optional<bool> received;
        CrashCheck::send(digest, [&](bool ok) { received = ok; });
        ASSERT_TRUE(test::waitUntil([&] { return received.has_value(); })) << status;
        EXPECT_EQ(*received, status == 200) << status;
    }
    const auto& request = server.received().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/crash");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    // The body is the digest itself as compact JSON, with nothing wrapped around it.
    EXPECT_EQ(request.body, R"({"version":"1"})");
}

TEST_F(CrashCheckRun, AutomaticReportsShowTheToastOnlyFor200)
{
    GlassPrompt* earlier = CrashCheck::prompt();
    // A very small report that still gives a digest: a header with a version, and one thread with
    // one frame.
    const QString good = QStringLiteral(
        "{\"app_version\":\"1\"}\n{\"threads\":[{\"frames\":[{\"imageOffset\":1}]}]}");
    // 204 comes first, so that its missing toast cannot be confused with one left over from the
    // 200 pass.
    for (const int status : {204, 200}) {
        server.status = status;
        Toast::hideNow();
        // Each run looks only at reports newer than this time, so it is moved back before every
        // pass.
        Defaults::standard().set(
            CrashCheck::lastSeenKey, QDateTime::currentDateTimeUtc().addSecs(-60));
        QFile file(folder.path() + QStringLiteral("/OmbrelCapture-%1.ips").arg(status));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(good.toUtf8());
        file.close();
        // The server keeps its requests across passes, so a new one shows only as a higher count.
        const qsizetype before = server.received().size();
        CrashCheck::run();
        ASSERT_TRUE(test::waitUntil([&] { return server.received().size() > before; }));
        if (status == 200) {
            ASSERT_TRUE(test::waitUntil([&] { return !toastText().isEmpty(); }));
            EXPECT_EQ(toastText(), CrashCheck::sentText);
        } else {
            // That something does not appear cannot be waited for, so the loop runs a fixed 300 ms
            // to give a wrong toast the chance to show.
            test::spinEventLoop(std::chrono::milliseconds(300));
            EXPECT_TRUE(toastText().isEmpty());
        }
        EXPECT_EQ(CrashCheck::prompt(), earlier) << "a sent digest is not also offered";
    }

    // A report with no digest is offered by e-mail even with automatic reports on.
    Defaults::standard().set(CrashCheck::lastSeenKey, QDateTime::currentDateTimeUtc().addSecs(-60));
    // The two earlier files are also less than a minute old; this one is picked because it was
    // written last.
    QFile broken(folder.path() + QStringLiteral("/OmbrelCapture-broken.ips"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not json\n{}");
    broken.close();
    const qsizetype before = server.received().size();
    CrashCheck::run();
    ASSERT_NE(CrashCheck::prompt(), earlier);
    EXPECT_TRUE(CrashCheck::prompt()->isVisible());
    // Nothing went to the server: without a digest there is nothing to send, so the prompt is the
    // only way left for this report.
    EXPECT_EQ(server.received().size(), before);
}

} // namespace
} // namespace ombrel
