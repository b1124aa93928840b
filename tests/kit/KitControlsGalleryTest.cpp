/*
 * Lays out kit controls in their various states on one sheet, then renders that sheet, a prompt
 * and a tip panel to PNG files, once in light and once in dark. buildSheet fills a grid row by
 * row, and renderOver sizes a widget, paints the background for the chosen appearance and draws
 * the widget on top. The appearance is shared by the whole process, so each pass sets it through
 * AppearanceScope before it builds or renders a widget. Little is checked by machine: that the
 * files save, that the tip holds its text, and that the two sheets match in size but not in
 * pixels.
 */
#include "KitControlsSupport.h"

#include "kit/GlassButton.h"
#include "kit/GlassChip.h"
#include "kit/GlassPrompt.h"
#include "kit/GlassRow.h"
#include "kit/GlassView.h"
#include "kit/HoverTips.h"
#include "kit/OMButton.h"
#include "kit/OMCard.h"
#include "kit/OMChip.h"
#include "kit/OMGlassView.h"
#include "kit/OMIconButton.h"
#include "kit/OMPaintedView.h"
#include "kit/OMRow.h"
#include "kit/OMTintedView.h"
#include "kit/OMType.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// The label starts without a parent. Adding it to the sheet's grid gives it one, so the sheet
// deletes it later.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(OMType::small());
    kit::setTextColor(label, OM::text3());
    return label;
}

// Every control of this share of the kit, in its states, on the window
// background.
std::unique_ptr<QWidget> buildSheet()
{
    // Widgets created below with plain new are reparented to this sheet as the grid takes them, so
    // destroying the returned pointer frees them all.
    auto sheet = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(sheet.get());
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    int row = 0;
    // Each call fills one grid row, with the caption in column 0 and the views from column 1 on,
    // then moves the shared row counter down. A row of five buttons therefore occupies columns 1
    // to 5.
    const auto add = [&](const QString& name, const QList<QWidget*>& views) {
        grid->addWidget(caption(name), row, 0);
        for (int i = 0; i < views.size(); ++i)
            grid->addWidget(views[i], row, i + 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    };

    const std::pair<OMButton::Kind, const char*> kinds[]
        = {{OMButton::Kind::primary, "Primary"}, {OMButton::Kind::secondary, "Secondary"},
            {OMButton::Kind::quiet, "Quiet"}, {OMButton::Kind::danger, "Danger"}};
    for (const auto& [kind, name] : kinds) {
        auto* rest = new OMButton(name, kind, OMButton::Size::regular, "camera");
        auto* hover = new OMButton("Hover", kind);
        // No pointer passes over a widget that is only rendered to an image, so the hover look has
        // to be switched on by hand.
        hover->setHovering(true);
        auto* disabled = new OMButton("Disabled", kind);
        disabled->setEnabled(false);
        auto* small = new OMButton("Small", kind, OMButton::Size::small);
        auto* large = new OMButton("Large", kind, OMButton::Size::large);
        add(QString("OMButton %1").arg(name), {rest, hover, disabled, small, large});
    }
    {
        auto* rest = new OMIconButton("stop.fill", "Stop");
        auto* hover = new OMIconButton("stop.fill", "Stop");
        hover->setHovering(true);
        auto* lit = new OMIconButton("mic.fill", "Microphone", 32);
        lit->setLit(true);
        auto* disabled = new OMIconButton("mic.fill", "Microphone", 32);
        disabled->setEnabled(false);
        add("OMIconButton", {rest, hover, lit, disabled});
    }
    {
        QList<QWidget*> cards;
        for (auto tone : {OMCard::Tone::panel, OMCard::Tone::raised, OMCard::Tone::sunken}) {
            auto* card = new OMCard;
            card->setTone(tone);
            // The card holds no content that could give it a size, so a fixed one makes its
            // surface visible. The glass and tinted views below get theirs for the same reason.
            card->setFixedSize(90, 56);
            cards << card;
        }
        add("OMCard panel/raised/sunken", cards);
    }
    {
        auto* glass = new OMGlassView;
        glass->setFixedSize(120, 56);
        auto* square = new OMGlassView(0, true);
        square->setFixedSize(120, 56);
        auto* raised = new GlassView(OMRadius::dialog);
        raised->setFixedSize(120, 56);
        auto* window = new GlassView(OMRadius::card);
        window->setTone(GlassView::Tone::window);
        window->setFixedSize(120, 56);
        add("OMGlassView, GlassView", {glass, square, raised, window});
    }
    {
        auto* dot = new OMTintedView(OM::ok(), 6);
        dot->setFixedSize(12, 12);
        auto* badge = new OMTintedView(OM::accentSoft(), 10, OM::line2());
        badge->setFixedSize(40, 40);
        // The outer callback describes the surface and installs a second callback that paints on
        // it. The inner one captures nothing, so it keeps no reference to the layer once the outer
        // one has returned.
        auto* painted = new OMPaintedView([](OMPaintedView::Layer& layer) {
            layer.surface.fill = OM::warn().withAlpha(0.2);
            layer.surface.radius = 8;
            layer.draw = [](QPainter& painter, const QRectF& rect) {
                painter.setPen(QPen(OM::warn().resolve(), 2));
                // The diagonal stays 8 units inside the corners: for a rect of 60 by 40 at the
                // origin it runs from (8, 8) to (52, 32).
                painter.drawLine(
                    rect.topLeft() + QPointF(8, 8), rect.bottomRight() - QPointF(8, 8));
            };
        });
        painted->setFixedSize(60, 40);
        add("OMTintedView, OMPaintedView", {dot, badge, painted});
    }
    {
        auto* main = new GlassButton("Send", true);
        auto* plain = new GlassButton("Cancel", false);
        auto* chip = new GlassChip("Edit", "pencil", "Edit", [] {});
        add("GlassButton, GlassChip", {main, plain, chip});
    }
    {
        // The null image and the callback that does nothing are enough here, because the gallery
        // draws the row and never activates it.
        auto* row1 = new GlassRow(QImage(), "Whole screen", "Built-in display", "", [] {});
        row1->setFixedWidth(240);
        auto* chipOff = new OMChip("Arrows", "arrow.up.right");
        auto* chipOn = new OMChip("Blur");
        chipOn->setOn(true);
        add("GlassRow, OMChip", {row1, chipOff, chipOn});
    }
    {
        auto* plain = new OMRow("folder", "Pictures", QString("12 files"), QString("3 MB"));
        plain->setFixedWidth(240);
        // This row leaves out the third argument that the row above fills in, so the sheet shows
        // both forms.
        auto* selected = new OMRow("doc.richtext", "Selected row", std::nullopt, QString("1,204"));
        selected->setSelected(true);
        selected->setFixedWidth(240);
        add("OMRow rest/selected", {plain, selected});
    }
    // The fullest row ends at column 5, so column 7 is empty. Giving it the stretch lets it take
    // up spare width instead of spreading the controls apart.
    grid->setColumnStretch(7, 1);
    return sheet;
}

void paintBackground(QImage& image, bool dark)
{
    QPainter painter(&image);
    painter.fillRect(image.rect(), OM::background().resolved(dark));
}

// Pass false for fit to keep the size the view already has. Fitting has to come before the image
// is created, because the image takes its dimensions from the view.
QImage renderOver(QWidget* view, bool dark, bool fit = true)
{
    if (fit)
        view->adjustSize();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    paintBackground(image, dark);
    // The flags leave out DrawWindowBackground, so the view's own window background does not cover
    // the colour painted just before, and translucent controls blend with that colour.
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// Renders every view of this share in light and dark into PNG files for a
// person to look at.
TEST(KitControlsGallery, RendersEveryControlInLightAndDark)
{
    const QString folder = outputDir("kit");
    // Indexed by the dark flag: 0 holds the light sheet and 1 the dark one.
    QImage shots[2];
    for (const bool dark : {false, true}) {
        // Declared first in the loop body, so it is destroyed last, and the sheet and prompt of
        // this pass never outlive the forced appearance.
        AppearanceScope scope(dark, true);
        const auto sheet = buildSheet();
        const QImage image = renderOver(sheet.get(), dark);
        const QString path
            = QDir(folder).filePath(QString("kit-controls-%1.png").arg(dark ? "dark" : "light"));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        shots[dark] = image;

        GlassPrompt prompt("Cancel");
        prompt.say("Send this picture to Tarnel?",
            "It goes into the chat you had open, as a picture you can still "
            "change.",
            "Send");
        prompt.offerNotNow();
        prompt.resize(prompt.layout()->totalSizeHint().expandedTo(QSize(560, 100)));
        const QImage promptShot = renderOver(&prompt, dark);
        EXPECT_TRUE(promptShot.save(
            QDir(folder).filePath(QString("glass-prompt-%1.png").arg(dark ? "dark" : "light"))));

        TipPanel* tip = HoverTips::panel();
        QLabel anchor("Camera");
        anchor.show();
        tip->say("Capture the whole screen", &anchor);
        EXPECT_EQ(tip->text(), "Capture the whole screen");
        // The panel comes from HoverTips and is not owned here. It is rendered at the size it has
        // after say, without another fit.
        const QImage tipShot = renderOver(tip, dark, false);
        EXPECT_TRUE(tipShot.save(
            QDir(folder).filePath(QString("tip-panel-%1.png").arg(dark ? "dark" : "light"))));
    }
    // Images of different sizes would count as unequal anyway. With equal sizes established, the
    // second check shows that the appearance really changed the pixels.
    EXPECT_EQ(shots[0].size(), shots[1].size());
    EXPECT_NE(shots[0], shots[1]);
}
