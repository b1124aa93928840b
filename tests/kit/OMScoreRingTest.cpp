/*
 * Checks the score ring's colours, measures, texts and painting, and the placing of the three
 * dots. The static helpers are tested with plain numbers first, then a real ring is given scores
 * and read back through its accessible name and its pixels. A ring without a score is a state of
 * its own, distinct from a score of 0.
 */
#include "kit/OMScoreRing.h"

#include "kit/OMLanguage.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace ombrel;

TEST(OMScoreRing, ColourBands)
{
    // The bands change at 40 and at 70, and scores outside 0 to 100 fall into the nearest band.
    // Addresses are compared, so color() must return a reference to the shared token and not to a
    // copy.
    const std::pair<int, const OMColor*> cases[] = {
        {-5, &OM::danger()},
        {0, &OM::danger()},
        {39, &OM::danger()},
        {40, &OM::warn()},
        {69, &OM::warn()},
        {70, &OM::ok()},
        {100, &OM::ok()},
        {150, &OM::ok()},
    };
    for (const auto& [score, colour] : cases)
        EXPECT_EQ(&OMScoreRing::color(score), colour) << score;
}

TEST(OMScoreRing, GeometryComesFromTheShorterSide)
{
    struct Case {
        QSizeF size;
        double lineWidth, radius, font;
    };
    // For a shorter side s, the line is 0.08 s, the radius (s - line) / 2 and the font 0.3 s. A
    // side of 60 gives 4.8, (60 - 4.8) / 2 = 27.6 and 18.
    for (const Case& c : {Case {{200, 100}, 8, 46, 30}, Case {{100, 60}, 4.8, 27.6, 18},
             Case {{96, 96}, 7.68, 44.16, 28.8}}) {
        const auto g = OMScoreRing::geometry(c.size);
        EXPECT_NEAR(g.lineWidth, c.lineWidth, 1e-9);
        EXPECT_NEAR(g.radius, c.radius, 1e-9);
        EXPECT_NEAR(g.fontSize, c.font, 1e-9);
    }
}

TEST(OMScoreRing, SweepClampsButTheNumberDoesNot)
{
    EXPECT_EQ(OMScoreRing::sweepDegrees(-5), 0);
    EXPECT_EQ(OMScoreRing::sweepDegrees(50), 180);
    EXPECT_EQ(OMScoreRing::sweepDegrees(150), 360);
    // The digits depend on the language as well as the locale, so both are fixed before the texts
    // are compared.
    OMLanguage::setIsArabic(false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(OMScoreRing::text(-5), QStringLiteral("-5"));
    EXPECT_EQ(OMScoreRing::text(150), QStringLiteral("150"));
    OMLanguage::setIsArabic(true);
    EXPECT_EQ(OMScoreRing::text(42), QString::fromUtf8("٤٢"));
    OMLanguage::setIsArabic(false);
}

TEST(OMScoreRing, AccessibleLabelFollowsTheScore)
{
    OMScoreRing ring;
    EXPECT_EQ(ring.sizeHint(), QSize(96, 96));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&ring);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    EXPECT_EQ(ring.accessibleName(), QStringLiteral("No score yet"));
    ring.setScore(72);
    EXPECT_EQ(ring.accessibleName(), QStringLiteral("Score 72 out of 100"));
    // Clearing the score must bring back the first name, or a screen reader would go on announcing
    // the old 72.
    ring.setScore(std::nullopt);
    EXPECT_EQ(ring.accessibleName(), QStringLiteral("No score yet"));
}

TEST(OMScoreRing, ArcIsDrawnInTheBandColourOnlyWithAScore)
{
    OMScoreRing ring;
    ring.resize(100, 100);
    // Captures the ring by reference, so each call paints the score set just before it.
    // DrawChildren without the window background leaves unpainted pixels transparent.
    auto renderTop = [&] {
        QImage image(ring.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        ring.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Just right of the top of the ring, where the arc starts.
        return image.pixelColor(54, 4);
    };
    const QColor track = renderTop();
    ring.setScore(20);
    const QColor danger = renderTop();
    ring.setScore(90);
    const QColor ok = renderTop();
    const QColor wantDanger = OM::danger().resolve(&ring);
    const QColor wantOk = OM::ok().resolve(&ring);
    EXPECT_NE(track, danger);
    // At 100 px the line is 8 px thick, so y = 4 is its middle. Scores of 20 and 90 sweep 72 and
    // 324 degrees, and both cover the sampled pixel. The tolerance of 8 leaves room for blending
    // at the edges.
    EXPECT_NEAR(danger.red(), wantDanger.red(), 8);
    EXPECT_NEAR(danger.green(), wantDanger.green(), 8);
    EXPECT_NEAR(ok.green(), wantOk.green(), 8);
    EXPECT_NEAR(ok.red(), wantOk.red(), 8);
}

TEST(OMDots, ThreeDotsAtQuarterPoints)
{
    // Each dot is as wide as the box is high, and the centres are at 1/4, 2/4 and 3/4 of the
    // width: 10, 20 and 30 for 40.
    const auto dots = OMDots::dots(QSizeF(40, 8));
    const double centres[] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dots[size_t(i)].size(), QSizeF(8, 8));
        EXPECT_EQ(dots[size_t(i)].center().x(), centres[i]);
        EXPECT_EQ(dots[size_t(i)].bottom(), 8);
    }
}
