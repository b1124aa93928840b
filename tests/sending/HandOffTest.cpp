/*
 * Checks how pictures reach a sibling app without the clipboard: they are copied into an
 * owner-only folder and offered as links, one link per copy. The fixture writes source pictures
 * into a temporary library, calls ChatSender, then looks at two results, the folders on disk and
 * what the fake desk recorded as links, toasts and sent counts. The hand-off folder is set through
 * a static call, so it has to be set before the first hand-off. Several tests plant links, old
 * folders or odd file names first, to pin down what the code must refuse or leave alone. The last
 * test covers the choice of the default folder and depends only on the environment.
 */
#include "sending/ChatSender.h"
#include "sending/HandOffFolder.h"
#include "support/ChatFakes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using ombrel::ChatSender;
using ombrel::HandOffFolder;
using ombrel::test::FakeDesk;

namespace {

// Gives the permission bits of the path itself: lstat does not follow a link, so a link planted
// where a folder should be cannot borrow its target's mode. A path that can't be read gives -1,
// which equals no real mode and so fails the comparison in the test.
int modeOf(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type bits, so a folder and a file can both be compared with plain
    // octal such as 0700.
    return int(info.st_mode & 0777);
}

// Backdates access and modification time together by a number of seconds, so 25 * 3600 makes an
// entry 25 hours old. On a link it changes the link and not its target. Call it after the entry
// has its contents, because adding a file to a folder renews the folder's modification time.
void age(const QString& path, qint64 seconds)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - seconds;
    const struct timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

class HandOffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parent "hand off" does not exist yet, so the hand-off has to create the whole path.
        // The spaces are needed by the test that expects %20 in the links.
        base = root.filePath(QStringLiteral("hand off/Ombrel Capture to Tarnel"));
        ChatSender::setTarnelFolder(base);
        desk.tarnelInstalled = true;
        pictures = QDir(root.filePath(QStringLiteral("library")));
        pictures.mkpath(QStringLiteral("."));
    }

    // Writes a source picture and returns its URL. The QFile closes when the function returns, so
    // the bytes are on disk before the caller hands the URL on. The same name used twice
    // overwrites the earlier picture.
    QUrl picture(const QString& name, const QByteArray& bytes = "png bytes")
    {
        QFile file(pictures.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    }

    // A base folder that doesn't exist gives an empty list, the same as one without hand-offs.
    // Tests that care about the difference check for the folder itself.
    QStringList handOffs() const { return QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    // Declared first and therefore destroyed last: the temporary tree stays in place until the
    // other members are gone.
    QTemporaryDir root;
    QString base;
    QDir pictures;
    FakeDesk desk;
};

} // namespace

// Three reasons to refuse, one at a time: another app, no files, and the sibling app not
// installed. Each returns false, which leaves the caller free to send another way.
TEST_F(HandOffTest, OnlyTheInstalledSiblingAppGetsAHandOff)
{
    const ChatSender::Files one {picture(QStringLiteral("a.png"))};
    EXPECT_FALSE(ChatSender::handToTarnel(one, desk.slack));
    EXPECT_FALSE(ChatSender::handToTarnel({}, desk.tarnel));
    desk.tarnelInstalled = false;
    EXPECT_FALSE(ChatSender::handToTarnel(one, desk.tarnel));
    // A refusal has to come before any folder is made, so even the base must be absent.
    EXPECT_FALSE(QFileInfo::exists(base));
    EXPECT_TRUE(desk.links.empty());
}

TEST_F(HandOffTest, TwoPicturesGoAsTwoLinksToPrivateCopies)
{
    const ChatSender::Files files {
        picture(QStringLiteral("a.png"), "first"), picture(QStringLiteral("b b.png"), "second")};
    ASSERT_TRUE(ChatSender::handToTarnel(files, desk.tarnel));

    // Both pictures share one folder, and each keeps its own file name inside it.
    ASSERT_EQ(handOffs().size(), 1);
    const QString handOff = QDir(base).filePath(handOffs().first());
    EXPECT_TRUE(HandOffFolder::isHandOffName(handOffs().first()));
    EXPECT_EQ(modeOf(base), 0700);
    EXPECT_EQ(modeOf(handOff), 0700);
    ASSERT_EQ(desk.links.size(), 2u);
    const QStringList names {QStringLiteral("a.png"), QStringLiteral("b b.png")};
    const QByteArray contents[] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
        const QUrl& link = desk.links[size_t(i)];
        EXPECT_EQ(link.scheme(), QStringLiteral("ombrel-tarnel"));
        EXPECT_EQ(link.host(), QStringLiteral("receive"));
        // Full decoding turns %20 back into a space, so the value can be compared with the real
        // path and opened.
        const QString copy
            = QUrlQuery(link).queryItemValue(QStringLiteral("file"), QUrl::FullyDecoded);
        EXPECT_EQ(copy, QDir(handOff).filePath(names[i]));
        EXPECT_EQ(modeOf(copy), 0600);
        QFile read(copy);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        EXPECT_EQ(read.readAll(), contents[i]);
    }
    // Spaces in the folder and file names travel as %20.
    EXPECT_TRUE(desk.links[1]
                    .toString(QUrl::FullyEncoded)
                    .contains(QStringLiteral("Ombrel%20Capture%20to%20Tarnel")));
    EXPECT_TRUE(desk.links[1].toString(QUrl::FullyEncoded).endsWith(QStringLiteral("/b%20b.png")));
    EXPECT_EQ(desk.toasts.back(),
        std::make_pair(
            QStringLiteral("2 pictures sent to Tarnel."), QStringLiteral("checkmark.circle.fill")));
    ASSERT_EQ(desk.sent.size(), 1u);
    // The recorded count is the number of accepted links, here both. RefusedLinks shows it falling
    // to 1 when the second is turned down.
    EXPECT_EQ(desk.sent[0].first, 2);
}

// The name holds characters with a meaning of their own in a URL: & would start another parameter,
// # a fragment and % an escape. They must travel as %26, %23 and %25, with = as %3D and + as %2B,
// while slashes stay readable. The path need not exist, since only the text is built.
TEST_F(HandOffTest, ALinkCannotBeBentByTheFileName)
{
    const QUrl link = HandOffFolder::link(QStringLiteral("/run/a b/x&file=/etc/passwd#+%.png"));
    EXPECT_EQ(link.toString(QUrl::FullyEncoded),
        QStringLiteral(
            "ombrel-tarnel://receive?file=/run/a%20b/x%26file%3D/etc/passwd%23%2B%25.png"));
    // Asking for all values, not just the first, would reveal a second `file` parameter split off
    // at the &.
    EXPECT_EQ(QUrlQuery(link).allQueryItemValues(QStringLiteral("file"), QUrl::FullyDecoded),
        QStringList {QStringLiteral("/run/a b/x&file=/etc/passwd#+%.png")});
}

TEST_F(HandOffTest, RefusedLinks)
{
    const ChatSender::Files files {
        picture(QStringLiteral("a.png")), picture(QStringLiteral("b.png"))};

    // The first link refused: nothing was handed over and the new copies go at once.
    desk.acceptLink = [](const QUrl&) { return false; };
    EXPECT_FALSE(ChatSender::handToTarnel(files, desk.tarnel));
    EXPECT_TRUE(handOffs().isEmpty());
    EXPECT_TRUE(desk.toasts.empty());
    EXPECT_TRUE(desk.sent.empty());

    // A later one refused: only the count drops.
    int offered = 0;
    // Accepts the first offer and turns down the second. One accepted link is enough for success,
    // so the copies stay and the toast speaks of a single picture.
    desk.acceptLink = [&](const QUrl&) { return ++offered == 1; };
    EXPECT_TRUE(ChatSender::handToTarnel(files, desk.tarnel));
    EXPECT_EQ(desk.toasts.back().first, QStringLiteral("Picture sent to Tarnel."));
    EXPECT_EQ(desk.sent.back().first, 1);
}

// Copies keep their file names within one folder, so two files called a.png from different folders
// would need the same path. The whole request is refused before a link is offered, and neither
// picture goes alone.
TEST_F(HandOffTest, TwoPicturesWithOneNameAreNotHandedOver)
{
    QDir other(root.filePath(QStringLiteral("other")));
    other.mkpath(QStringLiteral("."));
    QFile twin(other.filePath(QStringLiteral("a.png")));
    twin.open(QIODevice::WriteOnly);
    twin.write("twin");
    twin.close();
    EXPECT_FALSE(ChatSender::handToTarnel(
        {picture(QStringLiteral("a.png")), QUrl::fromLocalFile(twin.fileName())}, desk.tarnel));
    EXPECT_TRUE(desk.links.empty());
}

// Four entries each test one condition: `old` has a fitting name and is past the limit, `recent`
// is too young, `foreign` has the wrong name and `linked` is a link, not a folder. Only the first
// may go.
TEST_F(HandOffTest, CleanUpTakesOnlyOurOwnDayOldHandOffs)
{
    ASSERT_TRUE(QDir().mkpath(base));
    // This gives mode 0705, which lets other users list and enter the folder.
    QFile::setPermissions(base,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString old = QStringLiteral("11111111-2222-3333-4444-555555555555");
    const QString recent = QStringLiteral("66666666-7777-8888-9999-AAAAAAAAAAAA");
    const QString foreign = QStringLiteral("keep-me");
    const QString linked = QStringLiteral("BBBBBBBB-CCCC-DDDD-EEEE-FFFFFFFFFFFF");
    for (const QString& name : {old, recent, foreign})
        QDir(base).mkpath(name);
    // With a file inside, the old folder can't be removed by a plain rmdir; its contents have to
    // go too.
    QFile inner(QDir(base).filePath(old + QStringLiteral("/x.png")));
    inner.open(QIODevice::WriteOnly);
    inner.close();
    // A link planted under one of our names must not lead the clean-up elsewhere.
    QDir outside(root.filePath(QStringLiteral("outside")));
    outside.mkpath(QStringLiteral("."));
    QFile precious(outside.filePath(QStringLiteral("precious.txt")));
    precious.open(QIODevice::WriteOnly);
    precious.close();
    QFile::link(outside.path(), QDir(base).filePath(linked));

    // Ages 25 and 23 hours lie on either side of the one-day limit. Ageing comes after all the
    // files are made, or creating x.png would make its folder look new again.
    age(QDir(base).filePath(old + QStringLiteral("/x.png")), 25 * 3600);
    age(QDir(base).filePath(old), 25 * 3600);
    age(QDir(base).filePath(recent), 23 * 3600);
    age(QDir(base).filePath(foreign), 25 * 3600);
    age(QDir(base).filePath(linked), 25 * 3600);

    // The clean-up has no call of its own here: it runs as part of a hand-off.
    ASSERT_TRUE(ChatSender::handToTarnel({picture(QStringLiteral("a.png"))}, desk.tarnel));

    EXPECT_EQ(modeOf(base), 0700); // a folder of ours left open to others is narrowed
    // System also lists links whose target is gone, so `linked` is still counted if its target
    // disappears.
    const QStringList left
        = QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    EXPECT_FALSE(left.contains(old));
    EXPECT_TRUE(left.contains(recent));
    EXPECT_TRUE(left.contains(foreign));
    EXPECT_TRUE(left.contains(linked));
    EXPECT_TRUE(QFileInfo::exists(precious.fileName()));
    // Four planted entries, less the old one, plus the new one.
    EXPECT_EQ(left.size(), 4); // with the new hand-off
}

// The base is a link to a folder holding an expired hand-off. Following it would delete that
// folder or write copies there, so the one entry must survive and remain the only one.
TEST_F(HandOffTest, APlantedLinkInPlaceOfTheFolderIsRefused)
{
    QDir elsewhere(root.filePath(QStringLiteral("elsewhere")));
    elsewhere.mkpath(QStringLiteral("."));
    const QString old = QStringLiteral("11111111-2222-3333-4444-555555555555");
    elsewhere.mkpath(old);
    age(elsewhere.filePath(old), 25 * 3600);
    // QFile::link doesn't create missing parents, so the folder above the base has to be there
    // first.
    QDir().mkpath(QFileInfo(base).absolutePath());
    ASSERT_TRUE(QFile::link(elsewhere.path(), base));

    EXPECT_FALSE(ChatSender::handToTarnel({picture(QStringLiteral("a.png"))}, desk.tarnel));
    EXPECT_TRUE(elsewhere.exists(old));
    EXPECT_EQ(elsewhere.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_TRUE(desk.links.empty());
}

TEST_F(HandOffTest, AFailedHandOffPastesIntoTheSiblingAppInsteadAndIsNotTriedTwice)
{
    desk.front = desk.tarnel;
    ChatSender::remember(desk.tarnel);
    desk.attachmentReadings = {0, 1, 1, 1};

    desk.tarnelInstalled = false;
    EXPECT_TRUE(ChatSender::send({picture(QStringLiteral("a.png"))}));
    desk.run();
    // One check in total: after the failed hand-off the send goes on to paste and doesn't ask
    // again.
    EXPECT_EQ(desk.tarnelChecks, 1);
    EXPECT_EQ(desk.logOf(QStringLiteral("press 9+cmd")).size(), 1u);
    EXPECT_EQ(desk.toasts.back().first, QStringLiteral("Picture sent to Tarnel."));

    // Handed over: nothing pasted, the clipboard untouched, even without the permission.
    FakeDesk local;
    ChatSender::setTarnelFolder(base);
    local.tarnelInstalled = true;
    // Pasting would need this permission, so a successful send here shows that the hand-off is
    // tried before the permission matters.
    local.trusted = false;
    local.front = local.tarnel;
    ChatSender::remember(local.tarnel);
    EXPECT_TRUE(ChatSender::send({picture(QStringLiteral("b.png"))}));
    local.run();
    EXPECT_TRUE(local.logOf(QStringLiteral("clip")).empty());
    EXPECT_TRUE(local.logOf(QStringLiteral("press")).empty());
    EXPECT_EQ(local.links.size(), 1u);
}

// The runtime folder counts only while it is closed to other users. The test takes it from mode
// 0700 to 0705 and then unsets the variable, and both changes must lead to the cache.
TEST(HandOffFolderTest, TheFolderIsInTheUsersOwnRuntimeFolderElseTheirCache)
{
    // The environment belongs to the whole process, so the value is kept and put back at the end.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    QFile::setPermissions(
        runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(
        HandOffFolder::defaultPath(), runtime.filePath(QStringLiteral("Ombrel Capture to Tarnel")));

    QFile::setPermissions(runtime.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther);
    EXPECT_TRUE(HandOffFolder::defaultPath().startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(HandOffFolder::defaultPath().endsWith(QStringLiteral("/Ombrel Capture to Tarnel")));
    qputenv("XDG_RUNTIME_DIR", saved);
}
