#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace ombrel::settingsproblemsx11test {

// Damaged settings (broken, or unreadable) start the program afresh and say so once, naming
// where the old file was kept, and a second damage keeps the first copy; settings that cannot
// be saved, with a file where their folder should be, are said too.
TEST(SettingsProblemsX11, DamagedOrUnsavableSettingsAreToldAndKept)
{
    test::x11::RunningProgram program;
    const QString folder = program.configFolder() + QStringLiteral("/Ombrel");
    const QString file = folder + QStringLiteral("/com.ombrel.capture.json");
    const struct {
        const char* what;
        QByteArray content;
        bool unreadable;
    } damages[] = {
        {"broken", "{\"welcomeShown\": true, \"hasSee", false},
        {"unreadable", "{\"welcomeShown\": true}", true},
    };
    QString said;
    // Whether a toast of the program says both, within a bound.
    const auto toastSays = [&](const char* one, const char* other) {
        return test::waitUntil(
            [&] {
                said = program.toastText();
                return said.contains(QLatin1String(one)) && said.contains(QLatin1String(other));
            },
            30s);
    };
    QStringList kept;
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        {
            QFile settings(file);
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
            settings.write(damage.content);
        }
        if (damage.unreadable) {
            ASSERT_TRUE(QFile::setPermissions(file, {}));
            ASSERT_TRUE(program.startsWithoutOverridingRights());
        }
        ASSERT_TRUE(program.start());
        EXPECT_TRUE(toastSays("reset", "kept as")) << "the toast reads: " << said.toStdString();
        kept << file + (kept.isEmpty() ? QStringLiteral(".damaged") : QStringLiteral(".damaged-2"));
        QFile aside(kept.last());
        aside.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << kept.last().toStdString();
        EXPECT_EQ(aside.readAll(), damage.content) << "what the user had is kept whole";
        // The settings are saved again, afresh.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                QFile settings(file);
                return settings.open(QIODevice::ReadOnly)
                    && QJsonDocument::fromJson(settings.readAll()).isObject();
            },
            15s));
        program.stop();
    }
    for (const QString& copy : kept)
        EXPECT_TRUE(QFileInfo::exists(copy))
            << "every damaged copy is kept: " << copy.toStdString();

    // A file where the settings folder should be.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    program.setProgram(test::binaryDir() + QStringLiteral("/ombrel-capture"));
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(toastSays("be saved", "not a folder")) << "the toast reads: " << said.toStdString();
}

} // namespace ombrel::settingsproblemsx11test
