// The sign-in window on a real X server in its three states, light and dark: every pixel it
// owns is painted, with and without a compositing manager, and pictured for a person to look at.
#include "account/OmbrelAccount.h"
#include "account/SignInWindow.h"
#include "kit/OMButton.h"
#include "kit/OMSignIn.h"
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

TEST(SignInWindowX11, OfferWaitingAndSignedInPaintEveryPixelLightAndDark)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    Defaults::resetForTesting(home.path());
    const auto savedBrowser = OmbrelAccount::openInBrowser;
    OmbrelAccount::openInBrowser = [](const QUrl&) {};
    // Still pictures: the orb and the check mark stand at their end.
    Appearance::shared().overrideReduceMotion(true);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::shared().overrideDark(dark);
        const QString look = dark ? "dark" : "light";
        SignInWindow::present();
        QPointer<SignInWindow> window = SignInWindow::current();
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitUntil([&] { return window->isVisible() && window->isActiveWindow(); }));
        EXPECT_EQ(x11::lookAt(window, "account", "signin-offer-" + look), QString());

        window->screen()->button()->click();
        ASSERT_TRUE(window->screen()->isWaiting());
        EXPECT_EQ(x11::lookAt(window, "account", "signin-waiting-" + look), QString());

        window->screen()->signedIn(QStringLiteral("a@b.c"));
        EXPECT_EQ(x11::lookAt(window, "account", "signin-done-" + look), QString());
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
    }
    Appearance::shared().overrideDark(std::nullopt);
    Appearance::shared().overrideReduceMotion(std::nullopt);
    OmbrelAccount::openInBrowser = savedBrowser;
    Defaults::resetForTesting();
}
