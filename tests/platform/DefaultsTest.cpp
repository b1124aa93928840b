#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QSaveFile>

#include <cstring>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/PlatformTestProcess.h"
#include "support/TestSupport.h"

using namespace ombrel;

namespace {

// Whether some open file waits for the lock on `path`: the kernel lists it ("->") with the
// file's device and inode in /proc/locks. Polled without turning the event loop, for a bound.
bool waitsForLock(const QByteArray& path)
{
    struct stat file { };
    if (::stat(path.constData(), &file) != 0)
        return false;
    const QByteArray inode = ':' + QByteArray::number(qulonglong(file.st_ino)) + ' ';
    for (int tries = 0; tries < 2000; ++tries) {
        QFile locks(QStringLiteral("/proc/locks"));
        if (!locks.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : locks.readAll().split('\n')) {
            if (line.contains("->") && line.contains(inode))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::resetForTesting();
        Defaults::standard().clear();
    }
};

} // namespace

TEST_F(DefaultsTest, AbsentKeyGivesOwnersDefault)
{
    Defaults& d = Defaults::standard();
    EXPECT_FALSE(d.contains("captureStyle"));
    EXPECT_EQ(d.string("captureStyle", "onScreen"), "onScreen");
    EXPECT_TRUE(d.boolValue("hideFloatingButtons", true));
    EXPECT_EQ(d.intValue("commentSize", 17), 17);
    EXPECT_DOUBLE_EQ(d.doubleValue("zoom", 1.5), 1.5);
    EXPECT_FALSE(d.value("x").isValid());
}

TEST_F(DefaultsTest, InvertedKeyMeansOnWhenAbsent)
{
    // Settings that default to on are stored inverted: reading negates, writing negates.
    Defaults& d = Defaults::standard();
    auto isOn = [&] { return !d.boolValue("noShutterEffect"); };
    EXPECT_TRUE(isOn());
    d.set("noShutterEffect", true);
    EXPECT_FALSE(isOn());
    d.set("noShutterEffect", false);
    EXPECT_TRUE(isOn());
    EXPECT_TRUE(d.contains("noShutterEffect"));
    d.remove("noShutterEffect");
    EXPECT_FALSE(d.contains("noShutterEffect"));
    EXPECT_TRUE(isOn());
}

TEST_F(DefaultsTest, TypedValuesRoundTripThroughTheFile)
{
    Defaults& d = Defaults::standard();
    const QVariantMap nested {{"title", "Capture"}, {"id", 4}, {"on", true}};
    d.set("b", true);
    d.set("i", 42);
    d.set("neg", -7);
    d.set("f", 2.25);
    d.set("s", QStringLiteral("héllo"));
    d.set("a", QVariantList {1, "two", false});
    d.set("m", nested);
    d.set("actions", QVariantList {nested, nested});

    // Reopen from disk, as another run of the program would.
    Defaults::resetForTesting();
    EXPECT_EQ(d.value("b").typeId(), QMetaType::Bool);
    EXPECT_TRUE(d.boolValue("b"));
    EXPECT_EQ(d.intValue("i"), 42);
    EXPECT_EQ(d.intValue("neg"), -7);
    EXPECT_DOUBLE_EQ(d.doubleValue("f"), 2.25);
    EXPECT_EQ(d.string("s"), QStringLiteral("héllo"));
    EXPECT_EQ(d.array("a"), (QVariantList {1, "two", false}));
    EXPECT_EQ(d.dictionary("m"), nested);
    EXPECT_EQ(d.array("actions").size(), 2);
    EXPECT_EQ(d.array("actions")[1].toMap().value("title").toString(), "Capture");

    // The file is plain JSON with the types kept.
    QFile file(d.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_TRUE(json.value("b").isBool());
    EXPECT_TRUE(json.value("i").isDouble());
    EXPECT_TRUE(json.value("s").isString());
    EXPECT_TRUE(json.value("a").isArray());
    EXPECT_TRUE(json.value("m").isObject());
}

TEST_F(DefaultsTest, WrongTypeGivesDefault)
{
    Defaults& d = Defaults::standard();
    d.set("s", QStringLiteral("text"));
    d.set("n", 3);
    EXPECT_EQ(d.intValue("s", 9), 9);
    EXPECT_EQ(d.string("n", "none"), "none");
    EXPECT_EQ(d.dictionary("n"), QVariantMap {});
    EXPECT_EQ(d.array("s", {1}), QVariantList {1});
}

TEST_F(DefaultsTest, DomainsAreSeparateFiles)
{
    Defaults::standard().set("k", 1);
    Defaults& shared = Defaults::suite(Defaults::sharedSuite);
    EXPECT_FALSE(shared.contains("k"));
    shared.set("k", 2);
    EXPECT_EQ(Defaults::standard().intValue("k"), 1);
    EXPECT_TRUE(Defaults::standard().filePath().endsWith("/Ombrel/com.ombrel.capture.json"));
    EXPECT_TRUE(shared.filePath().endsWith("/Ombrel/com.ombrel.shared.json"));
    EXPECT_EQ(&Defaults::suite("com.ombrel.shared"), &shared);
    // A name is only ever a file in the folder.
    for (const char* odd : {"../escape", "a/b", ""}) {
        const QFileInfo file(Defaults::suite(odd).filePath());
        EXPECT_EQ(file.absolutePath(), QFileInfo(Defaults::folder()).absoluteFilePath()) << odd;
    }
}

TEST(DefaultsStrings, PointAndSizeForms)
{
    EXPECT_EQ(Defaults::stringFromPoint({12, 40.5}), "{12, 40.5}");
    EXPECT_EQ(Defaults::stringFromPoint({-3, 0}), "{-3, 0}");
    EXPECT_EQ(Defaults::stringFromSize({900, 640}), "{900, 640}");
    EXPECT_EQ(Defaults::pointFromString("{12, 40.5}"), QPointF(12, 40.5));
    EXPECT_EQ(Defaults::sizeFromString("{900,640}"), QSizeF(900, 640));
    EXPECT_EQ(Defaults::pointFromString(" {-1.5e2, .5} "), QPointF(-150, 0.5));
    EXPECT_FALSE(Defaults::pointFromString("{12}"));
    EXPECT_FALSE(Defaults::pointFromString(""));
    EXPECT_FALSE(Defaults::sizeFromString("{a, b}"));
    const QPointF odd(0.1 + 0.2, 1e-7);
    EXPECT_EQ(Defaults::pointFromString(Defaults::stringFromPoint(odd)), odd);
}

namespace {

constexpr int keysPerWriter = 100;

void writeKeys(Defaults& suite, const QString& prefix)
{
    for (int i = 0; i < keysPerWriter; ++i) {
        suite.set(prefix + QString::number(i), i);
        suite.synchronize();
    }
}

} // namespace

// The second process of the merge test: writes its own keys into the shared suite of the
// folder it is given.
TEST(DefaultsChild, DISABLED_WritesItsKeys)
{
    const QString folder = qEnvironmentVariable("OMBREL_TEST_DEFAULTS_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    Defaults::resetForTesting(folder);
    writeKeys(Defaults::suite(Defaults::sharedSuite), QStringLiteral("child."));
}

TEST_F(DefaultsTest, TwoProcessesWritingOneSuiteLoseNothing)
{
    Defaults& shared = Defaults::suite(Defaults::sharedSuite);
    shared.set("before", QStringLiteral("kept"));
    auto child = test::startSelf("DefaultsChild.DISABLED_WritesItsKeys",
        {{"OMBREL_TEST_DEFAULTS_FOLDER", Defaults::folder()}});
    ASSERT_TRUE(child->waitForStarted());
    // Both write at the same time, each key synced on its own.
    ASSERT_TRUE(test::waitUntil([&] { return shared.contains("child.0"); }));
    writeKeys(shared, QStringLiteral("parent."));
    ASSERT_EQ(test::finish(*child), 0);

    Defaults::resetForTesting(); // read back from disk only
    const QVariantMap all = shared.all();
    for (int i = 0; i < keysPerWriter; ++i) {
        EXPECT_EQ(all.value("parent." + QString::number(i)), i) << i;
        EXPECT_EQ(all.value("child." + QString::number(i)), i) << i;
    }
    EXPECT_EQ(shared.string("before"), "kept");
    // And this process sees the other's keys without being reopened.
    EXPECT_EQ(Defaults::suite(Defaults::sharedSuite).intValue("child.7"), 7);
}

// Another writer holds the domain's lock (over a lock file a dead writer left behind) and
// replaces the file with one of the same size and time: the write waits for it, and keeps what
// it wrote.
TEST_F(DefaultsTest, AWriteWaitsForTheLockAndKeepsWhatItsHolderWrote)
{
    Defaults& d = Defaults::suite(Defaults::sharedSuite);
    d.set("a", 1);
    d.synchronize();
    const QString path = d.filePath();
    const QByteArray lockPath = QFile::encodeName(path + ".lock");
    const int held = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::write(held, "4242\nsomebody\n", 14), 14);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    d.set("b", 2);
    std::thread writer([&] { d.synchronize(); });
    struct stat seen { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &seen), 0);
    QFile current(path);
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    QByteArray replaced = current.readAll();
    current.close();
    ASSERT_TRUE(replaced.contains("\"a\": 1"));
    replaced.replace("\"a\": 1", "\"c\": 3");
    {
        QSaveFile other(path);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(replaced);
        ASSERT_TRUE(other.commit());
    }
    const timespec times[2] = {seen.st_atim, seen.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    // Until the writer waits behind the lock. The event loop stays still meanwhile: the write it
    // has scheduled would wait for the writer, which waits for the lock this thread holds.
    EXPECT_TRUE(waitsForLock(lockPath)) << "the writer never waited for the lock";
    {
        QFile during(path);
        ASSERT_TRUE(during.open(QIODevice::ReadOnly));
        EXPECT_FALSE(during.readAll().contains("\"b\"")) << "written while the lock was held";
    }
    ::flock(held, LOCK_UN);
    ::close(held);
    writer.join();

    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(after.readAll()).object();
    EXPECT_EQ(written.value("b"), 2);
    EXPECT_EQ(written.value("c"), 3);
    EXPECT_FALSE(written.contains("a"));
}

TEST_F(DefaultsTest, ChangesReachTheFileSoonOrAtOnceWhenAsked)
{
    Defaults& d = Defaults::standard();
    auto onDisk = [&](const QString& key) {
        QFile file(d.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return QJsonValue();
        return QJsonDocument::fromJson(file.readAll()).object().value(key);
    };
    d.set("recentPanelPosition", Defaults::stringFromPoint({40, 60}));
    EXPECT_EQ(d.string("recentPanelPosition"), "{40, 60}"); // seen here at once
    EXPECT_TRUE(test::waitUntil([&] { return onDisk("recentPanelPosition") == "{40, 60}"; }));

    d.set("commentSize", 21);
    d.synchronize();
    EXPECT_EQ(onDisk("commentSize"), 21);
    d.remove("commentSize");
    Defaults::synchronizeAll();
    EXPECT_TRUE(onDisk("commentSize").isUndefined());
}

// A settings file that cannot be read (broken JSON, far too large, a folder or a pipe in its
// place) is put aside whole under a name of its own, the domain starts afresh and is saved
// again, and the user is told once where the old file went. A second damage keeps the first
// copy.
TEST_F(DefaultsTest, DamagedFilesAreKeptAsideEachUnderItsOwnNameAndTold)
{
    std::vector<Defaults::Problem> told;
    Defaults::onProblem([&](const Defaults::Problem& problem) { told.push_back(problem); });
    const QByteArray start = "{\"captureStyle\": \"miniPanel\", ";
    // Well-formed but far larger than any settings: never read whole at start-up.
    const QByteArray oversized
        = start + "\"pad\": \"" + QByteArray(Defaults::largestFile, 'p') + "\"}";
    struct Case {
        const char* what;
        QByteArray content;
        enum { file, folder, pipe } kind = file;
    };
    const Case cases[] = {
        {"truncated", start},
        {"garbage", QByteArray("\x89PNG\r\n\x1a\n\0\0garbage", 16)},
        {"oversized", oversized},
        {"a folder in its place", {}, Case::folder},
        {"a pipe in its place", {}, Case::pipe},
    };
    Defaults& d = Defaults::standard();
    const QString path = d.filePath();
    QStringList kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        if (c.kind == Case::folder) {
            ASSERT_TRUE(QDir().mkpath(path + "/inside"));
        } else if (c.kind == Case::pipe) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.content);
        }
        Defaults::resetForTesting();
        told.clear();
        EXPECT_EQ(d.string("captureStyle", "onScreen"), "onScreen");
        d.set("commentSize", 20);
        EXPECT_EQ(d.intValue("commentSize"), 20);
        Defaults::synchronizeAll();
        EXPECT_LT(QFileInfo(path).size(), 1024) << "the domain starts afresh";
        EXPECT_TRUE(QFileInfo(path).isFile());

        ASSERT_TRUE(test::waitUntil([&] { return !told.empty(); }));
        test::spinEventLoop(std::chrono::milliseconds(20));
        ASSERT_EQ(told.size(), 1u) << "told once";
        EXPECT_EQ(told[0].kind, Defaults::Problem::Kind::reset);
        const QString aside = told[0].keptAs;
        EXPECT_EQ(aside,
            path + (kept.isEmpty() ? ".damaged" : ".damaged-" + QString::number(kept.size() + 1)));
        EXPECT_EQ(told[0].message(),
            "Your settings couldn't be read, so they were reset. The old file is kept as “"
                + FileProblem::shown(aside) + "”.");
        if (c.kind == Case::folder) {
            EXPECT_TRUE(QFileInfo(aside + "/inside").isDir()) << "kept whole";
        } else if (c.kind == Case::file) {
            QFile copy(aside);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), c.content) << "what the user had is kept whole";
        }
        kept << aside;
        for (const QString& earlier : kept)
            EXPECT_TRUE(QFileInfo::exists(earlier) || QFileInfo(earlier).isSymLink())
                << earlier.toStdString();
    }
    Defaults::onProblem(nullptr);
    for (const QString& aside : kept) {
        QDir(aside).removeRecursively();
        QFile::remove(aside);
    }
}

// Settings that cannot be written (a file where their folder should be) are said once, with
// the cause, while they keep failing; changes stay for the next write, which works once the
// folder is back.
TEST_F(DefaultsTest, SettingsThatCannotBeSavedAreToldOnce)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString folder = base.filePath("Ombrel");
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    std::vector<Defaults::Problem> told;
    Defaults::onProblem([&](const Defaults::Problem& problem) { told.push_back(problem); });
    Defaults::resetForTesting(folder);
    Defaults& d = Defaults::standard();
    d.set("commentSize", 22);
    d.synchronize();
    d.set("commentSize", 23);
    d.synchronize();
    ASSERT_TRUE(test::waitUntil([&] { return !told.empty(); }));
    test::spinEventLoop(std::chrono::milliseconds(20));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, Defaults::Problem::Kind::cannotSave);
    EXPECT_EQ(told[0].message(),
        "Your settings can't be saved. “" + FileProblem::shown(folder)
            + "” is a file, not a folder.");
    EXPECT_EQ(d.intValue("commentSize"), 23) << "kept in this process";

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    d.synchronize();
    QFile written(d.filePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(written.readAll()).object().value("commentSize"), 23);
    Defaults::onProblem(nullptr);
    Defaults::resetForTesting();
}

// A Defaults made for a moment (a test writing another program's settings file) may be gone
// before its queued write comes round: the write must find it gone, not touch its memory, and
// what was set must still be on disk.
TEST_F(DefaultsTest, AnObjectGoneBeforeItsQueuedWriteLosesNothingAndLeavesNoHang)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("com.ombrel.shared.json");
    alignas(Defaults) unsigned char storage[sizeof(Defaults)];
    auto* brief = new (storage) Defaults(QStringLiteral("com.ombrel.shared"), path);
    brief->set("space.notes", 300);
    brief->~Defaults();
    // What the queued write would find if it looked: memory reused for something else.
    std::memset(storage, 0xa5, sizeof storage);
    test::spinEventLoop(std::chrono::milliseconds(Defaults::writeDelayMs * 3));

    Defaults reopened(QStringLiteral("com.ombrel.shared"), path);
    EXPECT_EQ(reopened.intValue("space.notes"), 300);
}
