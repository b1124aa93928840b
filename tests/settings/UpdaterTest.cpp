/*
 * Tests the updater from version order and feed parsing, through signatures and unpacking, to
 * whole installs against a local HTTPS server. `TestKey` and `Tar` make signed archives in memory,
 * malformed ones included; the `UpdaterInstall` fixture serves them and puts recorders in place of
 * outside effects such as quitting and alerts. An install downloads into a work folder beside the
 * installed copy, checks and unpacks the archive, swaps the copies, starts the new program and
 * waits for its answer. An empty outcome means success and a string is the failure message, so
 * some tests start from "pending" to tell unfinished from done.
 */
#include "settings/Updater.h"
#include "kit/GlassPrompt.h"
#include "platform/Defaults.h"
#include "platform/WebRequests.h"
#include "settings/UpdateArchive.h"
#include "settings/UpdateSignature.h"
#include "support/TestHttpsServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <sodium.h>

#include <csignal>
#include <sys/stat.h>

namespace ombrel {
namespace {

// A signing key pair made for the run; the secret key never leaves memory.
struct TestKey {
    TestKey()
    {
        // sodium_init() returns 0 the first time and 1 when the library is already set up, so
        // later keys in the same run pass too; a negative value is a failure.
        EXPECT_GE(sodium_init(), 0);
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        secret = QByteArray(reinterpret_cast<char*>(sk), sizeof sk);
        keyId = QByteArray(8, '\0');
        randombytes_buf(keyId.data(), size_t(keyId.size()));
        // The minisign public key is base64 over 42 bytes: the two letters "Ed", the 8-byte key id
        // and the 32-byte Ed25519 key. The letters stay "Ed" even when the signatures made with
        // the key are of the prehashed kind.
        publicKey = QString::fromLatin1(
            (QByteArray("Ed") + keyId + QByteArray(reinterpret_cast<char*>(pk), sizeof pk))
                .toBase64());
    }
    // Makes a detached signature of 64 bytes, apart from the message. The length pointer may be
    // null because the size is fixed.
    QByteArray signBytes(const QByteArray& message) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
            reinterpret_cast<const unsigned char*>(message.constData()),
            static_cast<unsigned long long>(message.size()),
            reinterpret_cast<const unsigned char*>(secret.constData()));
        return signature;
    }
    // A minisign signature file for `data`, hashed first ("ED") or not ("Ed").
    QByteArray minisig(const QByteArray& data, bool prehashed = true,
        const QByteArray& trusted = "timestamp:1 file:update.zip") const
    {
        // This copy is resized and overwritten with the hash, while the hash input is still read
        // from `data`; resizing detaches the copy, so the caller's bytes stay as they were.
        QByteArray message = data;
        if (prehashed) {
            message.resize(crypto_generichash_BYTES_MAX);
            crypto_generichash(reinterpret_cast<unsigned char*>(message.data()),
                size_t(message.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                static_cast<unsigned long long>(data.size()), nullptr, 0);
        }
        const QByteArray signature = signBytes(message);
        // The second signature covers the first one followed by the trusted comment. That ties the
        // comment to this signature, so changing either of them makes the check fail.
        const QByteArray global = signBytes(signature + trusted);
        // Four lines result. The second, index 1 after a split at newlines, is base64 over 74
        // bytes: 2 for the algorithm, 8 for the key id and 64 for the signature. The relabelling
        // test relies on these positions.
        return "untrusted comment: signature from a test key\n"
            + (QByteArray(prehashed ? "ED" : "Ed") + keyId + signature).toBase64()
            + "\ntrusted comment: " + trusted + "\n" + global.toBase64() + "\n";
    }
    QByteArray secret;
    QByteArray keyId;
    QString publicKey;
};

// A small tar archive written by hand, so a test can hold entries no archiver would make.
class Tar {
public:
    Tar& file(const QByteArray& name, const QByteArray& content) { return add(name, '0', content); }
    // Same as file() but with the execute bits set. Entries from file() get mode 0644 and cannot
    // be started, which the "not a program" case depends on.
    Tar& program(const QByteArray& name, const QByteArray& content)
    {
        return add(name, '0', content, {}, "0000755");
    }
    Tar& folder(const QByteArray& name) { return add(name, '5', {}); }
    Tar& link(const QByteArray& name, const QByteArray& target)
    {
        return add(name, '2', {}, target);
    }
    Tar& hardLink(const QByteArray& name, const QByteArray& target)
    {
        return add(name, '1', {}, target);
    }
    Tar& device(const QByteArray& name) { return add(name, '3', {}); }
    // Two zero blocks of 512 bytes mark the end of a tar archive. They go on the returned copy, so
    // more entries could still be added to this object.
    QByteArray bytes() const { return m_bytes + QByteArray(1024, '\0'); }

private:
    // Appends one entry: a 512-byte ustar header, the content, and zeros up to the next block.
    // Returning the object lets calls be chained, and the entries keep the order of the calls,
    // which matters for archives where one link builds on another.
    Tar& add(const QByteArray& name, char type, const QByteArray& content,
        const QByteArray& target = {}, const QByteArray& mode = {})
    {
        // Starting from zeros ends each shorter text field with a NUL, since put() copies the
        // value alone. put() checks no bounds, so a value has to fit its field.
        QByteArray header(512, '\0');
        const auto put = [&](int at, const QByteArray& value) {
            std::memcpy(header.data() + at, value.constData(), size_t(value.size()));
        };
        // The name field holds 100 bytes; a longer name is cut here, as is a longer link target
        // below.
        put(0, name.left(100));
        put(100, !mode.isEmpty() ? mode : type == '5' ? "0000755" : "0000644");
        // Owner and group ids are octal: 1750 is 512 + 448 + 40 = 1000.
        put(108, "0001750");
        put(116, "0001750");
        // The size is octal too, in eleven digits: the four bytes of "2.0\n" give 00000000004, and
        // ten bytes would give 00000000012.
        put(124, QByteArray::number(content.size(), 8).rightJustified(11, '0'));
        put(136, "14000000000");
        // The checksum is defined over the header with its own eight bytes taken as spaces, so
        // they must be filled in before the sum is made.
        put(148, "        ");
        header[156] = type;
        put(157, target.left(100));
        put(257, "ustar");
        put(263, "00");
        unsigned sum = 0;
        // Bytes are added as unsigned values. Where char is signed, a name with a byte above 0x7f
        // would otherwise lower the sum and spoil the checksum.
        for (const char c : header)
            sum += static_cast<unsigned char>(c);
        // Six octal digits and a NUL replace the first seven spaces; the eighth space stays, which
        // is the customary layout of this field.
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray(1, '\0'));
        m_bytes += header + content;
        // Content is padded to whole blocks: 4 bytes are followed by 508 zeros, while empty
        // content or an exact multiple of 512 gets none.
        if (content.size() % 512)
            m_bytes += QByteArray(512 - content.size() % 512, '\0');
        return *this;
    }
    QByteArray m_bytes;
};

// Gives the SHA-256 digest as 64 lowercase hex digits, the form the feeds in these tests carry.
QString sha(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Follows symbolic links, so reading a link checks where it leads. A file that cannot be opened
// gives a null string, which compares equal to an empty one; comparing with real content is what
// shows the file is there.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(UpdaterVersions, NumericOrderAndDigests)
{
    struct Case {
        const char* version;
        const char* than;
        bool newer;
    };
    // Parts compare as numbers, so 1.10 is above 1.9 and 1.02 equals 1.2. When one version is the
    // beginning of the other, the longer one is newer: 1.2.0 is above 1.2.
    const Case cases[] = {
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"1.2.0", "1.2", true},
        {"1.2", "1.2.0", false},
        {"1.2", "1.2", false},
        {"2.0", "1.99.9", true},
        {"1.02", "1.2", false},
        {"1.0.1", "0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            Updater::isNewer(QString::fromLatin1(c.version), QString::fromLatin1(c.than)), c.newer)
            << c.version << " vs " << c.than;
    }

    const QByteArray data("archive bytes");
    const QString digest = sha(data);
    struct Match {
        QString expected;
        bool matches;
    };
    // Upper-case digits match as well, but nothing is trimmed: one space on either side is a
    // mismatch. An empty digest matches no data, so a feed without one cannot skip the check.
    const Match matches[] = {
        {digest, true},
        {digest.toUpper(), true},
        {digest + QLatin1Char(' '), false},
        {QLatin1Char(' ') + digest, false},
        {sha("other bytes"), false},
        {QString(), false},
    };
    for (const Match& m : matches)
        EXPECT_EQ(Updater::matches(data, m.expected), m.matches) << m.expected.toStdString();
}

TEST(UpdaterFeed, ReadsOnlyWellFormedFeeds)
{
    // An unknown field such as "extra" is ignored, so feeds can gain fields without stopping older
    // copies from reading them. Absent notes stay unset.
    const auto feed = Updater::parseFeed(
        R"({"version":"1.3","url":"https://x/u.zip","sha256":"ab","extra":1})");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->version, QStringLiteral("1.3"));
    EXPECT_FALSE(feed->notes.has_value());
    // Notes given as an empty string are kept apart from notes that are absent.
    const auto empty
        = Updater::parseFeed(R"({"version":"1.3","url":"https://x","sha256":"ab","notes":""})");
    ASSERT_TRUE(empty && empty->notes);
    EXPECT_TRUE(empty->notes->isEmpty());
    // Wrong types are not converted: a version given as a number refuses the feed, and so do notes
    // of the wrong type, although notes may be left out.
    for (const char* bad : {R"({"version":1.3,"url":"https://x","sha256":"ab"})",
             R"({"url":"https://x","sha256":"ab"})",
             R"({"version":"1.3","url":"https://x","sha256":"ab","notes":5})", R"(["1.3"])",
             "not json"})
        EXPECT_FALSE(Updater::parseFeed(bad)) << bad;
}

TEST(UpdaterSignature, AcceptsOnlyTheKeysOwnSignature)
{
    const TestKey key;
    const TestKey stranger;
    const QByteArray data("the archive");
    // Both minisign forms are accepted, the signature over the BLAKE2b hash and the one over the
    // plain data.
    EXPECT_TRUE(UpdateSignature::verify(data, key.minisig(data, true), key.publicKey));
    EXPECT_TRUE(UpdateSignature::verify(data, key.minisig(data, false), key.publicKey));

    EXPECT_FALSE(UpdateSignature::verify(data + "!", key.minisig(data), key.publicKey));
    EXPECT_FALSE(UpdateSignature::verify(data, stranger.minisig(data), key.publicKey));
    // With no public key or no signature the answer is false, so a missing setting does not turn
    // the check off.
    EXPECT_FALSE(UpdateSignature::verify(data, key.minisig(data), QString()));
    EXPECT_FALSE(UpdateSignature::verify(data, QByteArray(), key.publicKey));
    // A trusted comment changed after signing.
    QByteArray swapped = key.minisig(data);
    // The signature over the data still holds here; it is the second signature, the one covering
    // the comment, that has to fail.
    swapped.replace("file:update.zip", "file:other.zip");
    EXPECT_FALSE(UpdateSignature::verify(data, swapped, key.publicKey));
    // The stranger's signature relabelled with our key id still fails.
    QByteArray relabelled = stranger.minisig(data);
    QList<QByteArray> lines = relabelled.split('\n');
    QByteArray raw = QByteArray::fromBase64(lines[1]);
    // Bytes 2 to 9 of the decoded line are the key id. With the id made to match, the refusal has
    // to come from the signature itself and not from a comparison of ids.
    raw.replace(2, 8, key.keyId);
    lines[1] = raw.toBase64();
    EXPECT_FALSE(UpdateSignature::verify(data, lines.join('\n'), key.publicKey));
}

TEST(UpdaterArchive, RefusesEntriesLeavingTheFolder)
{
    struct Case {
        const char* what;
        QByteArray archive;
    };
    // The link cases need paths followed through other links, not just tidied as text. With t
    // leading to ".", the target t/t/t/../.. looks like plain "t", yet each t stays in the folder
    // and the two steps up leave it. In the next case t/x/../.. tidies to "." and goes outside
    // once the later link t exists, so a link has to hold against the entries that come after it
    // too.
    const Case cases[] = {
        {"dot-dot name", Tar().file("../x", "out").bytes()},
        {"nested dot-dot", Tar().file("Ombrel Capture/../../x", "out").bytes()},
        {"absolute name", Tar().file("/tmp/x", "out").bytes()},
        {"link to an absolute place", Tar().link("Ombrel Capture/lib", "/etc").bytes()},
        {"link climbing out", Tar().link("Ombrel Capture/lib", "../../outside").bytes()},
        {"write through an inside link",
            Tar().folder("a").link("b", "a").file("b/x", "through").bytes()},
        {"link leaving through an earlier link",
            Tar().link("t", ".").link("v", "t/t/t/../..").bytes()},
        {"link carried out by a later link", Tar().link("v", "t/x/../..").link("t", ".").bytes()},
        {"links in a loop", Tar().link("a", "b").link("b", "a").link("c", "a/x").bytes()},
        {"hard link", Tar().file("a", "x").hardLink("b", "a").bytes()},
        {"device", Tar().device("dev").bytes()},
        {"not an archive", QByteArray("plain text, no archive")},
    };
    for (const Case& c : cases) {
        QTemporaryDir place;
        // The target lies two levels down in the temporary folder, so an entry that climbs one or
        // two levels still lands inside `place`, where the checks below can find it and the
        // cleanup removes it.
        const QString folder = place.path() + QStringLiteral("/work/unpacked");
        ASSERT_TRUE(QDir().mkpath(folder));
        // The file is named .zip but holds tar data, so the unpacker has to go by the content and
        // not by the name.
        QFile archive(place.path() + QStringLiteral("/work/update.zip"));
        ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
        archive.write(c.archive);
        archive.close();
        // A value is the reason for refusing, and no value means it was unpacked.
        EXPECT_TRUE(UpdateArchive::extract(archive.fileName(), folder).has_value()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(place.path() + QStringLiteral("/work/x"))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(place.path() + QStringLiteral("/x"))) << c.what;
        // Shows that b/x was not written through the link b into the real folder a.
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/a/x"))) << c.what;
    }

    // Links that stay inside, and ordinary files and folders, unpack.
    QTemporaryDir place;
    QFile archive(place.path() + QStringLiteral("/good.tar"));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    // "sub" has no entry of its own, so its folder must be made for the link inside it. The last
    // link passes through "here" twice, which stays in place, goes into sub and back up, and so
    // ends at VERSION.
    archive.write(Tar()
                      .folder("Ombrel Capture")
                      .file("Ombrel Capture/VERSION", "2.0\n")
                      .link("Ombrel Capture/current", "./VERSION")
                      .link("Ombrel Capture/sub/up", "../VERSION")
                      .link("Ombrel Capture/here", ".")
                      .link("Ombrel Capture/again", "here/here/sub/../VERSION")
                      .bytes());
    archive.close();
    const QString folder = place.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The expectation is the reverse of the loop above: no value, as nothing is refused.
    EXPECT_FALSE(UpdateArchive::extract(archive.fileName(), folder).has_value());
    EXPECT_EQ(readAll(folder + QStringLiteral("/Ombrel Capture/current")), QStringLiteral("2.0\n"));
    EXPECT_EQ(readAll(folder + QStringLiteral("/Ombrel Capture/sub/up")), QStringLiteral("2.0\n"));
    EXPECT_EQ(readAll(folder + QStringLiteral("/Ombrel Capture/again")), QStringLiteral("2.0\n"));
}

// Gives each test an installed version 1.0 in a temporary folder, a server with its own
// certificate authority, and a set of hooks that record what the updater does. Everything global
// that is changed here is put back in TearDown().
class UpdaterInstall : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
        ASSERT_TRUE(server.isListening());
        // Without this the updater's requests would reject the server's certificate, as its
        // authority is made for the test.
        WebRequests::trustAlso({authority.authority()});
        // Saved before any hook is replaced, both for TearDown() and because the relaunch hook
        // below still calls the original one.
        savedWorld = Updater::world();
        savedVersion = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
        // The updater now checks against the key made for this test, so archives signed by `key`
        // pass and those of other keys do not.
        Defaults::standard().set(Updater::publicKeyKey, key.publicKey);

        // A folder holding nothing but the installed copy, so noWorkFolder() can compare the whole
        // listing.
        parent = home.path() + QStringLiteral("/apps");
        installed = parent + QStringLiteral("/ombrel-capture");
        ASSERT_TRUE(QDir().mkpath(installed + QStringLiteral("/bin")));
        writeFile(installed + QStringLiteral("/VERSION"), "1.0\n");
        writeFile(installed + QStringLiteral("/bin/ombrel-capture"), "old program");
        Updater::World& w = Updater::world();
        w.installFolder = [this] { return installed; };
        w.program = [this] { return installed + QStringLiteral("/bin/ombrel-capture"); };
        // The new version's program really starts: the archives hold small scripts.
        w.relaunch = [this](const QString& executable, const QString& answer) {
            // Noted before the outcome is chosen, so a relaunch that is made to fail is recorded
            // as well. A result of 0 stands for a program that did not start.
            relaunched << executable;
            return relaunchWorks ? savedWorld.relaunch(executable, answer) : qint64(0);
        };
        // Counted and not carried out, since really quitting would end the test run.
        w.quit = [this] { ++quits; };
        w.openUrl = [this](const QString& url) { opened << url; };
        w.alert = [this](const QString& title, const QString& message) {
            alerts << title + QStringLiteral(" / ") + message;
        };
        w.feedAddress = server.address() + QStringLiteral("/updates.json");
    }
    void TearDown() override
    {
        // Puts back the hooks, which hold a pointer to this fixture, and with them the limits and
        // time-outs that single tests change.
        Updater::world() = savedWorld;
        QCoreApplication::setApplicationVersion(savedVersion);
        Defaults::standard().remove(Updater::publicKeyKey);
        Defaults::standard().remove(Updater::lastCheckKey);
        WebRequests::resetTrust();
        if (GlassPrompt* prompt = Updater::prompt())
            prompt->dismiss();
    }
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A new version whose program answers the installer as it starts, as the real one does;
    // `before` runs first in its script.
    static QByteArray answeringProgram(const QByteArray& before = {})
    {
        return "#!/bin/sh\n" + before
            + "\nfor argument in \"$@\"; do\n"
              "  case \"$argument\" in --update-answer=*) echo 2.0 > \"${argument#*=}\" ;; esac\n"
              "done\n";
    }
    // The version goes into the VERSION file only, so a test can let it differ from the version
    // named in the feed. The same arguments give the same bytes, as the header times are fixed.
    QByteArray goodArchive(
        const QByteArray& version = "2.0", const QByteArray& program = answeringProgram()) const
    {
        return Tar()
            .folder("Ombrel Capture")
            .file("Ombrel Capture/VERSION", version + "\n")
            .folder("Ombrel Capture/bin")
            .program("Ombrel Capture/bin/ombrel-capture", program)
            .bytes();
    }
    // Also makes the server answer with this archive, so call it right before the install it
    // belongs to. Digest and signature fit the archive; a failure case then spoils the one field
    // it is about.
    Updater::Feed feedFor(const QByteArray& archive, const QString& version = QStringLiteral("2.0"))
    {
        server.replyBody = archive;
        return {version, server.address() + QStringLiteral("/update.zip"), sha(archive),
            std::nullopt, QString::fromLatin1(key.minisig(archive))};
    }
    // Runs the event loop until the install reports back. If that takes longer than 20 seconds the
    // EXPECT fails; the outcome alone would not show it, as it would still be empty like that of a
    // success.
    std::optional<QString> installNow(const Updater::Feed& feed)
    {
        bool finished = false;
        std::optional<QString> outcome;
        Updater::install(feed, [&](std::optional<QString> result) {
            outcome = result;
            finished = true;
        });
        EXPECT_TRUE(test::waitUntil([&] { return finished; }, std::chrono::seconds(20)));
        return outcome;
    }
    // Nothing of a work folder is left beside the installed copy.
    bool noWorkFolder() const
    {
        // Hidden entries must be listed, because the names of the work folders begin with a dot.
        return QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            == QStringList {QStringLiteral("ombrel-capture")};
    }
    QString installedVersion() const
    {
        return readAll(installed + QStringLiteral("/VERSION")).trimmed();
    }
    // The work folders beside the installed copy.
    QStringList workFolders() const
    {
        return QDir(parent).entryList(
            {QStringLiteral(".ombrel-update-*")}, QDir::Dirs | QDir::Hidden);
    }

    // Declared before the server, which is built from it: members are constructed in this order
    // and destroyed in reverse.
    test::TestAuthority authority;
    test::TestHttpsServer server {authority};
    TestKey key;
    QTemporaryDir home;
    QString parent;
    QString installed;
    Updater::World savedWorld;
    QString savedVersion;
    QStringList relaunched;
    QStringList opened;
    QStringList alerts;
    int quits = 0;
    bool relaunchWorks = true;
};

TEST_F(UpdaterInstall, ASignedNewerArchiveIsSwappedInAndRelaunched)
{
    EXPECT_FALSE(installNow(feedFor(goodArchive())).has_value());
    EXPECT_EQ(installedVersion(), QStringLiteral("2.0"));
    EXPECT_EQ(readAll(installed + QStringLiteral("/bin/ombrel-capture")),
        QString::fromLatin1(answeringProgram()));
    // The program is started from its final place, not from the work folder, which is gone by the
    // end.
    EXPECT_EQ(relaunched, QStringList {installed + QStringLiteral("/bin/ombrel-capture")});
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(noWorkFolder());
    // One request in all: install() works from the feed it is given and does not fetch one.
    EXPECT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received().first().target, "/update.zip");
}

// The swap is done at once, but the previous version is kept beside it until the new one has
// started and answered: only then does this copy quit and let it go.
TEST_F(UpdaterInstall, ThePreviousVersionStaysUntilTheNewOneAnswers)
{
    const QString go = home.path() + QStringLiteral("/go");
    // Holds the new program back until the test creates the file `go`, which leaves time to look
    // at the state between the swap and the answer.
    const QByteArray waits = "while [ ! -e '" + go.toUtf8() + "' ]; do sleep 0.05; done";
    // Success is an empty outcome, so a starting text is needed to see that the callback has not
    // run yet.
    std::optional<QString> outcome = QStringLiteral("pending");
    Updater::install(feedFor(goodArchive("2.0", answeringProgram(waits))),
        [&](std::optional<QString> result) { outcome = result; });
    ASSERT_TRUE(test::waitUntil([&] { return !relaunched.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(installedVersion(), QStringLiteral("2.0"));
    const QStringList work = workFolders();
    ASSERT_EQ(work.size(), 1);
    // Searches below the work folder, so the test does not depend on where in it the previous
    // version is kept.
    QDirIterator kept(parent + QLatin1Char('/') + work.first(), {QStringLiteral("VERSION")},
        QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(kept.hasNext()) << "the previous version is gone before the new one answered";
    EXPECT_EQ(readAll(kept.next()), QStringLiteral("1.0\n"));
    EXPECT_EQ(outcome, QStringLiteral("pending"));
    EXPECT_TRUE(Updater::isInstalling());
    EXPECT_EQ(quits, 0);

    writeFile(go, "");
    ASSERT_TRUE(test::waitUntil([&] { return !outcome.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(noWorkFolder());
    EXPECT_FALSE(Updater::isInstalling());
}

// A new version that ends at once, never answers or cannot be run is swapped out again, and the
// copy that was running stays as it was.
TEST_F(UpdaterInstall, ANewVersionThatDoesNotAnswerIsSwappedOutAgain)
{
    // Bounds the wait for the program that never answers to three seconds, well within the 20 that
    // installNow() allows.
    Updater::world().answerMs = 3000;
    const QString pidFile = home.path() + QStringLiteral("/new.pid");
    struct Case {
        const char* what;
        QByteArray archive;
    };
    // The three ways to fail: the program exits without answering, it runs on in silence, or it
    // has no execute bit. In the second, exec replaces the shell but keeps its process id, so the
    // number written to the file is that of the sleeping process.
    const Case cases[] = {
        {"ends at once", goodArchive("2.0", "#!/bin/sh\nexit 1\n")},
        {"never answers",
            goodArchive(
                "2.0", "#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\nexec sleep 600\n")},
        {"not a program",
            Tar()
                .folder("Ombrel Capture")
                .file("Ombrel Capture/VERSION", "2.0\n")
                .folder("Ombrel Capture/bin")
                .file("Ombrel Capture/bin/ombrel-capture", answeringProgram())
                .bytes()},
    };
    for (const Case& c : cases) {
        // The record belongs to the fixture and would otherwise still hold the start from the case
        // before.
        relaunched.clear();
        EXPECT_EQ(installNow(feedFor(c.archive)), Updater::relaunchFailed) << c.what;
        EXPECT_EQ(relaunched.size(), 1) << c.what;
        EXPECT_EQ(installedVersion(), QStringLiteral("1.0")) << c.what;
        EXPECT_EQ(readAll(installed + QStringLiteral("/bin/ombrel-capture")),
            QStringLiteral("old program"))
            << c.what;
        EXPECT_TRUE(noWorkFolder()) << c.what;
        EXPECT_EQ(quits, 0) << c.what;
    }
    // The one that hung was ended, not left running from deleted files.
    bool numbered = false;
    const pid_t hung = pid_t(readAll(pidFile).trimmed().toInt(&numbered));
    // Guards the kill() below: an unreadable file would give 0, which addresses the test's own
    // process group and so would seem to be alive.
    ASSERT_TRUE(numbered && hung > 1);
    // Signal 0 sends nothing and only asks whether the process exists. An ended child still counts
    // until it is reaped, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(hung, 0) != 0; }));
}

// The archive goes to a file of the work folder, which only this user may enter, piece by
// piece as it arrives.
TEST_F(UpdaterInstall, TheArchiveLandsInAPrivateFileAsItArrives)
{
    const QByteArray archive = goodArchive();
    const Updater::Feed feed = feedFor(archive);
    const qsizetype half = archive.size() / 2;
    QPointer<QSslSocket> held;
    // Announces the full length but sends half, so the download stays open while the test looks at
    // the file on disk.
    server.answer = [&](QSslSocket* socket, const test::TestHttpsServer::Received&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(archive.size())
            + "\r\nConnection: close\r\n\r\n" + archive.left(half));
        held = socket;
    };
    std::optional<QString> outcome = QStringLiteral("pending");
    Updater::install(feed, [&](std::optional<QString> result) { outcome = result; });
    QString file;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QStringList work = workFolders();
            file = work.isEmpty()
                ? QString()
                : parent + QLatin1Char('/') + work.first() + QStringLiteral("/update.zip");
            // Asked of a new QFileInfo on each pass, so no earlier size is reused. Reaching
            // exactly half shows that the data is written as it comes and not held in memory until
            // the end.
            return QFileInfo(file).size() == half;
        },
        std::chrono::seconds(20)))
        << "the first half never reached the disk";
    // lstat() does not follow a link, so the mode is that of the entry itself. The mask drops the
    // file type and keeps the permission and special bits; a failure gives 0, which matches
    // neither expectation.
    const auto mode = [](const QString& path) {
        struct stat info { };
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    EXPECT_EQ(mode(QFileInfo(file).path()), 0700u);
    EXPECT_EQ(mode(file), 0600u);
    ASSERT_TRUE(held);
    // Sends the rest, after which the same download must finish and pass the digest and signature
    // checks as a whole.
    held->write(archive.mid(half));
    held->disconnectFromHost();
    ASSERT_TRUE(test::waitUntil([&] { return !outcome.has_value(); }, std::chrono::seconds(20)))
        << outcome.value_or(QString()).toStdString();
    EXPECT_EQ(installedVersion(), QStringLiteral("2.0"));
    EXPECT_TRUE(noWorkFolder());
}

// Downloads that grow past their limit, trickle or stop end with a message of their own, and
// leave the installed copy, no work folder and no install running behind them.
TEST_F(UpdaterInstall, DownloadsThatGoWrongEndAndLeaveNothing)
{
    // The limit is 65536 bytes, and the large archive has over 204800. Its digest and signature
    // are right, so the size is the only reason to refuse it.
    Updater::world().archiveLimit = 64 * 1024;
    Updater::world().stallMs = 500;
    const QByteArray large = goodArchive() + QByteArray(200 * 1024, '\0');
    struct Case {
        const char* what;
        QByteArray archive;
        // Writes the answer; `archive` is the body the feed names.
        std::function<void(QSslSocket*, const QByteArray& archive)> answer;
        QString outcome;
    };
    // A negative length leaves out Content-Length. The body then ends where the connection closes,
    // and its size can only be found by counting.
    const auto headers = [](qint64 length) {
        return "HTTP/1.1 200 OK\r\n"
            + (length >= 0 ? "Content-Length: " + QByteArray::number(length) + "\r\n" : "")
            + "Connection: close\r\n\r\n";
    };
    // Sends one byte every 20 ms, about 50 a second, so the 4096 bytes of the archive would need
    // some 80 seconds. The gaps are far shorter than the 500 ms limit, so a stall cannot be judged
    // by silence alone. The timer belongs to the socket and goes away with it.
    const auto trickle = [](QSslSocket* socket, QByteArray rest) {
        auto* drip = new QTimer(socket);
        QObject::connect(drip, &QTimer::timeout, socket, [socket, drip, rest]() mutable {
            if (rest.isEmpty() || socket->state() != QAbstractSocket::ConnectedState)
                return drip->stop();
            socket->write(rest.left(1));
            rest.remove(0, 1);
        });
        drip->start(20);
    };
    const Case cases[] = {
        {"declared over the limit", large,
            [&](QSslSocket* socket, const QByteArray& archive) {
                socket->write(headers(archive.size()) + archive);
            },
            Updater::downloadTooLarge},
        {"grown over the limit, undeclared", large,
            [&](QSslSocket* socket, const QByteArray& archive) {
                socket->write(headers(-1) + archive);
                socket->disconnectFromHost();
            },
            Updater::downloadTooLarge},
        {"a trickle", goodArchive(),
            [&](QSslSocket* socket, const QByteArray& archive) {
                socket->write(headers(archive.size()));
                trickle(socket, archive);
            },
            Updater::downloadStalled},
        {"silent after the headers", goodArchive(),
            [&](QSslSocket* socket, const QByteArray& archive) {
                socket->write(headers(archive.size()) + archive.left(100));
            },
            Updater::downloadStalled},
        {"cut off", goodArchive(),
            [&](QSslSocket* socket, const QByteArray& archive) {
                // Closing after half of the announced length must count as a failed download and
                // not as a complete, shorter file.
                socket->write(headers(archive.size()) + archive.left(archive.size() / 2));
                socket->disconnectFromHost();
            },
            Updater::downloadFailed},
    };
    for (const Case& c : cases) {
        const Updater::Feed feed = feedFor(c.archive);
        // This answer is written by the case itself and takes the place of the body that feedFor()
        // has set.
        server.answer = [&](QSslSocket* socket, const test::TestHttpsServer::Received&) {
            c.answer(socket, c.archive);
        };
        // A success would read as an empty string here, which equals none of the expected
        // messages.
        EXPECT_EQ(installNow(feed).value_or(QString()), c.outcome) << c.what;
        EXPECT_FALSE(Updater::isInstalling()) << c.what;
        EXPECT_EQ(installedVersion(), QStringLiteral("1.0")) << c.what;
        EXPECT_TRUE(noWorkFolder()) << c.what;
        EXPECT_TRUE(relaunched.isEmpty()) << c.what;
    }
}

TEST_F(UpdaterInstall, FailuresLeaveTheInstalledCopyAndNoWorkFolder)
{
    struct Case {
        const char* what;
        // A function and not a finished feed, because making one also sets the server's body, and
        // that must happen just before its own case runs.
        std::function<Updater::Feed(UpdaterInstall&)> feed;
        QString outcome;
    };
    const Case cases[] = {
        {"checksum mismatch",
            [](UpdaterInstall& t) {
                Updater::Feed f = t.feedFor(t.goodArchive());
                f.sha256 = sha("something else");
                return f;
            },
            QStringLiteral("The download didn't match. Nothing was changed.")},
        {"bad signature",
            [](UpdaterInstall& t) {
                Updater::Feed f = t.feedFor(t.goodArchive());
                // Signed by a key made on the spot. The archive is built again but has the same
                // bytes, so the signer is the one thing that differs.
                f.minisig = QString::fromLatin1(TestKey().minisig(t.goodArchive()));
                return f;
            },
            QStringLiteral("The update isn't signed by us, so it wasn't installed.")},
        {"no signature",
            [](UpdaterInstall& t) {
                Updater::Feed f = t.feedFor(t.goodArchive());
                f.minisig.clear();
                return f;
            },
            Updater::notSigned},
        {"dot-dot entry",
            [](UpdaterInstall& t) {
                // Digest and signature are right in this case and the two after it, so it is the
                // unpacking that has to refuse the entry.
                return t.feedFor(Tar().folder("Ombrel Capture").file("../x", "out").bytes());
            },
            Updater::unsafeArchive},
        {"outside link",
            [](UpdaterInstall& t) {
                return t.feedFor(
                    Tar().folder("Ombrel Capture").link("Ombrel Capture/lib", "../../..").bytes());
            },
            Updater::unsafeArchive},
        {"outside through an inside link",
            [](UpdaterInstall& t) {
                // Tidied as text the target is just ".", but t leads to its own folder, so the
                // three steps up climb out of it.
                return t.feedFor(Tar()
                                     .folder("Ombrel Capture")
                                     .link("Ombrel Capture/t", ".")
                                     .link("Ombrel Capture/v", "t/t/t/../../..")
                                     .bytes());
            },
            Updater::unsafeArchive},
        {"no program folder",
            [](UpdaterInstall& t) { return t.feedFor(Tar().file("Other/VERSION", "2.0").bytes()); },
            Updater::notSigned},
        {"archive older than the feed says",
            [](UpdaterInstall& t) { return t.feedFor(t.goodArchive("1.5")); }, Updater::notNewer},
        {"archive as old as the running copy",
            [](UpdaterInstall& t) {
                return t.feedFor(t.goodArchive("1.0"), QStringLiteral("1.0"));
            },
            Updater::notNewer},
    };
    for (const Case& c : cases) {
        const std::optional<QString> outcome = installNow(c.feed(*this));
        EXPECT_EQ(outcome.value_or(QString()), c.outcome) << c.what;
        EXPECT_EQ(installedVersion(), QStringLiteral("1.0")) << c.what;
        EXPECT_TRUE(noWorkFolder()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("/x"))) << c.what;
        EXPECT_TRUE(relaunched.isEmpty()) << c.what;
    }
}

TEST_F(UpdaterInstall, RefusesRollBackPlainAddressesAndASecondInstall)
{
    const int before = int(server.received().size());
    // The feed's version is below the running 1.0, so this is refused before anything is
    // downloaded; the request count below confirms it.
    EXPECT_EQ(installNow(feedFor(goodArchive("0.9"), QStringLiteral("0.9"))), Updater::notNewer);
    Updater::Feed plain = feedFor(goodArchive());
    plain.url.replace(QLatin1String("https:"), QLatin1String("http:"));
    EXPECT_EQ(installNow(plain), Updater::downloadFailed);
    // The scheme is now in capitals, and this spelling is refused like plain http, again without a
    // request.
    plain.url.replace(QLatin1String("http:"), QLatin1String("HTTPS:"));
    EXPECT_EQ(installNow(plain), Updater::downloadFailed);
    EXPECT_EQ(int(server.received().size()), before) << "nothing was requested";

    std::optional<QString> first = QStringLiteral("pending");
    Updater::install(feedFor(goodArchive()), [&](std::optional<QString> r) { first = r; });
    // Already true when install() returns, before the event loop has run.
    EXPECT_TRUE(Updater::isInstalling());
    // The second feed sets the server's body again, but to the same bytes, so the first download
    // still fits its digest and goes on to succeed.
    EXPECT_EQ(installNow(feedFor(goodArchive())), Updater::busy);
    ASSERT_TRUE(test::waitUntil([&] { return !first.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(installedVersion(), QStringLiteral("2.0"));
}

TEST_F(UpdaterInstall, AFailedRelaunchPutsTheRunningCopyBack)
{
    // The hook now returns 0 without starting anything. By then the copies have been swapped, so
    // the updater has to swap them back.
    relaunchWorks = false;
    EXPECT_EQ(installNow(feedFor(goodArchive())), Updater::relaunchFailed);
    EXPECT_EQ(installedVersion(), QStringLiteral("1.0"));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(noWorkFolder());
}

// A feed is read only up to its limit, declared or not; one within it is read.
TEST_F(UpdaterInstall, AFeedOverItsLimitIsNotRead)
{
    const QByteArray feed = R"({"version":"1.10","url":"https://x/u.zip","sha256":"ab","notes":")";
    // Fills the open notes string and closes it with two characters, so the body is valid JSON of
    // exactly `size` bytes. One byte over the limit is therefore refused for its size and not for
    // its form.
    const auto padded
        = [&](qint64 size) { return feed + QByteArray(size - feed.size() - 2, 'a') + "\"}"; };
    struct Case {
        const char* what;
        QByteArray body;
        bool declared;
        bool offered;
    };
    const Case cases[] = {
        {"declared over the limit", padded(Updater::largestFeed + 1), true, false},
        {"grown over the limit", padded(Updater::largestFeed + 64 * 1024), false, false},
        {"within the limit", padded(Updater::largestFeed - 1024), true, true},
    };
    for (const Case& c : cases) {
        alerts.clear();
        // A prompt from an earlier case may still be open, so a new offer is recognised by a
        // different pointer and not by there being a prompt at all.
        const QPointer<GlassPrompt> before = Updater::prompt();
        server.answer = [&](QSslSocket* socket, const test::TestHttpsServer::Received&) {
            socket->write("HTTP/1.1 200 OK\r\n"
                + (c.declared ? "Content-Length: " + QByteArray::number(c.body.size()) + "\r\n"
                              : QByteArray())
                + "Connection: close\r\n\r\n" + c.body);
            socket->disconnectFromHost();
        };
        const qsizetype asked = server.received().size();
        // A manual check, which is not held back by the daily limit, so the cases can follow one
        // another at once.
        Updater::check(true);
        ASSERT_TRUE(
            test::waitUntil([&] { return !alerts.isEmpty() || Updater::prompt() != before.data(); },
                std::chrono::seconds(20)))
            << c.what;
        // One request per case: a feed that is refused for its size is not asked for again.
        EXPECT_EQ(server.received().size(), asked + 1) << c.what;
        EXPECT_EQ(alerts.isEmpty(), c.offered) << c.what;
        if (!c.offered) {
            EXPECT_EQ(alerts.value(0),
                QStringLiteral("Couldn't check for updates / Check your internet and try again."))
                << c.what;
        }
    }
}

TEST_F(UpdaterInstall, ChecksOfferNewerVersionsAndHonourTheDailyLimit)
{
    // A manual check of the same version names the running one.
    server.replyBody = R"({"version":"1.0","url":"https://x/u.zip","sha256":"ab"})";
    Updater::check(true);
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts.first(), QStringLiteral("You're up to date / Version 1.0 is the latest."));

    // Within a day an automatic check touches nothing; a date in the future is stale.
    const int asked = int(server.received().size());
    Updater::check(false);
    // Gives a wrongly started request time to reach the server; counting at once would prove
    // nothing.
    test::spinEventLoop(std::chrono::milliseconds(300));
    EXPECT_EQ(int(server.received().size()), asked);
    // If a future date counted as recent, a clock once set wrong would block automatic checks
    // until that date, here for 30 days.
    Defaults::standard().set(Updater::lastCheckKey, QDateTime::currentDateTimeUtc().addDays(30));
    // Offered to a running 1.0, and the answer has to be a prompt with this version in its
    // heading.
    server.replyBody = R"({"version":"1.10","url":"https://x/u.zip","sha256":"ab"})";
    const QPointer<GlassPrompt> earlier = Updater::prompt();
    Updater::check(false);
    ASSERT_TRUE(
        test::waitUntil([&] { return Updater::prompt() && Updater::prompt() != earlier.data(); }));
    EXPECT_EQ(int(server.received().size()), asked + 1);
    EXPECT_EQ(Updater::prompt()->heading()->text(), QStringLiteral("Version 1.10 is ready"));
    EXPECT_EQ(Updater::prompt()->detail()->text(),
        QStringLiteral("A newer Ombrel Capture is available."));

    // A system install (outside the home) only points to the website.
    Updater::world().installFolder = [] { return QStringLiteral("/usr"); };
    Updater::check(true);
    ASSERT_TRUE(test::waitUntil([&] { return int(server.received().size()) == asked + 2; }));
    // The prompt from the check before may still be the current one, so the wait is for the
    // button's text.
    ASSERT_TRUE(test::waitUntil([&] {
        return Updater::prompt()
            && Updater::prompt()->primary()->text() == QStringLiteral("Get It");
    }));
    // Runs the button's action directly. The address goes to the recording hook, so no browser
    // opens, and the request count stays at the one feed fetch.
    Updater::prompt()->onPrimary();
    EXPECT_EQ(opened, QStringList {QStringLiteral("https://ombrel.app")});
    EXPECT_EQ(int(server.received().size()), asked + 2) << "no download";
}

} // namespace
} // namespace ombrel
