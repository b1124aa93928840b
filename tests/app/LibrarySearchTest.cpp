#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// The files the loader tries while it finds the libraries of `arguments[0]` (listing them, as
// ldd does, without running anything), started in `folder`.
QStringList filesTried(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess listing;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    listing.setProcessEnvironment(environment);
    listing.setWorkingDirectory(folder);
    listing.start(program, arguments);
    EXPECT_TRUE(listing.waitForFinished(20000));
    QStringList tried;
    const QString marker = QStringLiteral("trying file=");
    for (const QString& line : QString::fromLocal8Bit(listing.readAllStandardError()).split('\n')) {
        if (const qsizetype at = line.indexOf(marker); at >= 0)
            tried << line.mid(at + marker.size()).trimmed();
    }
    return tried;
}

} // namespace

// The program and its modules look for their libraries only in their own folders and the
// system's: never in the folder the program is started from, where a stray library could
// otherwise be loaded into it (and each start would look there for every library).
TEST(LibrarySearch, NeverInTheFolderTheProgramStartsFrom)
{
    QTemporaryDir startedFrom;
    ASSERT_TRUE(startedFrom.isValid());
    for (const char* name : {"libQt6Core.so.6", "libavcodec.so.59", "ombrel-openmp.so"}) {
        QFile stray(startedFrom.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        stray.write("not a library");
    }

    const QString program = test::binaryDir() + QStringLiteral("/ombrel-capture");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "program not built";
    const QString loader = QStringLiteral("/lib64/ld-linux-x86-64.so.2");
    std::vector<std::pair<QString, QStringList>> runs {{program, {}}};
    const QDir modules(test::binaryDir() + QStringLiteral("/lib/ombrel-capture"));
    if (QFileInfo(loader).isExecutable()) {
        for (const QFileInfo& module : modules.entryInfoList({QStringLiteral("*.so")}, QDir::Files))
            runs.push_back({loader, {QStringLiteral("--list"), module.absoluteFilePath()}});
    }
    ASSERT_GT(runs.size(), 1u) << "no modules listed";

    for (const auto& [binary, arguments] : runs) {
        const QString name = arguments.isEmpty() ? binary : arguments.last();
        SCOPED_TRACE(name.toStdString());
        const QStringList tried = filesTried(binary, arguments, startedFrom.path());
        EXPECT_FALSE(tried.isEmpty()) << "the loader said nothing";
        QStringList outside;
        for (const QString& file : tried) {
            if (!QDir::isAbsolutePath(file) || file.startsWith(startedFrom.path()))
                outside << file;
        }
        EXPECT_TRUE(outside.isEmpty())
            << outside.size() << " tries, first " << outside.value(0).toStdString();
    }
}
