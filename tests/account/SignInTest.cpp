/*
 * Drives the sign-in view, the account record it displays and the window around it, with no real
 * browser. The view tests call OMSignIn's state methods and press its buttons, then read the
 * result back through seen(). The window tests follow the whole path: present(), a press that
 * opens a URL, and a return link handed to OmbrelAccount::handle. The secret store and the browser
 * hook are static, so the fixture replaces them before a test and must undo that afterwards.
 */
#include "account/OmbrelAccount.h"
#include "account/OmbrelBarLink.h"
#include "account/SignInWindow.h"
#include "kit/OMButton.h"
#include "kit/OMLabel.h"
#include "kit/OMSignIn.h"
#include "platform/SecretStore.h"
#include "support/RoomTestSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// What a person sees of the view: the main button, whether the second shows, the status line.
struct Seen {
    QString button;
    bool another;
    QString status; // empty while hidden
};

Seen seen(const OMSignIn& view)
{
    // isHidden() reports an explicit hide, so it gives the right answer here although the view
    // itself is never shown; isVisible() would be false for a child of an unshown parent.
    return {view.button()->text(), !view.anotherButton()->isHidden(),
        view.status()->isHidden() ? QString() : view.status()->text()};
}

TEST(SignInViewTest, OffersWaitsAndShowsTheAccount)
{
    OMSignIn view(QStringLiteral("Ombrel Capture"), QStringLiteral("Why."), std::nullopt,
        QStringLiteral("Not Now"));
    int browser = 0, later = 0;
    view.onSignIn = [&] { ++browser; };
    view.onLater = [&] { ++later; };

    Seen now = seen(view);
    EXPECT_EQ(now.button, QStringLiteral("Sign in with Ombrel"));
    EXPECT_EQ(
        view.button()->toolTip(), QStringLiteral("Opens ombrel.app in your browser to sign in"));
    EXPECT_FALSE(now.another);
    EXPECT_TRUE(now.status.isEmpty());
    EXPECT_EQ(view.button()->kind(), OMButton::Kind::primary);

    view.waiting(true);
    now = seen(view);
    EXPECT_EQ(now.button, QStringLiteral("Open the sign-in page again"));
    EXPECT_EQ(view.button()->kind(), OMButton::Kind::secondary);
    EXPECT_EQ(now.status,
        QStringLiteral("Finish signing in in your browser. This window updates by itself."));
    // The press goes to the same onSignIn callback as the first sign-in would.
    view.button()->click();
    EXPECT_EQ(browser, 1) << "the main button asks for the page again while waiting";

    view.laterButton()->click();
    EXPECT_EQ(later, 1);

    // A refused link: the view says so and offers the sign-in again.
    view.failed(OmbrelAccount::notFinishedMessage);
    now = seen(view);
    EXPECT_EQ(now.button, QStringLiteral("Sign in with Ombrel"));
    EXPECT_EQ(now.status, OmbrelAccount::notFinishedMessage);
    // pressOpensBrowser() is false after a failure, yet the press below still reaches onSignIn and
    // takes the count from 1 to 2.
    EXPECT_FALSE(view.pressOpensBrowser());
    view.button()->click();
    EXPECT_EQ(browser, 2);

    // Signed in, nothing is left to press: no page to open again.
    view.waiting(true);
    // The view is waiting at this point, so signedIn() has to end the waiting itself.
    view.signedIn(QStringLiteral("a@b.c"));
    EXPECT_EQ(seen(view).status, QStringLiteral("Signed in as a@b.c"));
    EXPECT_FALSE(view.isWaiting());
    EXPECT_TRUE(view.button()->isHidden()) << "still offers " << seen(view).button.toStdString();
    EXPECT_TRUE(view.anotherButton()->isHidden());
    EXPECT_TRUE(view.laterButton()->isHidden());
    EXPECT_FALSE(view.pressOpensBrowser());
    view.signedIn(QString());
    EXPECT_EQ(seen(view).status, QStringLiteral("Signed in")) << "an empty e-mail is none";
}

TEST(SignInViewTest, CompanionAccountIsOfferedUntilWaiting)
{
    OMSignIn view(
        QStringLiteral("Ombrel Capture"), QStringLiteral("Why."), std::nullopt, std::nullopt);
    int browser = 0, continued = 0;
    view.onSignIn = [&] { ++browser; };
    view.onContinue = [&] { ++continued; };
    // Without a label for "later" there is no such button, so code that uses laterButton() has to
    // check for null.
    EXPECT_EQ(view.laterButton(), nullptr);

    view.setBar(OMConnectAccount {QStringLiteral("North Star"), QStringLiteral("ns@b.c")});
    EXPECT_EQ(seen(view).button, QStringLiteral("Continue as North Star"));
    EXPECT_EQ(
        view.button()->toolTip(), QStringLiteral("Sign in as ns@b.c, the account Ombrel Bar uses"));
    EXPECT_TRUE(seen(view).another);
    view.button()->click();
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(browser, 0);

    view.waiting(true);
    EXPECT_FALSE(seen(view).another);
    view.button()->click();
    EXPECT_EQ(browser, 1) << "while waiting the browser wins over the companion";

    // The companion's account comes back without a second setBar(), so the view must keep it while
    // waiting.
    view.waiting(false);
    EXPECT_EQ(seen(view).button, QStringLiteral("Continue as North Star"));

    view.failed(QStringLiteral("That didn't work."));
    EXPECT_FALSE(view.isWaiting());
    EXPECT_EQ(seen(view).status, QStringLiteral("That didn't work."));
}

TEST(SignInViewTest, AccountInitialsAndShownText)
{
    struct Case {
        std::optional<QString> name;
        QString email;
        QString initials;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("north star"), QStringLiteral("x@y.z"), QStringLiteral("NS"),
            QStringLiteral("north star")},
        {std::nullopt, QStringLiteral("north.star@y.z"), QStringLiteral("NS"),
            QStringLiteral("north.star@y.z")},
        {QString(), QStringLiteral("north@y.z"), QStringLiteral("NO"), QStringLiteral("north@y.z")},
        {QStringLiteral("n"), QStringLiteral("x@y.z"), QStringLiteral("N"), QStringLiteral("n")},
        {std::nullopt, QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        const OMConnectAccount account {c.name, c.email};
        EXPECT_EQ(account.initials(), c.initials) << c.email.toStdString();
        EXPECT_EQ(account.shown(), c.shown) << c.email.toStdString();
    }
}

class SignInWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OmbrelAccount::setStore(SecretStore::inMemory());
        savedBrowser = OmbrelAccount::openInBrowser;
        // The URL is recorded instead of opened, so a test can count the opened pages and read the
        // state from them.
        OmbrelAccount::openInBrowser = [this](const QUrl& url) { opened << url; };
    }
    void TearDown() override
    {
        // A window left over from a test is closed and the loop runs briefly for its late
        // deletion, before the store and the browser hook it may use are changed.
        if (SignInWindow* window = SignInWindow::current())
            window->close();
        test::spinEventLoop(10ms);
        OmbrelAccount::setStore(nullptr);
        OmbrelAccount::openInBrowser = savedBrowser;
    }
    test::RoomScope room {std::nullopt};
    QList<QUrl> opened;
    std::function<void(const QUrl&)> savedBrowser;
};

TEST_F(SignInWindowTest, PresentingTwiceShowsOneWindowAndClosingLetsANewOneCome)
{
    SignInWindow::present();
    // QPointer turns null when the window is destroyed, which lets the test tell deletion apart
    // from current() being cleared.
    QPointer<SignInWindow> first = SignInWindow::current();
    ASSERT_TRUE(first);
    SignInWindow::present();
    EXPECT_EQ(SignInWindow::current(), first.data());
    int shown = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        shown += qobject_cast<SignInWindow*>(top) && top->isVisible();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Sign in to Ombrel"));

    first->screen()->laterButton()->click();
    // current() must be null as soon as the click returns, while the object itself may live a
    // little longer; hence the wait below.
    EXPECT_EQ(SignInWindow::current(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return first.isNull(); }));
    SignInWindow::present();
    EXPECT_NE(SignInWindow::current(), nullptr);
}

TEST_F(SignInWindowTest, BrowserReturnShowsTheAccountThenClosesAfterAMoment)
{
    SignInWindow::present();
    QPointer<SignInWindow> window = SignInWindow::current();
    window->screen()->button()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(window->screen()->isWaiting());

    // The page the browser was sent to comes back with its state.
    const QString state = opened.first().toString().section(QStringLiteral("state="), 1);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(OmbrelAccount::handle(QUrl(QStringLiteral("ombrel-capture://signed-in?state=")
        + state + QStringLiteral("&token=abcdefghij0123456789&email=a@b.c&quiet=1"))));
    EXPECT_EQ(window->screen()->status()->text(), QStringLiteral("Signed in as a@b.c"));
    EXPECT_TRUE(window->isVisible());
    // The window may already be deleted when the condition runs, so the null pointer is tested
    // first.
    ASSERT_TRUE(test::waitUntil([&] { return !window || !window->isVisible(); }, 5s));
    const qint64 ms = clock.elapsed();
    if (!test::sanitized) {
        EXPECT_GE(ms, 1500);
        EXPECT_LT(ms, 3000);
    }
    EXPECT_EQ(SignInWindow::current(), nullptr);
}

TEST_F(SignInWindowTest, ClosingDuringTheMomentDoesNoHarm)
{
    SignInWindow::present();
    QPointer<SignInWindow> window = SignInWindow::current();
    // finished() begins the wait before closing, and close() cuts it short. The loop then runs for
    // 1,800 ms, beyond the 1,500 ms minimum checked in the test above, so that a timer still
    // pending has time to fire.
    window->finished(QStringLiteral("a@b.c"));
    window->close();
    test::spinEventLoop(1800ms);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(SignInWindow::current(), nullptr);
}

} // namespace
} // namespace ombrel
