// Renders every widget of this share of the kit in light and dark into PNG files for a person
// to look at, and checks that the two looks really differ.
#include "kit/OMAppHeader.h"
#include "kit/OMButton.h"
#include "kit/OMDivider.h"
#include "kit/OMEmptyState.h"
#include "kit/OMField.h"
#include "kit/OMGlassView.h"
#include "kit/OMIconButton.h"
#include "kit/OMKeyCap.h"
#include "kit/OMLabel.h"
#include "kit/OMMotion.h"
#include "kit/OMNotice.h"
#include "kit/OMOrbLoader.h"
#include "kit/OMPill.h"
#include "kit/OMPopoverPanel.h"
#include "kit/OMScoreRing.h"
#include "kit/OMSectionHeader.h"
#include "kit/OMSegmented.h"
#include "kit/OMSettingRow.h"
#include "kit/OMSettingsSection.h"
#include "kit/OMSettingsWindow.h"
#include "kit/OMSheet.h"
#include "kit/OMStatTile.h"
#include "kit/OMStatusLine.h"
#include "kit/OMSwitch.h"
#include "kit/OMToastCard.h"
#include "kit/OMToolbar.h"
#include "kit/OMType.h"
#include "kit/OMVoiceBar.h"
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// A window background painted from the token, so the pictures show the views on their ground.
class Ground : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Resolves the token against this widget, so the colour follows the appearance that
        // applies to it at the time of painting.
        p.fillRect(rect(), OM::background().resolve(this));
    }
};

// The name becomes part of the PNG file names, so it has to be unique. The view is normally owned
// by its parent, and a view without one is deleted by the test after rendering.
struct Sample {
    QString name;
    QWidget* view;
};

// A row of views side by side, for the small ones.
QWidget* strip(const QList<QWidget*>& views, int spacing = 8)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* view : views)
        layout->addWidget(view, 0, Qt::AlignVCenter);
    // The stretch takes up spare width, so the views stay packed at the left.
    layout->addStretch(1);
    // The row belongs to no layout that would size it, and grabOn() renders a view at its current
    // size, so the size has to be settled here.
    row->adjustSize();
    return row;
}

// A column of views, each as wide as the column.
QWidget* column(const QList<QWidget*>& views, int width, int spacing = 10)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* view : views)
        layout->addWidget(view);
    // The width is fixed before adjustSize(), so that the height is worked out for texts wrapped
    // at this width.
    box->setFixedWidth(width);
    box->adjustSize();
    return box;
}

void addNewerSamples(QWidget* parent, std::vector<Sample>& out)
{
    // Reparenting hands the view to the stage, which then deletes it. The stage has no layout, so
    // the samples keep the sizes they were given and may overlap, which does no harm because each
    // one is rendered alone.
    auto add = [&](const QString& name, QWidget* view) {
        view->setParent(parent);
        out.push_back({name, view});
    };
    add("badges",
        strip({new OMBadge("Neutral"), new OMBadge("Info", OMTone::info),
            new OMBadge("Ready", OMTone::ok), new OMBadge("Beta", OMTone::warn),
            new OMBadge("Failed", OMTone::danger), new OMBadge("12 new", OMTone::info)}));
    add("keycaps",
        strip({new OMKeyCap(OMKeyCap::keys("k", Qt::ControlModifier | Qt::ShiftModifier)),
            new OMKeyCap(OMKeyCap::keys(" ", Qt::MetaModifier)), new OMKeyCap("S"),
            new OMKeyCap(QString::fromUtf8("\u23CE"))}));
    // The long warning cannot fit on one line of 300 px, so this picture also shows how a status
    // line copes with more text than its width.
    add("statuslines",
        column({new OMStatusLine("Ready"),
                   new OMStatusLine(QString::fromUtf8("Saving…"), OMTone::info),
                   new OMStatusLine("Saved to Pictures", OMTone::ok),
                   new OMStatusLine("Could not reach the server. It tries again in a minute, "
                                    "and keeps what you typed until then, however long it takes.",
                       OMTone::warn),
                   new OMStatusLine("Upload failed", OMTone::danger)},
            300, 6));
    // The notices differ in which optional parts they get: tone alone, title and action, action
    // without title, or just the last flag. Empty braces stand for a text left out.
    add("notices",
        column({new OMNotice("A new version is ready."),
                   new OMNotice("Only 2 GB are left on this disk.", OMTone::warn,
                       "Disk almost full", "Clean up", true),
                   new OMNotice("The picture could not be sent.", OMTone::danger, {}, "Try again"),
                   new OMNotice("All 12 pictures were saved.", OMTone::ok, {}, {}, true)},
            420));
    auto* focused = new OMField("Name", "Quarterly report");
    add("fields",
        column({new OMField("Search pictures"), focused, new OMField("Password", "hunter2", true)},
            260));
    // Comes after add(), when the field already hangs under the stage, because Qt records a focus
    // request along the chain of parents up to the window.
    focused->setFocus();
    add("stattiles",
        strip({new OMStatTile("1,240", "Pictures", "photo.stack"),
                  new OMStatTile("98%", "Sent", "checkmark.circle.fill", OMTone::ok),
                  new OMStatTile("3", "Need a look", "exclamationmark.triangle.fill", OMTone::warn),
                  new OMStatTile("0", "Failed", "no.such.symbol", OMTone::danger)},
            12));
    auto* edit = new OMIconButton("pencil", "Edit", 24);
    add("settingrows",
        column({new OMSectionHeader("General", edit),
                   new OMSettingRow("Open at login", "Ombrel Capture starts with your desktop.",
                       OMSettingRow::toggle(true, "Open at login")),
                   new OMDivider,
                   new OMSettingRow("Play the shutter sound", {},
                       OMSettingRow::toggle(false, "Play the shutter sound")),
                   new OMSettingRow("A row without a control")},
            420, 6));
    add("settingssection",
        column({new OMSettingsSection("Capture", "How new pictures open.",
                   {new OMSettingRow(
                        "Open the editor", {}, OMSettingRow::toggle(true, "Open the editor")),
                       new OMSettingRow("Keep the pointer", "Shows the pointer in pictures.",
                           OMSettingRow::toggle(false, "Keep the pointer")),
                       new OMSettingRow("Copy to the clipboard", {},
                           new OMButton(
                               "Choose", OMButton::Kind::secondary, OMButton::Size::small))})},
            460));
    auto* toolbar = new OMToolbar(
        {new OMButton("Back", OMButton::Kind::quiet, OMButton::Size::small, "chevron.left")},
        {new OMIconButton("square.and.arrow.up", "Share", 28),
            new OMButton("Send", OMButton::Kind::primary, OMButton::Size::small)});
    // Given a size by hand, wider than its three buttons need, so the gap between the leading and
    // the trailing group can be seen.
    toolbar->resize(520, 46);
    add("toolbar", toolbar);
    auto* sheetField = new OMField("Name", "Holiday pictures");
    auto* sheet = new OMSheet("Rename the set",
        "The new name shows in the library and in the file names.", sheetField, "Rename",
        OMSheet::defaultCancel(), false, {new OMButton("Help", OMButton::Kind::quiet)});
    // The sheet gets its natural size from its texts, field and buttons, where the toolbar above
    // has a fixed one.
    sheet->adjustSize();
    add("sheet", sheet);
    // Passes nullptr for the field and true for the last flag, so this picture shows a sheet of
    // text and buttons alone.
    auto* danger = new OMSheet("Delete 3 pictures?", "They go to the trash.", nullptr, "Delete",
        OMSheet::defaultCancel(), true);
    danger->adjustSize();
    add("sheet-destructive", danger);
}

// Builds the samples in the order in which they are rendered. Those passed to add() end up under
// the parent, while the toast cards and the popover are put into the list directly because they
// must keep another parent or none.
std::vector<Sample> makeSamples(QWidget* parent)
{
    std::vector<Sample> out;
    auto add = [&](const QString& name, QWidget* view) {
        view->setParent(parent);
        out.push_back({name, view});
    };

    auto* segmented = new OMSegmented({"Small", "Medium", "Large"},
        std::vector<std::optional<QString>> {"square.grid.3x3", std::nullopt, "square.grid.2x2"},
        1);
    segmented->resize(300, 30);
    add("segmented", segmented);

    // The numbers are written as 96.0 and 0.0 because all the tuples in the list must have the
    // same type. Progress is set on each orb, though 0.5 for orb-progress is the one value that
    // differs from 0.
    for (auto [name, mode, size, progress] :
        {std::tuple {"orb-assemble", OMOrbLoader::Mode::assemble, 96.0, 0.0},
            std::tuple {"orb-progress", OMOrbLoader::Mode::progress, 96.0, 0.5},
            std::tuple {"orb-spin-large", OMOrbLoader::Mode::spin, 240.0, 0.0},
            std::tuple {"orb-spin-small", OMOrbLoader::Mode::spin, 22.0, 0.0}}) {
        auto* orb = new OMOrbLoader(size, mode);
        orb->setProgress(progress);
        add(name, orb);
    }

    auto* voice = new OMVoiceBar(28, QStringLiteral("Done"));
    voice->resize(420, 40);
    // The bar holds 28 levels, so 28 pushes replace all the starting ones. The sine keeps the
    // values between 0.05 and 0.95, inside the range that push() leaves unchanged.
    for (int i = 0; i < 28; ++i)
        voice->push(0.5 + 0.45 * std::sin(i * 0.7));
    add("voicebar", voice);

    auto* empty = new OMEmptyState("photo.on.rectangle", "No captures yet",
        "Pictures you take show up here, newest first.", new OMButton("Take a picture"));
    empty->resize(360, 240);
    add("emptystate", empty);

    // One ring without a score and one for each colour band: 25 is below 40, 55 lies between 40
    // and 69, and 90 is at least 70. The file names end in none, 25, 55 and 90.
    for (auto score : {std::optional<int>(), std::optional<int>(25), std::optional<int>(55),
             std::optional<int>(90)}) {
        auto* ring = new OMScoreRing;
        ring->resize(96, 96);
        ring->setScore(score);
        add(QStringLiteral("scorering-%1").arg(score ? QString::number(*score) : "none"), ring);
    }

    auto* dots = new OMDots;
    dots->resize(40, 8);
    add("dots", dots);

    auto* header = new OMAppHeader("Ombrel Capture");
    header->resize(200, 28);
    add("appheader", header);

    auto* label = new OMLabel("A wrapping label of the kit that takes two lines at most, even "
                              "when its text goes on and on and on.",
        OMType::body(), OM::text2(), 2, 240);
    label->resize(240, 40);
    add("label", label);

    // Toast cards are made in hosts of their own and shown by themselves.
    for (auto [name, text, symbol, tone] :
        {std::tuple {"toastcard", "Copied 3 pictures", "checkmark.circle.fill", &OM::ok()},
            std::tuple {"toastcard-warn", "Could not save the picture",
                "exclamationmark.triangle.fill", &OM::warn()}}) {
        // Each toast has its own host, so asking for the card of a host gives the right one of the
        // two. The host belongs to the stage, and the card goes into the list without add(), which
        // would pull it out of its host.
        auto* host = new Ground;
        host->setParent(parent);
        host->resize(420, 96);
        OMToast::show(text, symbol, *tone, host, 60);
        out.push_back({name, OMToast::card(host)});
    }

    auto* popover = new OMPopoverPanel(QSize(280, 120));
    auto* inside = new QVBoxLayout(popover->surface());
    inside->setContentsMargins(16, 16, 16, 16);
    inside->addWidget(new OMAppHeader("Ombrel Capture"));
    inside->addWidget(new OMLabel("A popover panel's glass surface.", OMType::body(), OM::text2()));
    // Leaves the panel as a window of its own. The missing parent is also what tells the test to
    // keep it hidden and to delete it at the end.
    popover->setParent(nullptr);
    out.push_back({"popoverpanel", popover});
    addNewerSamples(parent, out);
    return out;
}

// The view alone on a clear ground.
QImage grabOn(QWidget* view, bool dark)
{
    // The appearance is set before anything is polished or painted, so the colours are resolved
    // for the requested look. It stays on the view afterwards, and each grab therefore sets it
    // anew.
    OM::forceAppearance(view, dark);
    // Polishing and layout normally happen when a widget is first shown. Views that were never on
    // screen need both done by hand, or they could be rendered with unfinished styles and unplaced
    // children.
    view->ensurePolished();
    if (auto* layout = view->layout())
        layout->activate();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Leaves out DrawWindowBackground, so places the view does not paint stay transparent and
    // onGround() can put its own colour behind them.
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The same on the window background of its appearance, with a margin, for a person to see.
QImage onGround(const QImage& view, bool dark)
{
    // The extra 24 px are 12 on each side, which is why the view is drawn at 12, 12. No widget is
    // involved here, so the colour is resolved from the flag.
    QImage image(view.size() + QSize(24, 24), QImage::Format_ARGB32_Premultiplied);
    image.fill(OM::background().resolved(dark));
    QPainter p(&image);
    p.drawImage(12, 12, view);
    return image;
}

} // namespace

TEST(OMWidgetGallery, RendersEveryViewInLightAndDark)
{
    OMTestClock clock;
    OMMotion::setClock(&clock);
    // Still motion shows each orb fully formed and every card in place.
    Appearance::shared().overrideReduceMotion(true);
    {
        // This block ends before the overrides are lifted below, so the stage and its samples
        // never run on a clock that has been taken away.
        Ground stage;
        stage.resize(900, 700);
        std::vector<Sample> samples = makeSamples(&stage);
        const QString dir = test::outputDir("kit");
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const Sample& sample : samples) {
            // The stage itself is not shown, so show() on a child just lifts its hidden state and
            // opens no window. The popover has no parent and would appear on the desktop, so it is
            // hidden and still rendered.
            if (sample.view->parentWidget())
                sample.view->show();
            else
                sample.view->hide();
            const QImage light = grabOn(sample.view, false);
            const QImage dark = grabOn(sample.view, true);
            // An image with no width or height is null, so this also catches a sample that never
            // got a size.
            ASSERT_FALSE(light.isNull()) << sample.name.toStdString();
            EXPECT_TRUE(onGround(light, false).save(dir + "/" + sample.name + "-light.png"));
            EXPECT_TRUE(onGround(dark, true).save(dir + "/" + sample.name + "-dark.png"));
            // Every view paints from the tokens of the appearance it is shown in.
            EXPECT_NE(light, dark) << sample.name.toStdString();
        }
        // The stage deletes its own children when the block ends. Views without a parent have no
        // such owner and are deleted here, after their last use.
        for (const Sample& sample : samples)
            if (!sample.view->parentWidget())
                delete sample.view;

        // The kit's settings window, whole.
        QTemporaryDir home;
        // Points the stored settings at the temporary folder before the window is built. The
        // window sits in a block of its own, so it is destroyed before the settings are switched
        // back and the folder is removed.
        Defaults::resetForTesting(home.path());
        {
            std::vector<OMSettingsPage> pages;
            // A page carries a function that makes its widgets, not the widgets themselves. This
            // page has real content because it is the first in the list, and the two after it
            // return empty lists.
            pages.push_back({"general", "General", "gearshape",
                QString("How Ombrel Capture starts and where it keeps pictures."), [] {
                    return std::vector<QWidget*> {
                        new OMSettingsSection("Start", {},
                            {new OMSettingRow("Open at login", "Starts with your desktop.",
                                 OMSettingRow::toggle(true, "Open at login")),
                                new OMSettingRow("Show in the tray", {},
                                    OMSettingRow::toggle(false, "Show in the tray"))}),
                        new OMSettingsSection("Library", "Where pictures go.",
                            {new OMSettingRow("Folder", "Pictures/Ombrel Capture",
                                new OMButton(
                                    "Choose", OMButton::Kind::secondary, OMButton::Size::small))})};
                }});
            pages.push_back({"capture", "Capture", "camera", std::nullopt,
                [] { return std::vector<QWidget*> {}; }});
            pages.push_back({"account", "Account", "person.crop.circle", std::nullopt,
                [] { return std::vector<QWidget*> {}; }});
            OMSettingsWindow window("Ombrel Capture", std::nullopt, pages);
            window.resize(OMSettingsWindow::size);
            // The qualified call runs QWidget's show() directly and passes by any show() that the
            // window class declares itself.
            window.QWidget::show();
            // Sets by hand the flag that Qt's underMouse() reads, so the item can appear hovered
            // without a real pointer over it.
            window.item("capture")->setAttribute(Qt::WA_UnderMouse);
            const QImage light = grabOn(&window, false);
            const QImage dark = grabOn(&window, true);
            // The window is saved as it was grabbed, without the margin and ground that the single
            // views get.
            EXPECT_TRUE(light.save(dir + "/settingswindow-light.png"));
            EXPECT_TRUE(dark.save(dir + "/settingswindow-dark.png"));
            EXPECT_NE(light, dark);
        }
        Defaults::resetForTesting();
    }
    Appearance::shared().overrideReduceMotion(std::nullopt);
    OMMotion::setClock(nullptr);
}
