// The Debian package, made from this build as a release would be: its name, fields and files,
// the desktop's checks of its metadata, and the program unpacked from it, started from its menu
// entry on the test's display.

#include "app/AppDelegate.h"
#include "app/UrlCommands.h"
#include "platform/AtSpiBus.h"
#include "support/AccessibleControls.h"
#include "support/CaptureX11Pattern.h"
#include "support/DesktopAccessibility.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVersionNumber>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace ombrel;
using namespace std::chrono_literals;

namespace packagex11test {

struct Ran {
    bool ended = false; // ended by itself, in time
    int code = -1;
    QString output;
    QString errors;
};

Ran run(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    QProcess process;
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForStarted(10000)) {
        ran.errors = program + QStringLiteral(" did not start");
        return ran;
    }
    ran.ended = process.waitForFinished(int(timeout.count()))
        && process.exitStatus() == QProcess::NormalExit;
    if (!ran.ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    ran.code = process.exitCode();
    ran.output = QString::fromUtf8(process.readAllStandardOutput());
    ran.errors = QString::fromUtf8(process.readAllStandardError());
    return ran;
}

bool succeeded(const Ran& ran)
{
    return ran.ended && ran.code == 0;
}

// The names a Depends field asks for, alternatives included, without their versions.
QStringList dependencyNames(const QString& field)
{
    QStringList names;
    for (const QString& item : field.split(QRegularExpression(QStringLiteral("[,|]")))) {
        const QString name = item.trimmed().section(QLatin1Char(' '), 0, 0);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// A dotted version with missing parts read as 0, so that "1.0" and "1.0.0" are the same.
bool sameVersion(const QString& a, const QString& b)
{
    return QVersionNumber::fromString(a).normalized() == QVersionNumber::fromString(b).normalized();
}

// The package is made once for the suite, into a temporary folder, and unpacked beside it.
class PackageX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<QTemporaryDir>();
        const QString output = folder->filePath(QStringLiteral("made"));
        // What `cmake --build <build> --target package` runs, with the package and CPack's own
        // files kept out of the build folder.
        const Ran made = run(QStringLiteral("cpack"),
            {QStringLiteral("--config"), QStringLiteral(OMBREL_PACKAGE_CONFIG),
                QStringLiteral("-B"), output},
            600s);
        if (!succeeded(made)) {
            problem = QStringLiteral("cpack failed:\n") + made.output + made.errors;
            return;
        }
        const QStringList debs = QDir(output).entryList({QStringLiteral("*.deb")}, QDir::Files);
        if (debs.size() != 1) {
            problem = QStringLiteral("cpack made ") + debs.join(QStringLiteral(", "));
            return;
        }
        package = output + QLatin1Char('/') + debs[0];
        root = folder->filePath(QStringLiteral("root"));
        const Ran unpacked
            = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), package, root}, 120s);
        if (!succeeded(unpacked))
            problem = QStringLiteral("dpkg -x failed: ") + unpacked.errors;
    }

    static void TearDownTestSuite() { folder.reset(); }

    void SetUp() override { ASSERT_TRUE(problem.isEmpty()) << problem.toStdString(); }

    static QString field(const QString& name)
    {
        return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), package, name}, 60s)
            .output.trimmed();
    }

    static QByteArray unpackedFile(const QString& path)
    {
        QFile file(root + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString uncompressed(const QString& path)
    {
        return run(QStringLiteral("gzip"), {QStringLiteral("-dc"), root + path}, 30s).output;
    }

    static inline std::unique_ptr<QTemporaryDir> folder;
    static inline QString package;
    static inline QString root;
    static inline QString problem;
};

} // namespace packagex11test

using namespace packagex11test;

TEST_F(PackageX11, IsNamedAndDescribedForThisVersionWithEveryLibraryItsCommandsNeed)
{
    const QString architecture
        = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}, 30s)
              .output.trimmed();
    EXPECT_EQ(QFileInfo(package).fileName().toStdString(),
        "ombrel-capture_" OMBREL_VERSION "_" + architecture.toStdString() + ".deb");
    EXPECT_EQ(field(QStringLiteral("Package")), QStringLiteral("ombrel-capture"));
    EXPECT_EQ(field(QStringLiteral("Version")), QStringLiteral(OMBREL_VERSION));
    EXPECT_EQ(field(QStringLiteral("Architecture")), architecture);

    // The libraries come from what the program and its modules are linked with, and from what it
    // opens by name on first use; the data its recognisers read is asked for too.
    const QStringList depends = dependencyNames(field(QStringLiteral("Depends")));
    const struct {
        const char* prefix;
        const char* why;
    } needed[] = {{"libqt6widgets6", "the program"}, {"libqt6svg6", "the program's pictures"},
        {"libavformat", "the media module (FFmpeg)"}, {"libswscale", "the media module"},
        {"libtesseract", "the text module"}, {"libpocketsphinx", "the speech module"},
        {"libhunspell", "the language module"}, {"libexttextcat", "the language module"},
        {"libqt6multimedia6", "the sound module"}, {"libglib2.0", "the desktop module (GIO)"},
        {"libxcb-composite0", "opened on first use"}, {"libxcb-xtest0", "opened on first use"},
        {"libqrencode", "opened on first use"}, {"libsodium", "opened on first use"},
        {"libarchive", "opened on first use"}, {"tesseract-ocr-eng", "Copy Text's model"},
        {"pocketsphinx-en-us", "dictation's model"}, {"hunspell-en-us", "spelling"}};
    for (const auto& need : needed) {
        EXPECT_TRUE(std::any_of(depends.begin(), depends.end(),
            [&](const QString& name) { return name.startsWith(QLatin1String(need.prefix)); }))
            << need.prefix << " (" << need.why
            << ") is not in Depends: " << depends.join(QStringLiteral(", ")).toStdString();
    }
}

TEST_F(PackageX11, HoldsTheProgramItsModulesAndWhatTheDesktopOffersIt)
{
    const Ran listed
        = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), package}, 60s);
    ASSERT_TRUE(succeeded(listed)) << listed.errors.toStdString();
    // "-rwxr-xr-x root/root 123 2026-12-17 07:00 ./usr/bin/ombrel-capture"
    QMap<QString, QString> modes;
    for (const QString& line : listed.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 6) << line.toStdString();
        EXPECT_EQ(columns[1], QStringLiteral("root/root")) << line.toStdString();
        const QString path = columns[5];
        modes.insert(path, columns[0]);
        // Nothing outside /usr: no system-wide autostart entry, no settings of its own.
        EXPECT_TRUE(path == QLatin1String("./") || path.startsWith(QLatin1String("./usr/")))
            << path.toStdString();
        EXPECT_FALSE(path.contains(QLatin1String("autostart"))) << path.toStdString();
        // No test, test peer, benchmark or build tool.
        const QString file = path.section(QLatin1Char('/'), -1);
        for (const char* built : {"peer-", "ombrel_", "bench_", "startup_minimal"})
            EXPECT_FALSE(file.startsWith(QLatin1String(built))) << path.toStdString();
        EXPECT_FALSE(file.endsWith(QLatin1String(".a"))) << path.toStdString();
    }
    const struct {
        const char* path;
        const char* mode;
    } expected[] = {{"./usr/bin/ombrel-capture", "-rwxr-xr-x"},
        {"./usr/lib/ombrel-capture/ombrel-openmp.so", "-rw-r--r--"},
        {"./usr/lib/ombrel-capture/ombrel-media.so", "-rw-r--r--"},
        {"./usr/lib/ombrel-capture/ombrel-text.so", "-rw-r--r--"},
        {"./usr/lib/ombrel-capture/ombrel-speech.so", "-rw-r--r--"},
        {"./usr/lib/ombrel-capture/ombrel-language.so", "-rw-r--r--"},
        {"./usr/lib/ombrel-capture/ombrel-sound.so", "-rw-r--r--"},
        {"./usr/lib/ombrel-capture/ombrel-desktop.so", "-rw-r--r--"},
        {"./usr/share/applications/ombrel-capture.desktop", "-rw-r--r--"},
        {"./usr/share/metainfo/com.ombrel.capture.metainfo.xml", "-rw-r--r--"},
        {"./usr/share/icons/hicolor/scalable/apps/ombrel-capture.svg", "-rw-r--r--"},
        {"./usr/share/man/man1/ombrel-capture.1.gz", "-rw-r--r--"},
        {"./usr/share/doc/ombrel-capture/copyright", "-rw-r--r--"},
        {"./usr/share/doc/ombrel-capture/changelog.gz", "-rw-r--r--"}};
    for (const auto& file : expected) {
        EXPECT_EQ(modes.value(QString::fromLatin1(file.path)).toStdString(), file.mode)
            << file.path;
    }

    // The logo, drawn at each size the desktop asks for.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString icon
            = QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/ombrel-capture.png").arg(size);
        QImageReader reader(root + icon);
        const QImage picture = reader.read();
        ASSERT_EQ(picture.size(), QSize(size, size)) << icon.toStdString();
        // Its middle is the logo's ground, not the transparent corners.
        EXPECT_EQ(picture.pixelColor(size / 2, size / 2 + size / 4).alpha(), 255) << size;
        EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0) << size;
    }

    // The program is stripped, and finds its own libraries beside it.
    const Ran program = run(QStringLiteral("objdump"),
        {QStringLiteral("-hp"), root + QStringLiteral("/usr/bin/ombrel-capture")}, 60s);
    EXPECT_FALSE(program.output.contains(QLatin1String(".debug_")));
    EXPECT_TRUE(program.output.contains(QLatin1String("$ORIGIN/../lib/ombrel-capture")));
}

TEST_F(PackageX11, ItsMetadataPassesTheDesktopsChecksAndAgreesWithTheProgram)
{
    const QString entry = root + QStringLiteral("/usr/share/applications/ombrel-capture.desktop");
    const Ran desktop = run(QStringLiteral("desktop-file-validate"), {entry}, 60s);
    // Hints are advice; errors and warnings are faults.
    EXPECT_TRUE(succeeded(desktop) && !desktop.output.contains(QLatin1String("error:"))
        && !desktop.output.contains(QLatin1String("warning:")))
        << (desktop.output + desktop.errors).toStdString();
    const QString entryText = QString::fromUtf8(
        unpackedFile(QStringLiteral("/usr/share/applications/ombrel-capture.desktop")));
    EXPECT_TRUE(entryText.contains(QLatin1String("\nExec=ombrel-capture %u\n")));
    EXPECT_TRUE(entryText.contains(QLatin1String("\nIcon=ombrel-capture\n")));
    EXPECT_TRUE(entryText.contains(QStringLiteral("\nMimeType=x-scheme-handler/%1;\n")
                                       .arg(QLatin1String(UrlCommands::scheme))));

    const QString metainfo
        = root + QStringLiteral("/usr/share/metainfo/com.ombrel.capture.metainfo.xml");
    const Ran appstream = run(QStringLiteral("appstreamcli"),
        {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
            metainfo},
        60s);
    EXPECT_TRUE(succeeded(appstream)) << (appstream.output + appstream.errors).toStdString();
    const QString metaText = QString::fromUtf8(
        unpackedFile(QStringLiteral("/usr/share/metainfo/com.ombrel.capture.metainfo.xml")));
    EXPECT_TRUE(metaText.contains(
        QLatin1String("<launchable type=\"desktop-id\">ombrel-capture.desktop</launchable>")));
    EXPECT_TRUE(metaText.contains(QLatin1String("<screenshot type=\"default\">")));
    // The newest release is this version, as the program's About window and updater read it.
    const QRegularExpressionMatch release
        = QRegularExpression(QStringLiteral("<release version=\"([^\"]+)\"")).match(metaText);
    ASSERT_TRUE(release.hasMatch());
    EXPECT_TRUE(sameVersion(release.captured(1), QStringLiteral(OMBREL_VERSION)))
        << release.captured(1).toStdString();
    const QString changelog
        = uncompressed(QStringLiteral("/usr/share/doc/ombrel-capture/changelog.gz"));
    EXPECT_TRUE(changelog.startsWith(QLatin1String("ombrel-capture (" OMBREL_VERSION ") ")))
        << changelog.left(80).toStdString();

    // The man page gives this version and every command the program takes as a link.
    const QString manual = uncompressed(QStringLiteral("/usr/share/man/man1/ombrel-capture.1.gz"));
    EXPECT_TRUE(manual.contains(QLatin1String("\"Ombrel Capture " OMBREL_VERSION "\"")));
    for (const UrlCommands::Host host : UrlCommands::passOrder) {
        QString link = QStringLiteral("%1://%2").arg(
            QLatin1String(UrlCommands::scheme), UrlCommands::hostName(host));
        link.replace(QLatin1Char('-'), QLatin1String("\\-"));
        EXPECT_TRUE(manual.contains(link)) << "the man page does not name " << link.toStdString();
    }

    if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
        GTEST_SKIP() << "lintian is not installed";
    const Ran lint = run(QStringLiteral("lintian"), {package}, 600s);
    ASSERT_TRUE(lint.ended) << lint.errors.toStdString();
    const QStringList errors
        = lint.output.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^E: ")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// Started from the unpacked menu entry, the program shows its floating buttons, loads the
// modules it is packaged with for a capture's Copy Text, and quits when asked.
TEST_F(PackageX11, TheUnpackedProgramStartsFromItsMenuEntryReadsTextAndQuits)
{
    const QString entryText = QString::fromUtf8(
        unpackedFile(QStringLiteral("/usr/share/applications/ombrel-capture.desktop")));
    const QRegularExpressionMatch exec
        = QRegularExpression(QStringLiteral("\nExec=(\\S+)")).match(entryText);
    ASSERT_TRUE(exec.hasMatch());
    const QString program = root + QStringLiteral("/usr/bin/") + exec.captured(1);

    // Copy Text is found through the desktop's accessibility, as a screen reader finds it.
    AtSpiBus bus;
    const bool accessibilityWasOn = bus.isEnabled();
    bus.enable();
    const auto restore = qScopeGuard([&] {
        if (!accessibilityWasOn)
            test::switchDesktopAccessibilityOff();
    });

    // Another program's words on the screen.
    QLabel words(QStringLiteral("Packaged words arrive"));
    words.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    words.setStyleSheet(QStringLiteral("background: white; color: black; padding: 24px;"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    words.setFont(font);
    words.move(60, 60);
    words.show();
    ASSERT_TRUE(test::waitUntil([&] { return words.isVisible(); }));
    test::spinEventLoop(300ms);

    test::x11::RunningProgram running;
    running.setProgram(program);
    ASSERT_TRUE(running.start()) << "the floating buttons never showed";
    const qint64 pid = running.processId();
    const auto mapped = [pid] {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
    };
    // It runs the unpacked copy and its libraries, not the build's.
    EXPECT_TRUE(
        mapped().contains(root + QStringLiteral("/usr/lib/ombrel-capture/ombrel-openmp.so")));

    ASSERT_TRUE(running.captureWithTheHotKey())
        << "no picture over the screen after the capture key";
    // A numbered box around the words, dragged as a person does, and the editor with the
    // picture saved for a person to look at.
    const QRect around
        = QRect(words.mapToGlobal(QPoint(0, 0)), words.size()).adjusted(-12, -12, 12, 12);
    words.hide();
    test::spinEventLoop(1000ms);
    test::x11::drag(around.topLeft(), around.bottomRight());
    test::spinEventLoop(700ms);
    test::x11::screenArea(QGuiApplication::primaryScreen()->geometry())
        .save(test::outputDir(QStringLiteral("package")) + QStringLiteral("/editor.png"));

    QGuiApplication::clipboard()->clear();
    const std::optional<QRectF> copyText
        = test::shownControl(bus, pid, QStringLiteral("Copy Text"));
    ASSERT_TRUE(copyText) << "no Copy Text button in the editor";
    test::x11::click(copyText->center().toPoint());
    QString copied;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            copied = QGuiApplication::clipboard()->text();
            return copied.contains(QLatin1String("words"), Qt::CaseInsensitive)
                && copied.contains(QLatin1String("arrive"), Qt::CaseInsensitive);
        },
        60s))
        << "the clipboard holds \"" << copied.toStdString() << "\"";
    EXPECT_TRUE(mapped().contains(root + QStringLiteral("/usr/lib/ombrel-capture/ombrel-text.so")))
        << "the text module was not loaded from the package's folder";

    // Its settings' About section names the package's version, as the updater reads it.
    EXPECT_EQ(running.startAgain({QStringLiteral("ombrel-capture://settings?section=about")}), 0);
    EXPECT_TRUE(test::shownControl(
        bus, pid, QStringLiteral("Ombrel Capture " OMBREL_VERSION " is installed.")))
        << "the About section does not name version " OMBREL_VERSION;

    // Ctrl+Q, in the window that has the keyboard.
    test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
    EXPECT_EQ(running.waitForExit(30s), 0) << "it did not quit cleanly";
}

// The package installed over a build that `./run` had started: the build's entries in the home
// folder hide nothing, the menu holds the package's entry alone, and once the installed program
// has started, opening at login starts it rather than the build's.
TEST_F(PackageX11, InstalledOverABuildItIsTheOneMenuEntryAndTakesOverOpeningAtLogin)
{
    test::x11::RunningProgram program;
    const QString base = QFileInfo(program.home()).path();
    const QString dataHome = base + QStringLiteral("/data");
    const QString autostart = program.configFolder() + QStringLiteral("/autostart");
    const auto autostartText = [&] {
        QFile entry(autostart + QStringLiteral("/ombrel-capture.desktop"));
        return entry.open(QIODevice::ReadOnly) ? QString::fromUtf8(entry.readAll()) : QString();
    };
    const auto opensAtLogin = [&](const QString& executable) {
        return autostartText().contains(QStringLiteral("\nExec=\"%1\"\n").arg(executable));
    };

    // What `./run` leaves: the build's desktop entry, and the build started once, which
    // registers itself to open at login.
    const QString build = test::binaryDir() + QStringLiteral("/ombrel-capture");
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), program.configFolder());
    environment.insert(QStringLiteral("HOME"), program.home());
    install.setProcessEnvironment(environment);
    install.start(
        test::fixturesDir() + QStringLiteral("/../../scripts/install-desktop-entry"), {build});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    ASSERT_TRUE(program.start()) << "the build's floating buttons never showed";
    ASSERT_TRUE(test::waitUntil([&] { return opensAtLogin(build); }, 20s))
        << "the build did not register";
    // It notes that it has registered, so the next copy's start leaves the entry to itself.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QFile settings(
                program.configFolder() + QStringLiteral("/Ombrel/com.ombrel.capture.json"));
            return settings.open(QIODevice::ReadOnly)
                && settings.readAll().contains(AppDelegate::openAtLoginSetUpKey);
        },
        20s));
    program.stop();

    // The package installed: its files where the desktop looks for entries and programs.
    const QString share = root + QStringLiteral("/usr/share");
    const QString systemData
        = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    program.setEnvironment(QStringLiteral("XDG_DATA_DIRS"), share + QLatin1Char(':') + systemData);
    program.setEnvironment(
        QStringLiteral("PATH"), root + QStringLiteral("/usr/bin:") + qEnvironmentVariable("PATH"));

    // The menu as a desktop reads it: the first entry of a name wins, the user's own folder
    // first; entries that hide themselves do not show.
    QMap<QString, QString> entries; // name -> path
    for (const QString& folder : QStringList {dataHome}
            + (share + QLatin1Char(':') + systemData).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QDir applications(folder + QStringLiteral("/applications"));
        for (const QString& name :
            applications.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
            if (!entries.contains(name))
                entries.insert(name, applications.filePath(name));
        }
    }
    QStringList shown;
    QString exec;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        QFile file(it.value());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        if (!text.contains(QLatin1String("\nName=Ombrel Capture"))
            || text.contains(QLatin1String("\nNoDisplay=true"))
            || text.contains(QLatin1String("\nHidden=true")))
            continue;
        shown << it.value();
        exec = QRegularExpression(QStringLiteral("\nExec=(\\S+)")).match(text).captured(1);
    }
    ASSERT_EQ(shown, QStringList {share + QStringLiteral("/applications/ombrel-capture.desktop")})
        << "the menu shows " << shown.join(QStringLiteral(", ")).toStdString();
    const QString installed = root + QStringLiteral("/usr/bin/ombrel-capture");
    EXPECT_EQ(QStandardPaths::findExecutable(exec, {root + QStringLiteral("/usr/bin")}), installed);

    // Started from it, the installed program takes the entry that opens at login over.
    program.setProgram(installed);
    ASSERT_TRUE(program.start()) << "the installed program's floating buttons never showed";
    EXPECT_TRUE(test::waitUntil([&] { return opensAtLogin(installed); }, 20s))
        << autostartText().toStdString();
    EXPECT_EQ(QDir(autostart).entryList(QDir::Files),
        QStringList {QStringLiteral("ombrel-capture.desktop")});
    program.stop();
}
