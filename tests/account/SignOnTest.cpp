// The companion sign-on's rules, with the socket replaced by canned replies: which replies make a
// grant, when a stored sign-in is renewed or forgotten, and the opt-out.
#include "account/OmbrelBarSSO.h"
#include "kit/OMSignIn.h"
#include "platform/Defaults.h"

#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// A stored account the hooks read and replace, and the requests the companion received.
struct Store {
    // No token means that nobody is signed in; `fromBar` then tells a companion sign-in from a
    // browser one.
    std::optional<QString> token;
    bool fromBar = false;
    std::optional<QDateTime> expires;
    std::vector<OmbrelBarSSO::Grant> kept;
    // Runs parallel to `kept`: one entry per stored grant, empty when the reply had no usable "me"
    // record.
    std::vector<std::optional<QVariantMap>> keptMe;
    int forgotten = 0;

    // The hooks hold a pointer to this Store, so it must not be moved once they are handed out,
    // and no sign-on call may run after it is gone.
    OmbrelBarSSO::Hooks hooks()
    {
        OmbrelBarSSO::Hooks h;
        h.token = [this] { return token; };
        h.fromBar = [this] { return fromBar; };
        h.expires = [this] { return expires; };
        h.keep = [this](const OmbrelBarSSO::Grant& grant, const std::optional<QVariantMap>& me) {
            kept.push_back(grant);
            keptMe.push_back(me);
            // The stored account changes as a real one would, so the next renewal check sees the
            // new token, source and expiry.
            token = grant.token;
            fromBar = true;
            expires = grant.expires;
        };
        h.forget = [this] {
            // Goes back to nobody signed in, but leaves `kept` and `keptMe` alone so that a test
            // can still inspect them.
            ++forgotten;
            token.reset();
            fromBar = false;
            expires.reset();
        };
        return h;
    }
};

// Replaces the two ways out of the sign-on code, the request and the clock, and moves the settings
// into a temporary folder. A test sets `reply`, makes a call, then looks at `asked`, the outcome
// and its Store.
class SignOnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The opt-out is kept in Defaults; a folder per test stops it from leaking into the next
        // test or into the user's own settings.
        Defaults::resetForTesting(home.path());
        savedAsk = OmbrelBarSSO::ask;
        savedClock = OmbrelBarSSO::clock;
        // Time stands still at `now`, so expiry limits can be checked to the second.
        OmbrelBarSSO::clock = [this] { return now; };
        // Reads `reply` when called, so a test can change it between requests. An empty `reply`
        // stands for a companion that can't be reached.
        OmbrelBarSSO::ask = [this](QVariantMap request) -> QCoro::Task<std::optional<QVariantMap>> {
            asked.push_back(request);
            co_return reply;
        };
    }
    void TearDown() override
    {
        OmbrelBarSSO::resetForTesting();
        // The replacements capture this fixture, so the saved functions must be back before it is
        // destroyed.
        OmbrelBarSSO::ask = savedAsk;
        OmbrelBarSSO::clock = savedClock;
        Defaults::resetForTesting();
    }
    void startWith(Store& store)
    {
        OmbrelBarSSO::start(QStringLiteral("capture"), store.hooks(), false);
    }

    QTemporaryDir home;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    std::optional<QVariantMap> reply;
    std::vector<QVariantMap> asked;
    decltype(OmbrelBarSSO::ask) savedAsk;
    decltype(OmbrelBarSSO::clock) savedClock;
};

QVariantMap grantReply(const QVariant& token)
{
    // 1,800,086,400 is `now` plus 86,400 s, one day, so a sign-in stored from this reply isn't due
    // for renewal. The token is a QVariant so that a case can pass a number.
    return {
        {"ok", true}, {"token", token}, {"expires", 1'800'086'400.0}, {"email", "pat@example.com"}};
}

TEST_F(SignOnTest, OnlyAWellFormedTokenIsGranted)
{
    const QString twenty(20, QLatin1Char('a'));
    struct Case {
        const char* what;
        QVariantMap reply;
        std::optional<QString> reason; // nothing: granted
    };
    // "ok" is true here and the token is malformed, so the outcome must take its reason from
    // "error" instead of the usual "notReady".
    QVariantMap withError = grantReply(twenty + QStringLiteral("."));
    withError.insert("error", "badToken");
    QVariantMap okAsText = grantReply(twenty);
    // QVariant would convert the text "true" to a true boolean, so the code under test has to look
    // at the type and not just convert.
    okAsText.insert("ok", "true");
    QVariantMap okMissing = grantReply(twenty);
    okMissing.remove("ok");
    QVariantMap refused {{"ok", false}, {"error", "notAllowed"}};
    // A token has 20 to 512 characters, both included, from ASCII letters, digits, "-" and "_".
    // The cases sit on both sides of each limit, and a token that isn't text is refused as well.
    const std::vector<Case> cases {
        {"20 characters", grantReply(twenty), std::nullopt},
        {"512 characters", grantReply(QString(512, QLatin1Char('Z'))), std::nullopt},
        {"letters, digits, - and _", grantReply(QStringLiteral("Ab3-_xyz0123456789ABC")),
            std::nullopt},
        {"19 characters", grantReply(QString(19, QLatin1Char('a'))), QStringLiteral("notReady")},
        {"513 characters", grantReply(QString(513, QLatin1Char('a'))), QStringLiteral("notReady")},
        {"a dot, with the reply's error", withError, QStringLiteral("badToken")},
        {"a space", grantReply(twenty + QStringLiteral(" ")), QStringLiteral("notReady")},
        {"a plus", grantReply(twenty + QStringLiteral("+")), QStringLiteral("notReady")},
        {"a slash", grantReply(twenty + QStringLiteral("/")), QStringLiteral("notReady")},
        {"a non-ASCII letter", grantReply(twenty + QStringLiteral("é")),
            QStringLiteral("notReady")},
        {"a token that is a number", grantReply(12345678901234567890.0),
            QStringLiteral("notReady")},
        {"\"ok\" as text", okAsText, QStringLiteral("notReady")},
        {"\"ok\" missing", okMissing, QStringLiteral("notReady")},
        {"a refusal's reason passes on", refused, QStringLiteral("notAllowed")},
    };
    Store store;
    startWith(store);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reply = c.reply;
        // Cleared each time so that a size of 1 means this reply's grant. The token stays in the
        // Store: continueWithBar() asks even when someone is already signed in.
        store.kept.clear();
        const auto outcome = QCoro::waitFor(OmbrelBarSSO::continueWithBar());
        if (c.reason) {
            EXPECT_EQ(outcome, OmbrelBarSSO::Outcome::fallback(*c.reason));
            EXPECT_TRUE(store.kept.empty());
        } else {
            ASSERT_EQ(outcome.kind, OmbrelBarSSO::Outcome::Kind::signedIn);
            EXPECT_EQ(outcome.grant.token, c.reply.value("token").toString());
            ASSERT_EQ(store.kept.size(), 1u);
            EXPECT_EQ(store.kept.front(), outcome.grant);
        }
    }
    // The whole request is compared, so an added or renamed field fails here. It is interactive
    // because a person asked for it.
    EXPECT_EQ(asked.back(), (QVariantMap {{"v", 1}, {"op", "token"}, {"interactive", true}}));
}

TEST_F(SignOnTest, AGrantTakesItsExpiryAndAccountFromTheReplyOrItsRecord)
{
    const QString token(24, QLatin1Char('t'));
    const QVariantMap me {{"email", "inner@example.com"}, {"name", "Inner"}, {"plan", "team"}};
    struct Case {
        const char* what;
        QVariantMap reply;
        OmbrelBarSSO::Grant grant;
        bool hasMe;
    };
    // The expiry assumed when the reply gives none or gives it as text: 72,000 s is 20 hours after
    // `now`.
    const QDateTime later = now.addSecs(72'000);
    const std::vector<Case> cases {
        {"expiry as text: now + 72,000 s",
            {{"ok", true}, {"token", token}, {"expires", "1900000000"}},
            {token, later, QString(), std::nullopt}, false},
        {"fractional expiry",
            {{"ok", true}, {"token", token}, {"expires", 1'800'000'100.5}, {"email", "a@b.c"},
                {"name", "Pat"}},
            {token, QDateTime::fromMSecsSinceEpoch(1'800'000'100'500, Qt::UTC), "a@b.c", "Pat"},
            false},
        {"e-mail and name only in \"me\"", {{"ok", true}, {"token", token}, {"me", me}},
            {token, later, "inner@example.com", "Inner"}, true},
        {"top level wins over \"me\"",
            {{"ok", true}, {"token", token}, {"me", me}, {"email", "top@example.com"}},
            {token, later, "top@example.com", "Inner"}, true},
        {"\"me\" that is not an object", {{"ok", true}, {"token", token}, {"me", "x"}},
            {token, later, QString(), std::nullopt}, false},
    };
    Store store;
    startWith(store);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reply = c.reply;
        store.kept.clear();
        store.keptMe.clear();
        const auto outcome = QCoro::waitFor(OmbrelBarSSO::continueWithBar());
        EXPECT_EQ(outcome, OmbrelBarSSO::Outcome::signedIn(c.grant));
        ASSERT_EQ(store.keptMe.size(), 1u);
        EXPECT_EQ(store.keptMe.front().has_value(), c.hasMe);
        if (c.hasMe) {
            // The record reaches the hook whole, including "plan", which the grant itself has no
            // place for.
            EXPECT_EQ(*store.keptMe.front(), me);
        }
    }
}

TEST_F(SignOnTest, NoReplyIsNoCompanionAndAGrantBeforeStartIsNotKept)
{
    reply.reset();
    EXPECT_EQ(
        QCoro::waitFor(OmbrelBarSSO::continueWithBar()), OmbrelBarSSO::Outcome::fallback("noBar"));

    // Not started: nothing is stored, and renewal asks nothing.
    reply = grantReply(QString(30, QLatin1Char('k')));
    // The caller still gets the grant; without start() there is just no hook to store it with.
    EXPECT_EQ(QCoro::waitFor(OmbrelBarSSO::continueWithBar()).kind,
        OmbrelBarSSO::Outcome::Kind::signedIn);
    // Drops the two requests made above, so that the check below concerns renewIfNeeded() alone.
    asked.clear();
    EXPECT_FALSE(QCoro::waitFor(OmbrelBarSSO::renewIfNeeded(now)));
    EXPECT_TRUE(asked.empty());
    // Renewal counts as needed and still nothing was asked, so renewIfNeeded() makes its own check
    // that the sign-on was started.
    EXPECT_TRUE(OmbrelBarSSO::needsRenewal(now));
}

TEST_F(SignOnTest, NeedsRenewalFollowsTheSourceAndTheTwoHoursBeforeExpiry)
{
    struct Case {
        const char* what;
        std::optional<QString> token;
        bool fromBar;
        std::optional<QDateTime> expires;
        bool needed;
    };
    // The limit is two hours, 7,200 s, and is exclusive: 7,199 s left needs renewal, 7,200 s
    // doesn't. The source comes before the time, so a browser sign-in with 10 s left isn't
    // renewed, while a companion sign-in without an expiry is.
    const std::vector<Case> cases {
        {"nobody signed in", std::nullopt, false, std::nullopt, true},
        {"browser sign-in, expiring", QStringLiteral("t"), false, now.addSecs(10), false},
        {"companion sign-in without expiry", QStringLiteral("t"), true, std::nullopt, true},
        {"expires 7,199 s after now", QStringLiteral("t"), true, now.addSecs(7199), true},
        {"expires 7,200 s after now", QStringLiteral("t"), true, now.addSecs(7200), false},
        {"expired", QStringLiteral("t"), true, now.addSecs(-1), true},
    };
    Store store;
    // Starting once is enough, because the hooks read the Store anew at each call.
    startWith(store);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.token = c.token;
        store.fromBar = c.fromBar;
        store.expires = c.expires;
        EXPECT_EQ(OmbrelBarSSO::needsRenewal(now), c.needed);
    }
}

TEST_F(SignOnTest, RenewalRespectsTheOptOutAndForgetsOnlyACompanionSignInItLost)
{
    Store store;
    store.token = QStringLiteral("stored-token-000000000");
    store.fromBar = true;
    // With 60 s left the renewal is well overdue, so the opt-out is the one thing that can hold it
    // back.
    store.expires = now.addSecs(60);
    startWith(store);

    // Signed out of this app: renewal sends nothing at all.
    OmbrelBarSSO::signedOutOfThisApp();
    // The key ends in the app name passed to start(), so the choice applies to that app alone.
    EXPECT_TRUE(Defaults::standard().boolValue("sso.optOut.capture"));
    reply = grantReply(QString(30, QLatin1Char('n')));
    EXPECT_FALSE(QCoro::waitFor(OmbrelBarSSO::renewIfNeeded(now)));
    EXPECT_TRUE(asked.empty());

    OmbrelBarSSO::setOptedOut(false);
    // Ending the opt-out removes the key instead of storing false.
    EXPECT_FALSE(Defaults::standard().contains("sso.optOut.capture"));
    const auto renewed = QCoro::waitFor(OmbrelBarSSO::renewIfNeeded(now));
    // An empty result would mean that no request was made; a refusal still comes back as an
    // outcome.
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->kind, OmbrelBarSSO::Outcome::Kind::signedIn);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().value("interactive"), QVariant(false));

    // Refusals: "signedOut" and "notAllowed" forget a companion sign-in; others leave it.
    for (const char* reason : {"busy", "signedOut"}) {
        // The successful renewal above moved the expiry a day ahead, so it is set back to make a
        // renewal due again. "busy" comes first and leaves the sign-in in place, so "signedOut"
        // still finds one to forget.
        store.expires = now.addSecs(60);
        reply = QVariantMap {{"ok", false}, {"error", reason}};
        const auto outcome = QCoro::waitFor(OmbrelBarSSO::renewIfNeeded(now));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->reason, QString::fromLatin1(reason));
    }
    // 0 after "busy", 1 after "signedOut".
    EXPECT_EQ(store.forgotten, 1);
    EXPECT_FALSE(store.token);

    // A browser sign-in is neither renewed nor forgotten.
    store.token = QStringLiteral("browser-token-0000000000");
    store.fromBar = false;
    asked.clear();
    EXPECT_FALSE(QCoro::waitFor(OmbrelBarSSO::renewIfNeeded(now)));
    EXPECT_TRUE(asked.empty());
    // barSignedOut() looks at the source first: the count stays 1 for the browser sign-in and
    // rises to 2 once `fromBar` is true.
    OmbrelBarSSO::barSignedOut();
    EXPECT_EQ(store.forgotten, 1);
    store.fromBar = true;
    OmbrelBarSSO::barSignedOut();
    EXPECT_EQ(store.forgotten, 2);
}

TEST_F(SignOnTest, ContinuingWithTheCompanionEndsTheOptOutEvenWhenRefused)
{
    Store store;
    startWith(store);
    OmbrelBarSSO::signedOutOfThisApp();
    // A refusal without an "error" gets the reason "notReady".
    reply = QVariantMap {{"ok", false}};
    EXPECT_EQ(QCoro::waitFor(OmbrelBarSSO::continueWithBar()),
        OmbrelBarSSO::Outcome::fallback("notReady"));
    // The opt-out ends with the person's choice to continue, whatever the companion answers; tying
    // it to success would leave it set here.
    EXPECT_FALSE(OmbrelBarSSO::isOptedOut());
}

TEST_F(SignOnTest, TheCompanionsAccountNeedsASignedInStatusWithAnAddress)
{
    struct Case {
        const char* what;
        std::optional<QVariantMap> reply;
        std::optional<OmbrelBarSSO::BarAccount> account;
    };
    // "signedIn" and "silent" count just as real booleans: the text "true" means not signed in,
    // and "yes" means not silent. An empty name becomes no name, so shown() falls back to the
    // address.
    const std::vector<Case> cases {
        {"signed in with a name",
            QVariantMap {{"ok", true}, {"signedIn", true}, {"email", "a@b.c"}, {"name", "Pat"},
                {"silent", true}},
            OmbrelBarSSO::BarAccount {"a@b.c", "Pat", true}},
        {"empty name",
            QVariantMap {{"ok", true}, {"signedIn", true}, {"email", "a@b.c"}, {"name", ""},
                {"silent", "yes"}},
            OmbrelBarSSO::BarAccount {"a@b.c", std::nullopt, false}},
        {"address without @", QVariantMap {{"ok", true}, {"signedIn", true}, {"email", "ab.c"}},
            std::nullopt},
        {"signed out", QVariantMap {{"ok", true}, {"signedIn", false}, {"email", "a@b.c"}},
            std::nullopt},
        {"\"signedIn\" as text",
            QVariantMap {{"ok", true}, {"signedIn", "true"}, {"email", "a@b.c"}}, std::nullopt},
        {"no reply", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reply = c.reply;
        // start() isn't called in this test, so the companion's account can be asked for before
        // it.
        EXPECT_EQ(QCoro::waitFor(OmbrelBarSSO::barAccount()), c.account);
    }
    // A status request carries no "interactive" field, unlike a token request.
    EXPECT_EQ(asked.back(), (QVariantMap {{"v", 1}, {"op", "status"}}));
    EXPECT_EQ((OmbrelBarSSO::BarAccount {"a@b.c", std::nullopt, false}).shown(), "a@b.c");
    EXPECT_EQ((OmbrelBarSSO::BarAccount {"a@b.c", "Pat", false}).shown(), "Pat");
}

TEST_F(SignOnTest, TheSignInViewOffersAndTakesTheCompanionsAccountOnceStarted)
{
    Store store;
    startWith(store);
    // start() fills in the static `companion` functions through which the view reaches the
    // sign-on. The function is tested first, as calling an empty std::function throws.
    ASSERT_TRUE(OMSignIn::companion.isStarted && OMSignIn::companion.isStarted());
    reply = QVariantMap {{"ok", true}, {"signedIn", true}, {"email", "a@b.c"}, {"name", "Pat"}};
    // The outer optional tells whether the callback has run, the inner one whether it brought an
    // account.
    std::optional<std::optional<OMConnectAccount>> offered;
    OMSignIn::companion.account(
        [&](std::optional<OMConnectAccount> account) { offered = account; });
    ASSERT_TRUE(test::waitUntil([&] { return offered.has_value(); }));
    EXPECT_EQ(*offered, (OMConnectAccount {QStringLiteral("Pat"), QStringLiteral("a@b.c")}));

    // Opted out on purpose, so that the check below shows continueWith() ending the opt-out as
    // continueWithBar() does.
    OmbrelBarSSO::signedOutOfThisApp();
    reply = grantReply(QString(32, QLatin1Char('g')));
    std::optional<std::optional<QString>> signedIn;
    OMSignIn::companion.continueWith([&](std::optional<QString> email) { signedIn = email; });
    ASSERT_TRUE(test::waitUntil([&] { return signedIn.has_value(); }));
    EXPECT_EQ(*signedIn, QStringLiteral("pat@example.com"));
    EXPECT_EQ(store.kept.size(), 1u);
    EXPECT_FALSE(OmbrelBarSSO::isOptedOut());

    reply = QVariantMap {{"ok", false}, {"error", "notAllowed"}};
    // Emptied so that the wait below sees the second callback and not the result of the first.
    signedIn.reset();
    OMSignIn::companion.continueWith([&](std::optional<QString> email) { signedIn = email; });
    ASSERT_TRUE(test::waitUntil([&] { return signedIn.has_value(); }));
    EXPECT_FALSE(signedIn->has_value()) << "a refusal hands over to the browser sign-in";
}

} // namespace
} // namespace ombrel
