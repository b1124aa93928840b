#include "platform/Modules.h"
#include "modules/text/TextModule.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace ombrel::modulestest {

TEST(Modules, AreFoundBesideTheProgramAndCheckedAgainstItsBuild)
{
    ASSERT_TRUE(QFileInfo(QString::fromLocal8Bit(modules::folder())).isDir());
    const auto* text = modules::table<modules::TextModule>();
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->workerCount(), 0);

    // A module of another build, whose table has another shape, is refused; so is a missing
    // module or entry.
    using modules::TextModule;
    EXPECT_EQ(modules::loadTable(TextModule::moduleName, TextModule::entryName,
                  sizeof(TextModule) + sizeof(void*)),
        nullptr);
    EXPECT_EQ(modules::loadTable("ombrel-none", "ombrel_none_table", sizeof(TextModule)), nullptr);
    EXPECT_EQ(modules::loadTable(TextModule::moduleName, "ombrel_none_table", sizeof(TextModule)),
        nullptr);
}

} // namespace ombrel::modulestest
