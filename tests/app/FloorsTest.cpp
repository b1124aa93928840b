#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace ombrel;

// The program stands in floors (src/README.md): a room includes only its own files and rooms on
// lower floors, so that nothing low depends on a window or a service above it. These tests read
// every include of src/ and name each one that points up or sideways.
namespace floors_test {

// Top to bottom; the rooms of one floor do not include each other either.
const std::vector<QStringList> floors = {
    {QStringLiteral("app")},
    {QStringLiteral("editor"), QStringLiteral("recording")},
    {QStringLiteral("settings")},
    {QStringLiteral("account")},
    {QStringLiteral("overlays"), QStringLiteral("sending")},
    {QStringLiteral("library")},
    {QStringLiteral("markup")},
    {QStringLiteral("reading")},
    {QStringLiteral("kit")},
    {QStringLiteral("room")},
    {QStringLiteral("platform"), QStringLiteral("modules")},
};

struct Exception {
    QString from;
    QString to;
    const char* reason;
};

// Includes allowed against the floors, each with its reason.
const std::vector<Exception> exceptions = {
    {QStringLiteral("platform"), QStringLiteral("modules"),
        "the platform loads its modules on first use and includes each module's entry table"},
    {QStringLiteral("modules"), QStringLiteral("platform"),
        "a module implements the platform interface that loads it"},
};

int floorOf(const QString& room)
{
    for (std::size_t i = 0; i < floors.size(); ++i)
        if (floors[i].contains(room))
            return int(floors.size() - i);
    return -1;
}

bool allowed(const QString& from, const QString& to)
{
    if (from == to)
        return true;
    for (const Exception& exception : exceptions)
        if (exception.from == from && exception.to == to)
            return true;
    const int below = floorOf(to);
    return below >= 0 && below < floorOf(from);
}

// Every include in the rooms of `source` that breaks the floors, as "file: include" (paths
// relative to `source`); a folder missing from the floors is named too, so a new room must be
// given its place.
QStringList violations(const QString& source)
{
    static const QRegularExpression include(
        QStringLiteral(R"re(^\s*#\s*include\s*"([A-Za-z0-9_]+)/([^"]+)")re"));
    QStringList found;
    const QDir root(source);
    QDirIterator files(source, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = root.relativeFilePath(files.next());
        const QString room = path.section(QLatin1Char('/'), 0, 0);
        if (!path.contains(QLatin1Char('/')))
            continue; // main.cpp wires everything together and sits above every floor
        if (floorOf(room) < 0) {
            found << path + QStringLiteral(": the room \"") + room
                    + QStringLiteral("\" has no floor");
            continue;
        }
        QFile file(root.filePath(path));
        if (!file.open(QIODevice::ReadOnly)) {
            found << path + QStringLiteral(": unreadable");
            continue;
        }
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            const QRegularExpressionMatch match = include.match(line);
            if (match.hasMatch() && !allowed(room, match.captured(1)))
                found << path + QStringLiteral(": ") + match.captured(1) + QLatin1Char('/')
                        + match.captured(2);
        }
    }
    found.sort();
    return found;
}

void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace floors_test

using namespace floors_test;

TEST(Floors, EveryIncludeOfTheProgramPointsDown)
{
    const QString source = test::fixturesDir() + QStringLiteral("/../../src");
    ASSERT_TRUE(QFileInfo::exists(source + QStringLiteral("/main.cpp")));
    const QStringList found = violations(source);
    EXPECT_TRUE(found.isEmpty()) << "Includes that point up or sideways (see src/README.md):\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

// The checker on a planted tree: what points up or sideways is named, what points down, within
// a room or along an exception is not, and an unknown folder is named.
TEST(Floors, TheCheckerNamesUpwardAndSidewaysIncludes)
{
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    const QString src = tree.path();
    write(src + QStringLiteral("/main.cpp"), "#include \"app/AppMain.h\"\n");
    write(src + QStringLiteral("/kit/Button.h"),
        "#pragma once\n#include \"kit/OM.h\"\n#include \"platform/Defaults.h\"\n"
        "  #  include \"editor/EditorRows.h\"\n#include <QWidget>\n");
    write(src + QStringLiteral("/library/Panel.cpp"),
        "#include \"sending/ShareMenu.h\"\n#include \"markup/Markup.h\"\n");
    write(src + QStringLiteral("/overlays/Pin.cpp"), "#include \"sending/ChatSender.h\"\n");
    write(src + QStringLiteral("/platform/Loader.cpp"), "#include \"modules/text/TextModule.h\"\n");
    write(src + QStringLiteral("/markup/Canvas.cpp"), "#include \"reading/ElementMap.h\"\n");
    write(src + QStringLiteral("/attic/Old.h"), "#pragma once\n");

    EXPECT_EQ(violations(src),
        QStringList({QStringLiteral("attic/Old.h: the room \"attic\" has no floor"),
            QStringLiteral("kit/Button.h: editor/EditorRows.h"),
            QStringLiteral("library/Panel.cpp: sending/ShareMenu.h"),
            QStringLiteral("overlays/Pin.cpp: sending/ChatSender.h")}));
}

// Every exception names two rooms that have floors and would otherwise be refused, so a list
// that no longer matches the floors cannot hide a mistake.
TEST(Floors, EachExceptionIsNeeded)
{
    for (const Exception& exception : exceptions) {
        EXPECT_GE(floorOf(exception.from), 0) << exception.from.toStdString();
        EXPECT_GE(floorOf(exception.to), 0) << exception.to.toStdString();
        EXPECT_GE(floorOf(exception.to), floorOf(exception.from))
            << exception.from.toStdString() << " -> " << exception.to.toStdString();
    }
}
