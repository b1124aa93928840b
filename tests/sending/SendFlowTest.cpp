/*
 * Checks the weekly picture-flow chart, the card around it and the company logos, mostly by
 * comparing geometry and text functions with numbers worked out by hand. Where a widget is
 * involved, the test fills it, renders it into an off-screen image or feeds it pointer positions,
 * then reads back texts, pixels or recorded callbacks. One test goes through the shared defaults
 * store, because a card built without numbers takes them from the send log kept there.
 */
#include "sending/SendFlow.h"
#include "kit/OMMotion.h"
#include "platform/Defaults.h"
#include "sending/CompanyLogo.h"
#include "sending/SendLog.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

using ombrel::CompanyLogo;
using ombrel::SendFlowCard;
using ombrel::SendFlowView;
using Part = SendFlowView::Part;

namespace {

// The default height matches the 600 by 230 views below, so a band computed here can aim a pointer
// at, or pick a pixel from, a rendered view. `i` must be below the number of parts, since the
// index is not checked.
SendFlowView::Band band(const std::vector<Part>& parts, size_t i, qreal height = 230)
{
    return SendFlowView::layout(parts, QSizeF(600, height))[i];
}

} // namespace

TEST(SendFlowTest, BandsAreAsThickAsTheirShare)
{
    // One place with 3 pictures: one band 206 thick at both ends, y 12 to 218.
    const SendFlowView::Band one = band({{"Claude", 3}}, 0);
    EXPECT_DOUBLE_EQ(one.a, 12);
    EXPECT_DOUBLE_EQ(one.b, 12);
    EXPECT_DOUBLE_EQ(one.thickness, 206);
    EXPECT_DOUBLE_EQ(one.x0, 104);
    EXPECT_DOUBLE_EQ(one.x1, 600 - 156);
    EXPECT_EQ(SendFlowView::valueText(3, 3), "3 \u00B7 100%");

    // Five places: U = 174; the left ends fill 12 to 186, the right ends spread to 218.
    const std::vector<Part> five
        = {{"Claude", 2}, {"ChatGPT", 1}, {"WhatsApp", 3}, {"Slack", 1}, {"Other", 3}};
    const auto bands = SendFlowView::layout(five, QSizeF(600, 230));
    // U is the 206 px of height less four gaps of 8. Ten pictures share it, so each is worth 17.4
    // px and Claude's two take 34.8.
    EXPECT_DOUBLE_EQ(bands[0].thickness, 2 * 17.4);
    // The left ends touch, so they stop at 12 + 174 = 186. The right ends have the four gaps
    // between them, which adds 32 and gives 218.
    EXPECT_DOUBLE_EQ(bands[4].a + bands[4].thickness, 186);
    EXPECT_DOUBLE_EQ(bands[4].b + bands[4].thickness, 218);
    EXPECT_DOUBLE_EQ(bands[1].b, bands[0].b + bands[0].thickness + 8);
}

TEST(SendFlowTest, TextsTellCountsAndRoundedShares)
{
    SendFlowView view;
    view.resize(600, 230);
    view.setParts({{"Claude", 1}, {"Slack", 1}, {"Other", 1}});
    EXPECT_EQ(view.spoken(), "3 pictures sent this week: Claude 1, Slack 1, Other 1");
    EXPECT_EQ(view.accessibleName(), view.spoken());
    EXPECT_EQ(SendFlowView::valueText(1, 3), "1 \u00B7 33%");
    EXPECT_EQ(SendFlowView::percent(1, 8), 13); // 12.5 rounds away from zero
    // A total of zero must give 0 instead of dividing by it.
    EXPECT_EQ(SendFlowView::percent(0, 0), 0);
    EXPECT_EQ(view.tipText(), "3 pictures sent this week");

    // Pointing at the second band: the tooltip keeps the plural, the caption does not.
    std::vector<std::optional<Part>> hovers;
    view.onHover = [&](const std::optional<Part>& p) { hovers.push_back(p); };
    QImage canvas(600, 230, QImage::Format_ARGB32_Premultiplied);
    view.render(&canvas);
    // Three equal parts get (206 - 16) / 3 = 63.33 px each, so the second band's right end spans
    // about y 83.3 to 146.7. Half its thickness down and 2 px before x1 is well inside it.
    const SendFlowView::Band second = band({{"Claude", 1}, {"Slack", 1}, {"Other", 1}}, 1);
    view.pointerAt(QPointF(second.x1 - 2, second.b + second.thickness / 2));
    EXPECT_EQ(view.hovered(), 1);
    EXPECT_EQ(view.toolTip(), "Slack: 1 pictures, 33%");
    EXPECT_EQ(
        SendFlowCard::captionFor(Part {"Slack", 1}, 3), "Slack: 1 picture, 33% of this week's.");
    view.pointerAt(QPointF(second.x1 - 2, second.b + second.thickness / 2 + 1));
    EXPECT_EQ(hovers.size(), 1u); // only changes are told
    view.pointerLeft();
    // Fatal on purpose: the next line indexes hovers[1].
    ASSERT_EQ(hovers.size(), 2u);
    EXPECT_FALSE(hovers[1].has_value());
    EXPECT_EQ(SendFlowCard::captionFor(std::nullopt, 3),
        "Where they went. Point at a band to see its numbers.");
}

TEST(SendFlowTest, BandsGrowInTurnAndAThinBandKeepsItsEndBar)
{
    EXPECT_DOUBLE_EQ(SendFlowView::growth(0, 0), 0);
    EXPECT_DOUBLE_EQ(SendFlowView::growth(1, 4), 1);
    EXPECT_DOUBLE_EQ(SendFlowView::growth(0.075, 1), 0); // band 1 starts at 0.105 s of 1.4 s
    EXPECT_GT(SendFlowView::growth(0.1, 1), 0);
    // Halfway is 0.7 s of the 1.4 s, which puts band 0 at 0.8 of its own run. Easing that with a
    // cubic gives 1 - 0.2^3 = 0.992.
    EXPECT_DOUBLE_EQ(SendFlowView::growth(0.5, 0), 1 - std::pow(1 - 0.8, 3));

    // 1 picture in a week of 1000: thinner than 2 px, yet its end bar shows.
    SendFlowView view;
    view.resize(600, 230);
    view.setParts({{"Claude", 999}, {"Slack", 1}});
    QImage canvas(600, 230, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    view.render(&canvas);
    const SendFlowView::Band thin = band({{"Claude", 999}, {"Slack", 1}}, 1);
    // One gap leaves 198 px for 1000 pictures, so this band is 0.198 px thick.
    EXPECT_LT(thin.thickness, 2);
    // The band's right end starts at 12 + 197.8 + 8 = 217.8, so this reads pixel (449, 218), just
    // past x1 where the end bar is drawn. The canvas was filled white, so a different colour there
    // means the bar was painted.
    EXPECT_NE(canvas.pixelColor(int(thin.x1) + 5, int(thin.b) + 1), QColor(Qt::white));
}

TEST(SendFlowTest, AnEmptyWeekHidesTheChartAndSaysSo)
{
    // A list that is given but empty means a week without pictures. It differs from passing no
    // list, which makes the card read the log as in the next test.
    SendFlowCard card(std::vector<std::pair<QString, qint64>> {});
    EXPECT_EQ(card.number()->text(), "0");
    EXPECT_EQ(card.caption()->text(),
        "Nothing sent this week yet. Pictures you send to a chat show up here, by where they "
        "went.");
    EXPECT_TRUE(card.flow()->isHidden());
    EXPECT_EQ(card.flow()->accessibleName(), "No pictures sent this week yet");
}

TEST(SendFlowTest, ACardWithoutNumbersReadsTheLogAndCountsUpOnce)
{
    // The log lives in the shared defaults, so entries left by other tests would add to the 5
    // expected below.
    ombrel::Defaults::standard().set(QString::fromLatin1(ombrel::SendLog::key), QVariant());
    ombrel::ChatSender::App slack;
    slack.identifier = "com.tinyspeck.slackmacgap";
    ombrel::SendLog::record(2, slack);
    ombrel::SendLog::record(3, slack);
    SendFlowCard card;
    // Two sends to one place come back as a single part, 2 + 3 = 5.
    EXPECT_EQ(card.flow()->parts(), (std::vector<Part> {{"Slack", 5}}));
    EXPECT_EQ(card.number()->toolTip(), "5 pictures sent this week");
    card.show();
    EXPECT_TRUE(card.played());
    // With motion on, the label may still be counting up here, so its text is compared only when
    // motion is off. The tooltip above carries the final number either way.
    if (ombrel::OMMotion::isStill()) {
        EXPECT_EQ(card.number()->text(), "5");
    }
    // The checks above are non-fatal, so this cleanup is reached even after one of them fails.
    ombrel::Defaults::standard().set(QString::fromLatin1(ombrel::SendLog::key), QVariant());
}

TEST(CompanyLogoTest, NamesFindTheirOwnRowAndLookupsAreCached)
{
    // These two names share their first letters, so a match on a loose prefix would give both the
    // same picture.
    const QImage messenger = CompanyLogo::icon("Messenger");
    const QImage messages = CompanyLogo::icon("Messages");
    EXPECT_FALSE(messenger.isNull());
    EXPECT_FALSE(messages.isNull());
    EXPECT_NE(messenger, messages);
    // The words in brackets must not stop a name from finding its row. Cloud folders get names of
    // this form too, such as "Google Drive (Work)".
    EXPECT_EQ(CompanyLogo::icon("Teams (work or school)"),
        CompanyLogo::iconForBundleID("com.microsoft.teams2"));
    EXPECT_EQ(CompanyLogo::icon("Google Drive (Work)"),
        CompanyLogo::iconForBundleID("com.google.drivefs"));
    EXPECT_TRUE(CompanyLogo::icon("Notepad").isNull());

    // The drive identifier was already looked up above and costs nothing now. The unknown one
    // costs a single lookup for its two calls, hence + 1.
    const int before = CompanyLogo::lookups();
    CompanyLogo::iconForBundleID("org.example.unknown");
    CompanyLogo::iconForBundleID("org.example.unknown");
    CompanyLogo::iconForBundleID("com.google.drivefs");
    EXPECT_EQ(CompanyLogo::lookups(), before + 1); // a miss is remembered too
}

TEST(CompanyLogoTest, TilesFallBackToTheLetterThenTheSymbol)
{
    EXPECT_DOUBLE_EQ(CompanyLogo::cornerRadius(20), 5.2);
    EXPECT_DOUBLE_EQ(CompanyLogo::imageInset(20), 0.8);

    // Takes ownership of the view and deletes it after painting. The transparent fill matters
    // because a new QImage has undefined pixels, which would make the comparisons below random.
    const auto render = [](QWidget* view) {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view->render(&image);
        delete view;
        return image;
    };
    const QImage letter = render(CompanyLogo::view({}, "slack", 40));
    const QImage symbol = render(CompanyLogo::view({}, "", 40));
    const QImage upper = render(CompanyLogo::view({}, "S", 40));
    EXPECT_EQ(letter, upper); // the letter is upper-cased
    EXPECT_NE(letter, symbol);
    // Without a size argument the tile is 20 px square.
    QWidget* view = CompanyLogo::view({}, "Slack");
    EXPECT_EQ(view->size(), QSize(20, 20));
    EXPECT_EQ(view->toolTip(), "Slack");
    EXPECT_EQ(view->accessibleName(), "Slack");
    delete view;

    // The icon form draws the mark inside the tile.
    const QIcon icon = CompanyLogo::tile(CompanyLogo::icon("Slack"), 18, "app");
    const QImage drawn = icon.pixmap(QSize(36, 36)).toImage();
    const QColor middle = drawn.pixelColor(18, 8);
    EXPECT_NE(middle.alpha(), 0);
}
