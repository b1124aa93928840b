/*
 * Drives toasts through a test clock, so that stays and fades of several seconds can be checked to
 * a hundredth of a second without waiting. Toast makes a new panel for each message, over a window
 * or the screen, and the panel holds a card that OMToast finds again. When the stay ends the card
 * fades, and the panel goes a little later. A new show or hideNow ends the current panel early,
 * and the hide that was pending must not touch the next one. The OMToastCard tests use cards
 * without Toast and install the clock themselves.
 */
#include "kit/Toast.h"

#include "kit/OMLanguage.h"
#include "kit/OMLayer.h"
#include "kit/OMMotion.h"
#include "kit/OMToastCard.h"
#include "platform/Appearance.h"
#include "platform/WindowPolicy.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <map>

using namespace ombrel;

namespace {

constexpr double tail = OMMotion::fadeOut + 0.1; // the panel goes this long after the stay

class ToastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OMMotion::setClock(&clock);
        // Fixed to false so that the fades run whatever the desktop's own setting is.
        Appearance::shared().overrideReduceMotion(false);
    }
    void TearDown() override
    {
        // The order matters: a toast left by a test is taken down while the test clock is still
        // installed, and the clock is uninstalled last, before the fixture that owns it is
        // destroyed.
        Toast::hideNow();
        OMLanguage::setIsArabic(false);
        Appearance::shared().overrideReduceMotion(std::nullopt);
        OMMotion::setClock(nullptr);
    }
    // A QPointer turns null when its widget is deleted, so a panel that was hidden and one that
    // was destroyed both count as gone.
    bool isShowing(const QPointer<QWidget>& panel) const { return panel && panel->isVisible(); }

    OMTestClock clock;
};

QString textOf(QWidget* card)
{
    const auto labels = card->findChildren<QLabel*>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

} // namespace

TEST_F(ToastTest, StayGrowsWithTheText)
{
    struct Case {
        int characters;
        bool longer;
        double seconds;
    };
    // The stay is characters / 18 seconds but at least 1.8, and longer multiplies the result by
    // 1.6 after that limit is applied. So 32 characters give 1.78, raised to 1.8, and 1.8 x 1.6 =
    // 2.88, while 33 characters give 1.83 and are the first to pass the limit.
    const Case cases[] = {
        {0, false, 1.8},
        {32, false, 1.8},
        {32, true, 2.88},
        {33, false, 33 / 18.0},
        {90, false, 5.0},
        {90, true, 8.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Toast::seconds(QString(c.characters, u'x'), c.longer), c.seconds, 1e-9)
            << c.characters << (c.longer ? " longer" : "");
    // Characters are what a person sees: an emoji with a modifier counts once.
    EXPECT_EQ(Toast::seconds(QString(36, u'x'), false),
        Toast::seconds(QString(35, u'x') + QString::fromUtf8("👍🏽"), false));
}

TEST_F(ToastTest, ToneFollowsTheSymbolName)
{
    // Addresses are compared, so the tone has to be the shared token itself and not a colour that
    // looks the same.
    EXPECT_EQ(&Toast::tone("exclamationmark.triangle.fill"), &OM::warn());
    EXPECT_EQ(&Toast::tone("exclamationmark.circle"), &OM::warn());
    EXPECT_EQ(&Toast::tone("checkmark.circle.fill"), &OM::ok());
    EXPECT_EQ(&Toast::tone("Exclamation"), &OM::ok()); // case matters
}

TEST_F(ToastTest, PanelFrameOverAWindowOrTheScreen)
{
    struct Case {
        QRect area;
        bool window;
        QRect frame;
    };
    // The width is that of the area, kept between 420 and 1100, and the height is 96. For the
    // first case the middle is 100 + 150 = 250, so left is 250 - 210 = 40, and top is 500 - 50 -
    // 96 = 354. The panel may reach outside a narrow window.
    const Case cases[] = {
        // A narrow window still gets 420 px, centred on it, 50 px above its bottom.
        {{100, 100, 300, 400}, true, {40, 354, 420, 96}},
        {{0, 0, 800, 600}, true, {0, 454, 800, 96}},
        // A very wide screen gives at most 1100 px, 70 px above the bottom of its area.
        {{0, 0, 3000, 1000}, false, {950, 834, 1100, 96}},
        {{0, 30, 1000, 700}, false, {0, 564, 1000, 96}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Toast::frame(c.area, c.window), c.frame);
}

TEST_F(ToastTest, ToastHidesByItselfAfterItsStay)
{
    Toast::show(QStringLiteral("Copied"));
    QPointer<QWidget> panel = Toast::panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
    const WindowPolicy::Options policy = WindowPolicy::options(panel);
    EXPECT_TRUE(policy.clickThrough);
    EXPECT_TRUE(policy.nonActivating);
    EXPECT_TRUE(policy.allDesktops);
    EXPECT_EQ(policy.level, 4);
    QWidget* card = OMToast::card(panel);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(textOf(card), QStringLiteral("Copied"));
    // The card sits centred, 20 px above the bottom of the panel.
    EXPECT_EQ(card->geometry().bottom() + 1, panel->height() - 20);
    EXPECT_NEAR(card->geometry().center().x(), panel->width() / 2.0, 1);

    // The steps add up from the show: 1.79 is just before the stay ends, 1.94 is inside the fade,
    // 1.79 + tail is 0.01 before the panel goes, and the last step lands 0.01 after it.
    clock.advance(1.8 - 0.01);
    EXPECT_TRUE(isShowing(panel));
    EXPECT_EQ(OMMotion::layer(card)->presentationOpacity(), 1);
    clock.advance(0.15);
    // Fading.
    EXPECT_LT(OMMotion::layer(card)->presentationOpacity(), 1);
    clock.advance(tail - 0.15);
    EXPECT_TRUE(isShowing(panel));
    clock.advance(0.02);
    EXPECT_FALSE(isShowing(panel));
    EXPECT_EQ(Toast::panel(), nullptr);
    EXPECT_FALSE(Toast::isHidePending());
}

TEST_F(ToastTest, WarningsStayLonger)
{
    Toast::warn(QStringLiteral("Could not save"));
    QPointer<QWidget> panel = Toast::panel();
    // The text has 14 characters, so the shortest stay applies, and a warning lengthens it: 1.8 x
    // 1.6 = 2.88.
    clock.advance(2.88 + tail - 0.01);
    EXPECT_TRUE(isShowing(panel));
    clock.advance(0.02);
    EXPECT_FALSE(isShowing(panel));
}

TEST_F(ToastTest, ASecondToastReplacesTheFirstAndKeepsItsOwnTime)
{
    Toast::show(QStringLiteral("First"));
    QPointer<QWidget> first = Toast::panel();
    clock.advance(1.0);
    Toast::show(QStringLiteral("Second"));
    QPointer<QWidget> second = Toast::panel();
    ASSERT_NE(first, second);
    // Replacing is immediate: the first panel is gone without a fade, although its stay had 0.8
    // seconds left.
    EXPECT_FALSE(isShowing(first));
    EXPECT_TRUE(isShowing(second));

    // The first one's hide would have fallen here: it never removes the second.
    clock.advance(1.8 + tail - 1.0 + 0.05);
    // The clock now stands 0.05 after the moment the first panel would have gone, while the second
    // is 1.0 younger and so has 0.95 left. The next step of 1.0 takes it past its own end by 0.05.
    EXPECT_TRUE(isShowing(second));
    EXPECT_EQ(Toast::panel(), second);
    clock.advance(1.0);
    EXPECT_FALSE(isShowing(second));
    EXPECT_EQ(Toast::panel(), nullptr);
}

TEST_F(ToastTest, HideNowTakesItAwayAndCancelsTheHide)
{
    Toast::hideNow(); // harmless with nothing on screen
    Toast::show(QStringLiteral("Saved"));
    QPointer<QWidget> panel = Toast::panel();
    EXPECT_TRUE(Toast::isHidePending());
    Toast::hideNow();
    EXPECT_FALSE(isShowing(panel));
    EXPECT_FALSE(Toast::isHidePending());
    EXPECT_EQ(Toast::panel(), nullptr);
}

TEST_F(ToastTest, ShowAndHideRacesOrderEachPanelOutExactlyOnce)
{
    // Each script step: 's' shows a toast, 'h' hides now, a digit advances that many tenths of
    // a second. After every script the clock runs on until all is quiet.
    const char* scripts[] = {
        "s",
        "ss",
        "s5s",
        "s9s9s",
        "sh",
        "shh",
        "hs",
        "s99999s",
        "s5h5s",
        "s1s1h",
        "s99999999",
        "s9999999s",
        "sh5s5h",
        "s3s3s3s3",
    };
    for (const char* script : scripts) {
        std::map<QWidget*, int> shown, hidden;
        // Ties the connections to one script. It is declared after the maps and so destroyed
        // before them, which means the lambdas are disconnected before the maps they refer to
        // disappear.
        QObject scope;
        QObject::connect(&Toast::events(), &Toast::shown, &scope, [&](QWidget* p) { ++shown[p]; });
        QObject::connect(
            &Toast::events(), &Toast::hidden, &scope, [&](QWidget* p) { ++hidden[p]; });
        int shows = 0;
        for (const char* c = script; *c; ++c) {
            if (*c == 's') {
                Toast::show(QStringLiteral("Message %1").arg(++shows));
            } else if (*c == 'h') {
                Toast::hideNow();
            } else {
                // A digit is tenths of a second: '5' advances 0.5, and "s9s" shows again at 0.9,
                // well inside the first stay of 1.8.
                clock.advance((*c - '0') / 10.0);
                // Between the steps at most one panel is on screen.
                int visible = 0;
                // A panel counts as on screen from its shown signal until its hidden signal.
                // Reading hidden[panel] also adds a zero entry for a panel that has not gone yet.
                for (const auto& [panel, n] : shown)
                    visible += hidden[panel] == 0 ? 1 : 0;
                EXPECT_LE(visible, 1) << script;
            }
        }
        clock.advance(10);
        EXPECT_EQ(int(shown.size()), shows) << script;
        for (const auto& [panel, n] : shown) {
            EXPECT_EQ(n, 1) << script;
            EXPECT_EQ(hidden[panel], 1) << script;
        }
        // The loop above has given each shown panel an entry in hidden, so the sizes differ only
        // if a hide was reported for a panel that was never shown.
        EXPECT_EQ(hidden.size(), shown.size()) << script;
        EXPECT_EQ(Toast::panel(), nullptr) << script;
        EXPECT_FALSE(Toast::isHidePending()) << script;
    }
}

TEST_F(ToastTest, ReduceMotionShowsWithoutRisingAndGoesAtTheSameTime)
{
    Appearance::shared().overrideReduceMotion(true);
    Toast::show(QStringLiteral("Copied"));
    QPointer<QWidget> panel = Toast::panel();
    QWidget* card = OMToast::card(panel);
    ASSERT_NE(card, nullptr);
    const OMLayer* layer = OMMotion::layer(card);
    // Both outcomes mean that nothing rises: the card has no layer at all, or a layer without
    // animations.
    EXPECT_TRUE(!layer || layer->animationKeys().isEmpty());
    clock.advance(1.8 + 0.01);
    // No fade: the card is gone at once when its stay ends.
    EXPECT_EQ(OMToast::showing(panel), 0);
    // The empty panel outlives its card, so that it goes at the same moment as it would after a
    // fade.
    EXPECT_TRUE(isShowing(panel));
    clock.advance(tail);
    EXPECT_FALSE(isShowing(panel));
}

TEST_F(ToastTest, ArabicCardShowsArabicDigitsButAnnouncesTheTextAsGiven)
{
    OMLanguage::setIsArabic(true);
    Toast::show(QStringLiteral("Saved 3 pages"));
    QWidget* card = OMToast::card(Toast::panel());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(textOf(card), QString::fromUtf8("Saved ٣ pages"));
    // The announcement keeps the caller's own digits; only the label is converted.
    EXPECT_EQ(card->property("announcement").toString(), QStringLiteral("Saved 3 pages"));
}

TEST_F(ToastTest, ToastOverAWindowTakesItsAppearance)
{
    QWidget window;
    window.setGeometry(100, 100, 600, 400);
    OM::forceAppearance(&window, true);
    window.show();
    Toast::show(QStringLiteral("Pinned"), Toast::defaultSymbol, &window);
    QWidget* panel = Toast::panel();
    ASSERT_NE(panel, nullptr);
    // The panel is a window of its own, so the dark look has to be carried over from the window it
    // was shown for.
    EXPECT_TRUE(OM::isDark(panel));
    Toast::hideNow();
    // Over a floating window the toast sits one level higher.
    WindowPolicy::setLevel(&window, WindowPolicy::popUp);
    Toast::show(QStringLiteral("Pinned"), Toast::defaultSymbol, &window);
    EXPECT_EQ(WindowPolicy::options(Toast::panel()).level, WindowPolicy::popUp + 1);
    panel = Toast::panel();
    // The window's width of 600 lies between the limits 420 and 1100, so the panel takes it
    // unchanged.
    EXPECT_EQ(panel->width(), window.frameGeometry().width());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 on both sides to compare
    // edges.
    EXPECT_EQ(panel->geometry().bottom() + 1, window.frameGeometry().bottom() + 1 - 50);
    // Over a panel inside the window: over the panel, one level above the window.
    Toast::hideNow();
    QWidget inside(&window);
    inside.setGeometry(50, 100, 500, 250);
    Toast::show(QStringLiteral("Copied"), Toast::defaultSymbol, &inside);
    panel = Toast::panel();
    EXPECT_EQ(WindowPolicy::options(panel).level, WindowPolicy::popUp + 1);
    EXPECT_EQ(panel->geometry().left(), inside.mapToGlobal(QPoint(0, 0)).x());
    EXPECT_EQ(panel->width(), inside.width());
    // In the coordinates of inside, y = 250 is the row just below it, which matches bottom() + 1
    // of a rectangle.
    EXPECT_EQ(panel->geometry().bottom() + 1, inside.mapToGlobal(QPoint(0, 250)).y() - 50);
}

TEST(OMToastCard, ANewCardReplacesTheOldOneAtOnce)
{
    OMTestClock clock;
    OMMotion::setClock(&clock);
    Appearance::shared().overrideReduceMotion(false);
    {
        // The window lives in an inner block so that it and its cards are destroyed before the
        // clock is taken away.
        QWidget window;
        window.resize(500, 300);
        window.show();
        EXPECT_EQ(OMToast::showing(nullptr), 0);
        OMToast::show("One", "checkmark.circle.fill", OM::ok(), &window, 2.2);
        QPointer<QWidget> first = OMToast::card(&window);
        clock.advance(1.0);
        OMToast::show("Two", "checkmark.circle.fill", OM::ok(), &window, 2.2);
        QPointer<QWidget> second = OMToast::card(&window);
        EXPECT_EQ(OMToast::showing(&window), 1);
        EXPECT_NE(first, second);
        // The old card may be deleted already or just detached from the window; either way it no
        // longer shows there.
        EXPECT_TRUE(!first || first->parentWidget() == nullptr);
        // The first card's time passes: the second stays whole.
        clock.advance(1.6);
        // At 2.6 the first card's stay of 2.2 is over, but the second was shown at 1.0 and is 1.6
        // old. It has 0.6 of its stay left, which the next step uses up along with the fade.
        ASSERT_TRUE(second);
        EXPECT_EQ(OMMotion::layer(second)->presentationOpacity(), 1);
        EXPECT_EQ(OMToast::showing(&window), 1);
        clock.advance(0.6 + OMMotion::fadeOut + 0.05);
        EXPECT_EQ(OMToast::showing(&window), 0);
        // A card keeps to the bottom centre when its window is resized.
        OMToast::show("Three", "checkmark.circle.fill", OM::ok(), &window, 2.2);
        window.resize(700, 500);
        QWidget* third = OMToast::card(&window);
        ASSERT_NE(third, nullptr);
        // The new height less the 20 pixel margin: 500 - 20 = 480. The middle is 700 / 2 = 350.
        EXPECT_EQ(third->geometry().bottom() + 1, 480);
        EXPECT_NEAR(third->geometry().center().x(), 350, 1);
    }
    Appearance::shared().overrideReduceMotion(std::nullopt);
    OMMotion::setClock(nullptr);
}

TEST(OMToastCard, WithoutAVisibleWindowTheCardGetsAPanelOfItsOwn)
{
    OMTestClock clock;
    OMMotion::setClock(&clock);
    {
        // A visible window takes the card itself.
        QWidget window;
        window.resize(500, 300);
        window.show();
        // An unchanged count afterwards shows that the card went into the window and no panel was
        // made for it.
        const auto before = QApplication::topLevelWidgets().size();
        OMToast::showOver("In the window", "checkmark.circle.fill", OM::ok(), &window);
        EXPECT_EQ(OMToast::showing(&window), 1);
        EXPECT_EQ(QApplication::topLevelWidgets().size(), before);

        // Without one, a panel near the bottom of the screen's free area, gone after its time.
        OMToast::showOver("On the screen", "checkmark.circle.fill", OM::ok(), nullptr, 2.0);
        QWidget* panel = nullptr;
        // showOver returns nothing that is used here, so the panel is found by the card it holds.
        // The window is left out because it has a card too.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &window && OMToast::showing(w) == 1 && w->isVisible())
                panel = w;
        ASSERT_NE(panel, nullptr);
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(panel->height(), 64);
        EXPECT_EQ(panel->width(), 260); // 13 characters: 13 x 7.5 + 80, raised to 260
        EXPECT_EQ(panel->geometry().bottom() + 1, free.bottom() + 1 - 40);
        EXPECT_TRUE(WindowPolicy::options(panel).clickThrough);
        QPointer<QWidget> held(panel);
        clock.advance(2.0 + OMMotion::fadeOut + 0.1 + 0.01);
        // Deletion can come later than the clock step, so the test waits for the pointer to turn
        // null.
        EXPECT_TRUE(test::waitUntil([&] { return !held; }));
    }
    OMMotion::setClock(nullptr);
}
