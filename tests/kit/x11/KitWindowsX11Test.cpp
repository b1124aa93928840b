// The kit's settings window and its sheet on a real X server, light and dark: every pixel they
// own is painted, with and without a compositing manager, and pictured for a person to look at.
#include "kit/OMButton.h"
#include "kit/OMField.h"
#include "kit/OMNotice.h"
#include "kit/OMSettingRow.h"
#include "kit/OMSettingsSection.h"
#include "kit/OMSettingsWindow.h"
#include "kit/OMSheet.h"
#include "kit/OMStatTile.h"
#include "kit/OMStatusLine.h"
#include "kit/OMSwitch.h"
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Each page carries its content as a callable, so making this list builds no widgets. Both passes
// of the test call pages() again and hand a fresh list to their own window. The general page mixes
// a notice, tiles, a section with rows and a status line, so one picture covers many widgets; the
// other two pages return an empty vector.
std::vector<OMSettingsPage> pages()
{
    std::vector<OMSettingsPage> list;
    list.push_back({"general", "General", "gearshape",
        QString("How Ombrel Capture starts and where it keeps your pictures."), [] {
            auto* tiles = new QWidget;
            auto* row = new QHBoxLayout(tiles);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(12);
            row->addWidget(new OMStatTile("1,240", "Pictures", "photo.stack"));
            row->addWidget(new OMStatTile("98%", "Sent", "checkmark.circle.fill", OMTone::ok));
            return std::vector<QWidget*> {new OMNotice("Only 2 GB are left on this disk.",
                                              OMTone::warn, "Disk almost full", "Clean up", true),
                tiles,
                new OMSettingsSection("Start", {},
                    {new OMSettingRow("Open at login", "Starts with your desktop.",
                         OMSettingRow::toggle(true, "Open at login")),
                        new OMSettingRow("Show in the tray", {},
                            OMSettingRow::toggle(false, "Show in the tray")),
                        new OMSettingRow("Folder", "Pictures/Ombrel Capture",
                            new OMButton(
                                "Choose", OMButton::Kind::secondary, OMButton::Size::small))}),
                new OMStatusLine("Saved to Pictures", OMTone::ok)};
        }});
    list.push_back(
        {"capture", "Capture", "camera", std::nullopt, [] { return std::vector<QWidget*> {}; }});
    list.push_back({"account", "Account", "person.crop.circle", std::nullopt,
        [] { return std::vector<QWidget*> {}; }});
    return list;
}

} // namespace

TEST(KitWindowsX11, SettingsWindowAndSheetPaintEveryPixelLightAndDark)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Settings go to the temporary folder from here on. The call without a path at the end undoes
    // this while the folder still exists, since it is removed only when home leaves scope.
    Defaults::resetForTesting(home.path());
    const QString folder = QStringLiteral("kit");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The look is set before the window is built, so the window and its sheet start out in it
        // and no change while showing is involved.
        Appearance::shared().overrideDark(dark);
        const QString look = dark ? "dark" : "light";
        {
            OMSettingsWindow window("Ombrel Capture", std::nullopt, pages());
            window.present();
            ASSERT_TRUE(waitUntil([&] { return window.isVisible() && window.isActiveWindow(); }));
            // lookAt answers with a text, and any text in it fails the check. The look is part of
            // the picture's name, so the dark pass does not write over the light one.
            EXPECT_EQ(x11::lookAt(&window, folder, "kit-settingswindow-" + look), QString());

            auto* sheet = new OMSheet("Rename the set",
                "The new name shows in the library and in the file names.",
                new OMField("Name", "Holiday pictures"), "Rename");
            // Starting without a value tells three outcomes apart: a callback that was not called
            // leaves it empty, and one called with true also fails the comparison with false
            // below.
            std::optional<bool> answer;
            sheet->present(&window, [&](bool yes) { answer = yes; });
            QDialog* panel = sheet->sheetWindow();
            ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
            // The field has the keyboard, ready to type in.
            ASSERT_TRUE(waitUntil([&] { return sheet->findChild<OMField*>()->hasFocus(); }));
            EXPECT_EQ(x11::lookAt(panel, folder, "kit-sheet-" + look), QString());
            sheet->answerForTests(false);
            EXPECT_EQ(answer, false);
        }
        // Objects given to deleteLater() wait for an event loop, and the test body does not return
        // to one here. Sending the deletions by hand clears the leftovers of this look before the
        // next begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The override sits in a shared object that outlives the test, so it is dropped for the tests
    // that follow.
    Appearance::shared().overrideDark(std::nullopt);
    Defaults::resetForTesting();
}
