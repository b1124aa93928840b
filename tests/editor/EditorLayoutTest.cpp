#include "EditorFixture.h"

#include "editor/DockedLayout.h"
#include "editor/EditorChrome.h"
#include "editor/EditorRows.h"
#include "editor/EditorSizes.h"
#include "editor/EditorWindowController.h"
#include "editor/views/InspectorPanel.h"
#include "editor/views/PriorityRow.h"
#include "editor/views/SizeControl.h"
#include "editor/views/ToolGroup.h"
#include "editor/views/WindowLights.h"
#include "kit/ActionButton.h"
#include "kit/OMButton.h"
#include "library/RecentPanel.h"
#include "platform/Defaults.h"
#include "platform/ScreenSpace.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace editorlayouttest_detail {

// --- the size rule

TEST(EditorSizes, TheSizeRuleFitsThePictureBesideTheInspector)
{
    struct Case {
        const char* name;
        double freeHeight, aspect, chrome, width;
        QSizeF want;
    } cases[] = {
        // needed(900) = 568 x 0.25 + 200 = 342: never below 460
        {"a wide picture", 900, 0.25, 200, 900, {900, 460}},
        // needed(900) = 568 x 0.75 + 78 = 504
        {"a usual screen", 1000, 0.75, 78, 900, {900, 504}},
        // needed(1500) = 1088 x 1.5 + 78 = 1710 > 676; narrowed by tens until
        // (w - 300 - 32) x 1.5 + 78 <= 676, at w = 730
        {"a tall picture on a short screen", 700, 1.5, 78, 1500, {730, 676}},
        // never narrower than 660, however tall the picture
        {"a very tall picture", 500, 5, 78, 1200, {660, 476}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorSizes sizes(QRectF(0, 0, 1920, c.freeHeight), c.aspect, c.chrome);
        EXPECT_EQ(sizes.miniSize(c.width), c.want);
    }
    for (const auto& [window, panel] :
        std::vector<std::pair<double, double>> {{660, 300}, {1100, 330}, {1500, 380}, {4000, 380}})
        EXPECT_EQ(EditorSizes::panelWidth(window), panel) << window;
}

// Without a remembered size the docked editor shows the picture at its own size, beside the
// inspector, as far as the free area allows; never below the least size.
TEST(EditorSizes, TheFirstSizeShowsThePictureAtItsOwnSize)
{
    struct Case {
        const char* name;
        QSizeF picture;
        QSizeF free;
        bool ownSize; // the whole picture fits at its own size
    } cases[] = {
        {"a terminal's window", {730, 460}, {1920, 1040}, true},
        {"a window as wide as the inspector allows at 300", {668, 400}, {1920, 1040}, true},
        {"a wide browser window", {1400, 700}, {1920, 1040}, true},
        {"a small dialog", {300, 200}, {1920, 1040}, false},
        {"a whole screen on a smaller one", {1920, 1080}, {1366, 740}, false},
        {"a tall window on a short screen", {800, 1400}, {1920, 1040}, false},
    };
    const double chrome = 32 + 46;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorSizes sizes(
            QRectF(QPointF(0, 0), c.free), c.picture.height() / c.picture.width(), chrome);
        const QSizeF size = sizes.ownSize(c.picture.width());
        EXPECT_GE(size.width(), 660);
        EXPECT_GE(size.height(), 460);
        EXPECT_LE(size.width(), std::max(660.0, c.free.width() - 24));
        EXPECT_LE(size.height(), std::max(460.0, c.free.height() - 24));
        const double pictureArea = size.width() - EditorSizes::panelWidth(size.width()) - 32;
        if (c.ownSize) {
            EXPECT_NEAR(pictureArea, c.picture.width(), 1);
            EXPECT_NEAR(size.height(), std::max(460.0, c.picture.height() + chrome), 1);
        } else {
            // Fitted: the picture area is as large as the screen lets it be, or the least size.
            EXPECT_TRUE(size.width() == 660 || size.height() == c.free.height() - 24
                || size.width() >= c.free.width() - 24 - 10)
                << size.width() << "x" << size.height();
        }
    }
}

TEST(EditorSizes, TheSegmentShownFollowsTheWindowsWidth)
{
    // Large and Extra large both shrink to the same width on this short screen.
    const EditorSizes sizes(QRectF(0, 0, 1920, 700), 1.5, 78);
    ASSERT_EQ(sizes.miniSize(1200).width(), sizes.miniSize(1500).width());
    EXPECT_EQ(sizes.matchingSegment(sizes.miniSize(1200).width()), 1)
        << "Medium shrinks to it too, and the first match wins";
    const EditorSizes roomy(QRectF(0, 0, 1920, 1400), 0.6, 78);
    EXPECT_EQ(roomy.matchingSegment(900), 1);
    EXPECT_EQ(roomy.matchingSegment(901.5), 1);
    EXPECT_EQ(roomy.matchingSegment(1201), 2);
    EXPECT_EQ(roomy.matchingSegment(1000), -1);
    EXPECT_EQ(roomy.matchingSegment(1896), EditorSizes::fullScreen);
    // The full-screen width wins even where it equals a preset.
    const EditorSizes narrow(QRectF(0, 0, 1524, 1400), 0.6, 78);
    EXPECT_EQ(narrow.matchingSegment(1500), EditorSizes::fullScreen);
}

TEST(EditorSizes, ChoosingASizeKeepsTheTopEdgeAndTheNearSideInsideTheFreeArea)
{
    const QRectF area(0, 40, 1920, 1000); // screen space, y up
    const EditorSizes sizes(area, 0.5, 78);
    struct Case {
        const char* name;
        int segment;
        QRectF window;
        QRectF want;
    } cases[] = {
        // right of the middle: the right edge stays (x = 1800 - 660), the top edge too
        {"grows leftwards", 0, QRectF(1200, 300, 600, 500), QRectF(1140, 340, 660, 460)},
        // 900 x 460 (it needs 362), its left and top edges kept
        {"left of the middle", 1, QRectF(100, 300, 600, 500), QRectF(100, 340, 900, 460)},
        // 1500 x 622 would reach past the right and top edges: those win
        {"pushed back inside", 3, QRectF(1400, 700, 600, 430), QRectF(420, 418, 1500, 622)},
        // the free area less 12 on every side; too big to keep its edges, so at the far ones
        {"full screen", 4, QRectF(300, 300, 600, 500), QRectF(24, 40, 1896, 976)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sizes.frame(c.segment, c.window), c.want);
    }
}

TEST(EditorSizes, TheRememberedSizeRoundTripsAndGarbageFallsBackToTheLeast)
{
    Defaults::standard().clear();
    EXPECT_FALSE(EditorSizes::stored());
    EditorSizes::store(QSizeF(1200, 790));
    EXPECT_EQ(Defaults::standard().string(EditorSizes::sizeKey), "{1200, 790}");
    EXPECT_EQ(EditorSizes::stored(), QSizeF(1200, 790));
    for (const QString& garbage :
        {QString("garbage"), QString(""), QString("{nan, x}"), QString("{-5, 3}")}) {
        Defaults::standard().set(EditorSizes::sizeKey, garbage);
        EXPECT_EQ(EditorSizes::stored(), QSizeF(660, 460)) << garbage.toStdString();
    }
    Defaults::standard().set(EditorSizes::sizeKey, 42);
    EXPECT_FALSE(EditorSizes::stored()) << "only a string is a stored size";
    Defaults::standard().clear();
}

// --- rows that give way

TEST(PriorityRow, TheLowestPriorityGoesFirstAndComesBack)
{
    QWidget host;
    auto* row = new PriorityRow(&host);
    row->setSpacing(0);
    const auto box = [](int width) {
        auto* view = new QWidget();
        view->setFixedSize(width, 20);
        return view;
    };
    QWidget* stays = box(100);
    QWidget* zoom = box(100);
    QWidget* look = box(100);
    QWidget* spacer = row->addSpacer();
    row->addWidget(stays);
    row->addWidget(look, 950);
    row->addWidget(zoom, 900);
    EXPECT_EQ(row->membersFitting(300), (QList<QWidget*> {spacer, stays, look, zoom}));
    EXPECT_EQ(row->membersFitting(299), (QList<QWidget*> {spacer, stays, look}));
    EXPECT_EQ(row->membersFitting(150), (QList<QWidget*> {spacer, stays}));
    EXPECT_EQ(row->membersFitting(10), (QList<QWidget*> {spacer, stays})) << "must-stay never goes";

    host.resize(250, 20);
    host.show();
    row->setGeometry(QRect(0, 0, 250, 20));
    EXPECT_TRUE(zoom->isHidden());
    EXPECT_TRUE(PriorityRow::isDropped(zoom));
    EXPECT_FALSE(look->isHidden());
    row->setGeometry(QRect(0, 0, 400, 20));
    EXPECT_FALSE(zoom->isHidden()) << "it comes back once there is room";
    EXPECT_EQ(spacer->width(), 100) << "the spacer takes what is left";

    look->hide(); // its owner's choice: it takes no room and the row never shows it
    row->setGeometry(QRect(0, 0, 400, 20));
    EXPECT_TRUE(look->isHidden());
}

// A row shorter than its members' preferred widths: the stretching field gives up room down to
// its minimum, also when a blank stretching member beside it has none to give, and the last
// member ends where the row ends rather than past it.
TEST(PriorityRow, AShortRowEndsAtItsEdge)
{
    QWidget host;
    auto* row = new PriorityRow(&host);
    row->setSpacing(0);
    class Field : public QWidget {
    public:
        QSize sizeHint() const override { return {150, 20}; }
    };
    auto* field = new Field();
    field->setMinimumWidth(60);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field->setFixedHeight(20);
    auto* last = new QWidget();
    last->setFixedSize(100, 20);
    row->addWidget(field, PriorityRow::mustStay, 1);
    row->addWidget(last);
    row->addSpacer();
    host.resize(220, 20);
    host.show();
    // The field asks for 150 and can give up 90 of it.
    for (const int width : {250, 220, 190, 160}) {
        row->setGeometry(QRect(0, 0, width, 20));
        EXPECT_LE(last->geometry().right() + 1, width) << width;
        EXPECT_GE(field->width(), 60) << width;
    }
}

// --- the rows of both styles

class EditorLayoutTest : public EditorFixture {
protected:
    void TearDown() override
    {
        EditorFixture::TearDown();
        ScreenSpace::overrideForTesting(std::nullopt);
    }
    void open(CaptureStyle style, QImage image = picture({1600, 900}))
    {
        editor = std::make_unique<EditorWindowController>(image, QGuiApplication::primaryScreen(),
            style, QRect(1800, 400, 60, 200), std::nullopt, services());
    }
};

TEST_F(EditorLayoutTest, OnScreenSevenRowsDockedEightWithThePictureFourth)
{
    open(CaptureStyle::onScreen);
    EditorRows& rows = editor->rows();
    ASSERT_EQ(rows.rows().size(), 7);
    EXPECT_EQ(rows.rows(),
        (QList<QWidget*> {rows.headerStack(), rows.toolsStack(), rows.pageRow(),
            rows.selectionRow(), rows.notesScroll(), rows.actionRow(), rows.footerRow()}));
    EXPECT_EQ(rows.pictureHolder(), nullptr);
    EXPECT_EQ(rows.sizeControl(), nullptr);
    EXPECT_TRUE(rows.pageRow()->isHidden());
    EXPECT_TRUE(rows.selectionRow()->isHidden());
    EXPECT_NE(editor->overlay(), nullptr);
    EXPECT_EQ(editor->window()->width(), 600);
    EXPECT_EQ(rows.headerRow()->members().last(), rows.windowGroup());

    open(CaptureStyle::miniPanel);
    EditorRows& docked = editor->rows();
    ASSERT_EQ(docked.rows().size(), 8);
    EXPECT_EQ(docked.rows()[3], docked.pictureHolder());
    EXPECT_EQ(editor->pictureHolder(), docked.pictureHolder());
    EXPECT_EQ(editor->overlay(), nullptr);
    ASSERT_NE(docked.sizeControl(), nullptr);
    EXPECT_EQ(docked.sizeControl()->segments().size(), 5);
    EXPECT_EQ(docked.sizeControl()->segments()[4]->accessibleName(), "Window size: Full screen");
    EXPECT_TRUE(docked.pageRow()->isHidden());
    EXPECT_TRUE(docked.selectionRow()->isHidden());
}

TEST_F(EditorLayoutTest, SquareIconsKeepATooltipTheyHadAndOtherwiseShowTheirTitle)
{
    OMButton withTip(QStringLiteral("Share"));
    withTip.setToolTip(QStringLiteral("Share it"));
    OMButton withoutTip(QStringLiteral("Copy"));
    EditorRows::squareIcon(&withTip);
    EditorRows::squareIcon(&withoutTip);
    EXPECT_EQ(withTip.toolTip(), "Share it");
    EXPECT_EQ(withoutTip.toolTip(), "Copy");
    EXPECT_EQ(withoutTip.accessibleName(), "Copy");
    EXPECT_TRUE(withoutTip.text().isEmpty());
    EXPECT_EQ(withoutTip.width(), 32);
    // The docked layout squares them once more: they keep their names.
    EditorRows::squareIcon(&withTip, 40);
    EditorRows::squareIcon(&withoutTip, 40);
    EXPECT_EQ(withTip.accessibleName(), "Share");
    EXPECT_EQ(withoutTip.accessibleName(), "Copy");
    // A kit button with only a symbol is named by its tip.
    OMButton symbolOnly(QString(), OMButton::Kind::quiet, OMButton::Size::regular,
        QStringLiteral("square.and.arrow.up"));
    symbolOnly.setToolTip(QStringLiteral("Share it"));
    EXPECT_EQ(symbolOnly.accessibleName(), "Share it");
}

TEST_F(EditorLayoutTest, ANarrowHeaderDropsZoomBeforeLook)
{
    open(CaptureStyle::onScreen);
    EditorRows& rows = editor->rows();
    QWidget* zoom = editor->chrome().zoom.zoomGroup();
    QWidget* look = editor->chrome().look.lookGroup();
    const int all = rows.headerRow()->sizeHint().width();
    const int zoomWidth = zoom->sizeHint().width();
    QList<QWidget*> fitting = rows.headerRow()->membersFitting(all - 1);
    EXPECT_FALSE(fitting.contains(zoom));
    EXPECT_TRUE(fitting.contains(look));
    fitting = rows.headerRow()->membersFitting(all - zoomWidth - 9);
    EXPECT_FALSE(fitting.contains(look));
    for (QWidget* stays : {rows.appHeader(), static_cast<QWidget*>(rows.styleGroup()),
             static_cast<QWidget*>(rows.colourGroup()), static_cast<QWidget*>(rows.windowGroup())})
        EXPECT_TRUE(rows.headerRow()->membersFitting(200).contains(stays));
}

TEST_F(EditorLayoutTest, TheDockedToolbarGivesWayInItsOrder)
{
    open(CaptureStyle::miniPanel);
    DockedLayout* docked = editor->dockedLayout();
    ASSERT_NE(docked, nullptr);
    PriorityRow* toolbar = docked->toolbar();
    EditorRows& rows = editor->rows();
    EditorChrome& chrome = editor->chrome();
    const QList<QWidget*> order {docked->keyboardButton(), rows.sizeGroup(),
        chrome.look.lookGroup(), rows.styleGroup(), chrome.zoom.zoomGroup(), rows.colourGroup(),
        rows.findField(), chrome.actions.copyTextButton(), chrome.actions.autoBlurButton(),
        rows.appHeader()};
    // Narrowing step by step takes them away one at a time, in this order.
    QList<QWidget*> gone;
    for (int width = toolbar->sizeHint().width(); width > 0; width -= 4) {
        const QList<QWidget*> fitting = toolbar->membersFitting(width);
        for (QWidget* member : order) {
            if (!fitting.contains(member) && !gone.contains(member))
                gone.append(member);
        }
    }
    EXPECT_EQ(gone, order);
    for (QWidget* stays : {static_cast<QWidget*>(docked->lights()),
             static_cast<QWidget*>(chrome.pageCommands.undoButton()),
             static_cast<QWidget*>(chrome.pageCommands.redoButton()),
             static_cast<QWidget*>(chrome.tools.modeControl())})
        EXPECT_TRUE(toolbar->membersFitting(10).contains(stays));
    EXPECT_LE(rows.findField()->maximumWidth(), 180);
}

TEST_F(EditorLayoutTest, TheInspectorStaysBetween300And380)
{
    open(CaptureStyle::miniPanel);
    DockedLayout* docked = editor->dockedLayout();
    editor->present();
    for (int width : {660, 1000, 1266, 2400}) {
        editor->window()->resize(width, 600);
        spinEventLoop(std::chrono::milliseconds(5));
        const int inspector = docked->inspector()->width();
        EXPECT_GE(inspector, 300) << width;
        EXPECT_LE(inspector, 380) << width;
        EXPECT_EQ(editor->pictureHolder()->parentWidget()->width() + inspector, width);
    }
}

// The four size pictures are frames of 0.4, 0.6, 0.8 and 1.0 of their 16 x 14 image, centred.
TEST(SizeControl, TheSizePicturesGrowFromSmallToExtraLarge)
{
    for (int index = 0; index < 4; ++index) {
        QImage image(160, 140, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(10, 10); // ten pixels a point, so the frame's edges can be measured
        painter.setPen(QPen(Qt::black, 1.5));
        SizeControl::paintSizeIcon(painter, QRectF(0, 0, 16, 14), index);
        painter.end();
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128)
                    ink |= QRect(x, y, 1, 1);
        // The stroke is centred on the frame: 7.5 pixels of it lie outside.
        const double share = 0.4 + 0.2 * index;
        const QRectF frame = QRectF(0, 0, 160 * share, 140 * share)
                                 .translated(80 - 80 * share, 70 - 70 * share)
                                 .adjusted(-7.5, -7.5, 7.5, 7.5)
                                 .intersected(QRectF(0, 0, 160, 140));
        EXPECT_NEAR(ink.width(), frame.width(), 2) << index;
        EXPECT_NEAR(ink.height(), frame.height(), 2) << index;
        EXPECT_NEAR(QRectF(ink).center().x(), 80, 1) << index;
        EXPECT_NEAR(QRectF(ink).center().y(), 70, 1) << index;
    }
}

TEST_F(EditorLayoutTest, ADockedEditorTakesTheRememberedSizeOrFitsThePicture)
{
    open(CaptureStyle::miniPanel);
    EXPECT_EQ(editor->chromeHeight, 32 + 46);
    EXPECT_DOUBLE_EQ(editor->pictureAspect, 900.0 / 1600);
    const QRectF first = RecentPanel::dockedFrame(
        editor->sizes().ownSize(1600), editor->anchorButton, editor->workArea);
    EXPECT_EQ(editor->window()->size(), first.size().toSize());
    EXPECT_EQ(editor->rows().sizeControl()->selectedSegment(),
        editor->sizes().matchingSegment(first.width()));

    // On a roomy screen each size segment gives its fitted size and shows as chosen.
    editor->workArea = QRectF(0, 0, 2560, 1400);
    for (int segment : {0, 1, 2, 3}) {
        editor->applySize(segment);
        const QSizeF want = editor->miniSize(EditorSizes::sizeWidths[size_t(segment)]);
        EXPECT_EQ(editor->window()->size(), want.toSize()) << segment;
        EXPECT_EQ(editor->rows().sizeControl()->selectedSegment(), segment);
        EXPECT_EQ(EditorSizes::stored(), want);
    }
    editor->applySize(EditorSizes::fullScreen);
    EXPECT_EQ(editor->window()->size(), QSize(2536, 1376));
    EXPECT_EQ(editor->rows().sizeControl()->selectedSegment(), EditorSizes::fullScreen);
    // Choosing a segment on the control is what applies it.
    editor->rows().sizeControl()->segments()[2]->click();
    EXPECT_EQ(editor->window()->size(), editor->miniSize(EditorSizes::sizeWidths[2]).toSize());
    EXPECT_EQ(editor->rows().sizeControl()->selectedSegment(), 2);
    editor->applySize(EditorSizes::fullScreen);

    // A resize by the user to no preset leaves no segment; one to the free width picks 4.
    editor->window()->resize(1000, 700);
    editor->windowDidEndLiveResize();
    EXPECT_EQ(editor->rows().sizeControl()->selectedSegment(), -1);
    EXPECT_EQ(Defaults::standard().string(EditorSizes::sizeKey), "{1000, 700}");
    editor->window()->resize(int(editor->miniSize(900).width()), 700);
    editor->windowDidEndLiveResize();
    EXPECT_EQ(editor->rows().sizeControl()->selectedSegment(), 1);

    EditorSizes::store(QSizeF(700, 480));
    open(CaptureStyle::miniPanel);
    EXPECT_EQ(editor->window()->size(), QSize(700, 480)) << "remembered";
}

} // namespace editorlayouttest_detail
