/*
 * Tests the account from sign-in to sign-out: return links from the browser, grants from the
 * companion, and the requests sent to the account server. The fixture puts a FlakyStore into
 * OmbrelAccount, collects the pages that would open in a browser, and restores the static hooks
 * that the tests replace. A typical test builds a link with a fresh state, passes it to
 * OmbrelAccount::handle, and then looks at the account, the store, the settings shared with the
 * companion and the toast. The hooks, the toast and the sign-in states are shared by the whole
 * process, so a test must not leave its own values behind.
 */
#include "account/OmbrelAccount.h"
#include "account/OmbrelBarLink.h"
#include "kit/Toast.h"
#include "platform/Notifications.h"
#include "platform/SecretStore.h"
#include "platform/WebRequests.h"
#include "support/RoomTestSupport.h"
#include "support/TestHttpsServer.h"
#include "support/TestSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// A store in memory that can be told to refuse writes or removals, as a locked or broken
// keyring does.
class FlakyStore : public MemorySecretStore {
public:
    // An empty value passes even while writes are refused, so only a write that would store
    // something fails. A refusal returns before the base class is reached, so an earlier value
    // stays as it was.
    Outcome write(const QString& name, const QString& value) override
    {
        if (refuseWrites && !value.isEmpty())
            return Outcome::failed;
        return MemorySecretStore::write(name, value);
    }
    // A refused removal leaves the item readable, which is what lets the sign-out test expect the
    // account to remain signed in.
    Outcome remove(const QString& name) override
    {
        if (refuseRemovals)
            return Outcome::failed;
        return MemorySecretStore::remove(name);
    }
    // Claims to be lasting although it lives in memory, so the account code treats it as it would
    // a real keyring.
    bool isLasting() const override { return true; }
    bool refuseWrites = false;
    bool refuseRemovals = false;
};

// Joins the non-empty labels of the visible toast with spaces. A missing or hidden panel gives an
// empty string, so empty means that the user sees no message. A second label with text would be
// joined in and upset the exact comparisons below.
QString toastText()
{
    QWidget* panel = Toast::panel();
    if (!panel || !panel->isVisible())
        return {};
    QStringList texts;
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    return texts.join(u' ');
}

// 23 characters of letters, digits and an underscore, so it is longer than the 19 characters
// refused below and has nothing in it that needs escaping in a query.
const QString goodToken = QStringLiteral("tok_0123456789abcdefXYZ");

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<FlakyStore>();
        // The plain pointer is taken before ownership moves to OmbrelAccount, so that a test can
        // turn refusals on and off later. It must not be used once TearDown has replaced the
        // store.
        store = owned.get();
        OmbrelAccount::setStore(std::move(owned));
        savedServer = OmbrelAccount::server;
        savedBrowser = OmbrelAccount::openInBrowser;
        // The lambda captures this, so TearDown has to put the old hook back before the fixture is
        // destroyed.
        OmbrelAccount::openInBrowser = [this](const QUrl& url) { opened << url; };
        OmbrelBarLink::forgetStates();
    }
    void TearDown() override
    {
        Toast::hideNow();
        OmbrelAccount::setStore(nullptr);
        OmbrelAccount::server = savedServer;
        OmbrelAccount::openInBrowser = savedBrowser;
        // Undoes trustAlso from the HTTPS test, so that the temporary authority is not accepted by
        // later tests.
        WebRequests::resetTrust();
        OmbrelBarLink::forgetStates();
    }
    // A return link for a fresh state, with the rest of the query given.
    static QUrl returnLink(const QString& rest)
    {
        // newSignInState also remembers the state it returns, so the link is good for one use. The
        // rest is appended unchanged, so callers write special characters percent-encoded.
        return QUrl(QStringLiteral("ombrel-capture://signed-in?state=")
            + OmbrelBarLink::newSignInState() + u'&' + rest);
    }

    test::RoomScope room {std::nullopt};
    FlakyStore* store = nullptr;
    QObject observer;
    QList<QUrl> opened;
    std::function<QString()> savedServer;
    std::function<void(const QUrl&)> savedBrowser;
};

TEST_F(AccountTest, AGoodReturnLinkSignsInAndTellsTheCompanion)
{
    ASSERT_TRUE(OmbrelAccount::handle(returnLink(
        QStringLiteral("token=") + goodToken + QStringLiteral("&email=Ann@Example.com"))));
    EXPECT_TRUE(OmbrelAccount::isSignedIn());
    EXPECT_EQ(OmbrelAccount::email(), QStringLiteral("Ann@Example.com"));
    // The account keeps the address as it was typed, while the copy for the companion is
    // lower-cased.
    EXPECT_EQ(test::RoomScope::suite().string(QStringLiteral("account.capture")),
        QStringLiteral("ann@example.com"));
    EXPECT_EQ(toastText(), QStringLiteral("Signed in as Ann@Example.com."));
}

// A refused return link changes nothing, and says that signing in did not finish: the user is
// waiting for it (a quiet link, which the user did not start, says nothing).
TEST_F(AccountTest, BadReturnLinksChangeNothingAndSaySo)
{
    // The rest follows a valid, fresh state, so only the token or the e-mail can be the reason for
    // a refusal.
    struct Case {
        const char* what;
        QString rest;
    };
    // The lengths refused here are 19 and 513 characters for a token and 250 + 5 = 255 for an
    // e-mail. The percent escapes stand for real line breaks, a space and a non-ASCII letter, so a
    // check of the undecoded text would miss them.
    const Case cases[] = {
        {"19-character token", QStringLiteral("token=0123456789abcdefghi&email=a@b.c")},
        {"513-character token",
            QStringLiteral("token=") + QString(513, u'x') + QStringLiteral("&email=a@b.c")},
        {"token with CR LF",
            QStringLiteral("token=0123456789abcdefghij%0D%0AX-Evil:%201&email=a@b.c")},
        {"token with a space", QStringLiteral("token=0123456789%20abcdefghij&email=a@b.c")},
        {"token with a non-ASCII letter",
            QStringLiteral("token=0123456789abcdefghij%C3%A9&email=a@b.c")},
        {"no token", QStringLiteral("email=a@b.c")},
        {"e-mail without @",
            QStringLiteral("token=") + goodToken + QStringLiteral("&email=ann.example.com")},
        {"no e-mail", QStringLiteral("token=") + goodToken},
        {"overlong e-mail",
            QStringLiteral("token=") + goodToken + QStringLiteral("&email=") + QString(250, u'a')
                + QStringLiteral("@b.cd")},
        {"e-mail with a line break",
            QStringLiteral("token=") + goodToken + QStringLiteral("&email=a@b.c%0Ax")},
    };
    // Counts over all the cases and is read once after the loop, so a single announcement from any
    // refused link fails the test.
    int changes = 0;
    Notifications::observe(
        OmbrelAccount::changedNote, &observer, [&](const Notice&) { ++changes; });
    for (const Case& c : cases) {
        // Without this, the message of the previous case could still be showing and would satisfy
        // the check in this one.
        Toast::hideNow();
        const QUrl link = returnLink(c.rest);
        EXPECT_FALSE(OmbrelAccount::handle(link)) << c.what;
        EXPECT_FALSE(OmbrelAccount::isSignedIn()) << c.what;
        EXPECT_FALSE(OmbrelAccount::email()) << c.what;
        // A refused link must use up its state too, or the same state could be tried again with
        // another token.
        EXPECT_FALSE(OmbrelBarLink::accepts(link)) << c.what << ": the state must be spent";
        EXPECT_EQ(toastText(), OmbrelAccount::notFinishedMessage) << c.what;
    }
    EXPECT_EQ(changes, 0);
    Toast::hideNow();
    EXPECT_FALSE(OmbrelAccount::handle(returnLink(QStringLiteral("token=short&quiet=1"))));
    EXPECT_TRUE(toastText().isEmpty()) << "a quiet link spoke";

    // Wrong scheme, host or an unknown state.
    const QString rest = QStringLiteral("token=") + goodToken + QStringLiteral("&email=a@b.c");
    // The token and e-mail are good from here on, so the unknown state alone must cause this
    // refusal.
    EXPECT_FALSE(OmbrelAccount::handle(
        QUrl(QStringLiteral("ombrel-capture://signed-in?state=nope&") + rest)));
    // The host is changed after the link is built, so its state is fresh and only the host is
    // wrong.
    QUrl wrongHost = returnLink(rest);
    wrongHost.setHost(QStringLiteral("signed-out"));
    EXPECT_FALSE(OmbrelAccount::handle(wrongHost));
    EXPECT_FALSE(OmbrelAccount::isSignedIn());
}

// Whatever shows the account hears of every sign-in and sign-out, however it came.
TEST_F(AccountTest, EverySignInAndSignOutIsAnnounced)
{
    int changes = 0;
    Notifications::observe(
        OmbrelAccount::changedNote, &observer, [&](const Notice&) { ++changes; });
    // The order matters: sign-ins and sign-outs alternate, so each step starts from the opposite
    // state and has something to change. A sign-out placed first would find no account and fail
    // the check below.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"browser sign-in",
            [] {
                OmbrelAccount::handle(returnLink(
                    QStringLiteral("token=") + goodToken + QStringLiteral("&email=a@b.c")));
            }},
        {"sign-out", [] { OmbrelAccount::signOut(); }},
        {"companion grant",
            [] {
                // The invalid QDateTime stands for a grant without an expiry.
                OmbrelAccount::keepFromBar({goodToken, QDateTime(), QStringLiteral("b@b.c")});
            }},
        {"companion forgets", [] { OmbrelAccount::barHooks().forget(); }},
    };
    for (const auto& [what, step] : steps) {
        const bool wasSignedIn = OmbrelAccount::isSignedIn();
        // Reset for each step, so that one silent step and one that announces twice cannot even
        // out.
        changes = 0;
        step();
        EXPECT_EQ(changes, 1) << what;
        EXPECT_NE(OmbrelAccount::isSignedIn(), wasSignedIn) << what;
    }
}

TEST_F(AccountTest, AQuietLinkSignsInWithoutAToast)
{
    ASSERT_TRUE(OmbrelAccount::handle(
        returnLink(QStringLiteral("token=") + goodToken + QStringLiteral("&email=a@b.c&quiet=1"))));
    EXPECT_TRUE(OmbrelAccount::isSignedIn());
    // A toast might come up after handle has returned, so the event loop runs for a moment before
    // its absence is checked.
    test::spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_TRUE(toastText().isEmpty());
}

TEST_F(AccountTest, BrowserSignInAfterCompanionGrantDropsSourceAndExpiry)
{
    OmbrelAccount::keepFromBar({goodToken, QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC),
        QStringLiteral("bar@b.c")});
    EXPECT_TRUE(OmbrelAccount::isFromBar());
    // The expiry is kept as text, in seconds since 1970 with a decimal part. The next check reads
    // it back to the same moment.
    EXPECT_EQ(store->read(OmbrelAccount::expiresItem), QStringLiteral("1900000000.0"));
    EXPECT_EQ(
        OmbrelAccount::barHooks().expires(), QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC));

    ASSERT_TRUE(OmbrelAccount::handle(
        returnLink(QStringLiteral("token=") + goodToken + QStringLiteral("&email=a@b.c"))));
    // What the grant stored must go, or the browser's token would pass for the companion's and
    // take over its expiry.
    EXPECT_FALSE(OmbrelAccount::isFromBar());
    EXPECT_FALSE(store->read(OmbrelAccount::sourceItem));
    EXPECT_FALSE(OmbrelAccount::barHooks().expires());
}

TEST_F(AccountTest, ACompanionGrantWithoutAnEmailIsNoAddress)
{
    OmbrelAccount::keepFromBar({goodToken, {}, QString()});
    EXPECT_TRUE(OmbrelAccount::isSignedIn());
    // The empty string of the grant becomes no value at all, and nothing is shared with the
    // companion either.
    EXPECT_FALSE(OmbrelAccount::email());
    EXPECT_FALSE(test::RoomScope::suite().contains(QStringLiteral("account.capture")));
    // Written straight into the store, because keepFromBar takes a date and could not produce such
    // a text.
    store->write(OmbrelAccount::expiresItem, QStringLiteral("soon"));
    EXPECT_FALSE(OmbrelAccount::barHooks().expires()) << "an expiry that is not a number";
}

TEST_F(AccountTest, AKeyringThatRefusesTheTokenIsNotASignIn)
{
    store->refuseWrites = true;
    EXPECT_FALSE(OmbrelAccount::handle(
        returnLink(QStringLiteral("token=") + goodToken + QStringLiteral("&email=a@b.c"))));
    EXPECT_FALSE(OmbrelAccount::isSignedIn());
    // The companion must not hear of an account whose token was not stored.
    EXPECT_FALSE(test::RoomScope::suite().contains(QStringLiteral("account.capture")));
    EXPECT_TRUE(toastText().contains(QStringLiteral("couldn't be kept")));
}

TEST_F(AccountTest, SignOutClearsEverythingOrSaysWhyNot)
{
    // A loopback address keeps sign-out from contacting the real account server.
    OmbrelAccount::server = [] { return QStringLiteral("https://127.0.0.1:9"); };
    OmbrelAccount::keepFromBar(
        {goodToken, QDateTime::currentDateTimeUtc(), QStringLiteral("a@b.c")});

    store->refuseRemovals = true;
    // The token cannot be removed, so the account must still count as signed in and the
    // companion's record must stay with it.
    OmbrelAccount::signOut();
    EXPECT_TRUE(OmbrelAccount::isSignedIn());
    EXPECT_TRUE(toastText().contains(QStringLiteral("couldn't be removed")));
    EXPECT_TRUE(test::RoomScope::suite().contains(QStringLiteral("account.capture")));

    store->refuseRemovals = false;
    // The same account signs out again without a new sign-in, which shows that the failed attempt
    // left it in a state that can be retried.
    OmbrelAccount::signOut();
    for (const QString& item : {OmbrelAccount::tokenItem, OmbrelAccount::emailItem,
             OmbrelAccount::sourceItem, OmbrelAccount::expiresItem})
        EXPECT_FALSE(store->read(item)) << item.toStdString();
    EXPECT_FALSE(test::RoomScope::suite().contains(QStringLiteral("account.capture")));
    EXPECT_EQ(toastText(),
        QStringLiteral("Signed out of your Ombrel account. Capture keeps working as before."));
}

TEST_F(AccountTest, SignOutTellsTheAccountServerOverVerifiedHttps)
{
    test::TestAuthority authority;
    ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
    test::TestHttpsServer server(authority);
    ASSERT_TRUE(server.isListening());
    OmbrelAccount::server = [&] { return server.address(); };

    // Without the test authority the server is a stranger: nothing reaches it.
    ASSERT_TRUE(OmbrelAccount::handle(
        returnLink(QStringLiteral("token=") + goodToken + QStringLiteral("&email=a@b.c"))));
    OmbrelAccount::signOut();
    // A request that must not arrive cannot be waited for, so the loop runs for half a second to
    // give it the chance.
    test::spinEventLoop(std::chrono::milliseconds(500));
    EXPECT_TRUE(server.received().isEmpty());

    // The same sign-in and sign-out follow once more. Only the trust has changed, so it alone
    // decides whether the server receives anything.
    WebRequests::trustAlso({authority.authority()});
    ASSERT_TRUE(OmbrelAccount::handle(
        returnLink(QStringLiteral("token=") + goodToken + QStringLiteral("&email=a@b.c"))));
    OmbrelAccount::signOut();
    ASSERT_TRUE(test::waitUntil([&] { return !server.received().isEmpty(); }));
    const auto& request = server.received().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/account?action=logout");
    // Sign-out removes the token, yet the request still has to carry it, so it must be read before
    // the removal.
    EXPECT_EQ(request.headers.value("authorization"), "Bearer " + goodToken.toLatin1());
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.body, "{}");
    EXPECT_FALSE(OmbrelAccount::isSignedIn());
}

TEST_F(AccountTest, SigningOutWithoutATokenSendsNothing)
{
    int sent = 0;
    // The hook is asked for the server's address, so a count of 0 shows that no request was even
    // prepared.
    OmbrelAccount::server = [&] {
        ++sent;
        return QStringLiteral("https://127.0.0.1:9");
    };
    OmbrelAccount::signOut();
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(toastText(),
        QStringLiteral("Signed out of your Ombrel account. Capture keeps working as before."));
}

TEST_F(AccountTest, RequestsGoOnlyToSecureAddressesWithSafeHeaders)
{
    WebRequests::Request request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:9/api"));
    EXPECT_FALSE(WebRequests::send(request)) << "plain http";
    request.url = QUrl(QStringLiteral("https://127.0.0.1:9/api"));
    // The address is https by now, which leaves the header as the only reason to refuse.
    request.headers = {{"Authorization", "Bearer a\r\nX-Evil: 1"}};
    EXPECT_FALSE(WebRequests::send(request)) << "a line break in a header";
    // The same rule, reached through the account's own request function.
    EXPECT_FALSE(OmbrelAccount::request(QStringLiteral("logout"), QStringLiteral("a\nb")));
}

TEST_F(AccountTest, SignInPageCarriesAFreshStateAndTheReturnAddress)
{
    OmbrelAccount::signIn();
    ASSERT_EQ(opened.size(), 1);
    const QString page = opened.first().toString();
    EXPECT_TRUE(page.startsWith(QStringLiteral(
        "https://ombrel.app/account?app=capture&return=ombrel-capture://signed-in&state=")))
        << page.toStdString();
    // Takes all that follows the first "state=". This works because the state is the last
    // parameter; anything added after it would make the size differ from 32.
    const QString state = page.section(QStringLiteral("state="), 1);
    EXPECT_EQ(state.size(), 32);
    // The state must be one that OmbrelBarLink remembers, not just text of the right length, or
    // the browser's return link would be refused.
    EXPECT_TRUE(
        OmbrelBarLink::accepts(QUrl(QStringLiteral("ombrel-capture://signed-in?state=") + state)));
}

} // namespace
} // namespace ombrel
