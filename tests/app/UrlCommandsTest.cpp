/*
 * Gives link texts to UrlCommands and compares the results, mostly through tables of a link and
 * what it should yield. host decides whether a link names a known command, queryValue reads one
 * query item, plan turns a list of links into the commands to run, and handle calls the matching
 * handlers. The handlers here only note their arguments. A bad value in a query does not stop its
 * command, which then runs without that value, whereas a wrong scheme, an unknown host or too long
 * a link runs nothing.
 */
#include "app/UrlCommands.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ombrel;
using Host = UrlCommands::Host;

TEST(UrlCommands, HostsMatchOnlyExactSchemeAndHost)
{
    struct Case {
        const char* link;
        std::optional<Host> host;
    };
    // A query, a trailing slash, a fragment, a user name and a port may surround the host without
    // changing the match. Letter case must be exact: QUrl lowercases scheme and host when parsing,
    // so a match on the parsed parts alone would let the upper-case rows through.
    const Case cases[] = {
        {"ombrel-capture://capture", Host::capture},
        {"ombrel-capture://capture?send=0", Host::capture},
        {"ombrel-capture://recent/", Host::recent},
        {"ombrel-capture://close-panel#x", Host::closePanel},
        {"ombrel-capture://signed-in?token=abc&quiet=1", Host::signedIn},
        {"ombrel-capture://user@settings:99?section=about", Host::settings},
        {"Ombrel-Capture://capture", std::nullopt},
        {"OMBREL-CAPTURE://capture", std::nullopt},
        {"ombrel-capture://Capture", std::nullopt},
        {"ombrel-capture://RECENT", std::nullopt},
        {"ombrel-capture:capture", std::nullopt},
        {"ombrel-capture://", std::nullopt},
        {"ombrel-capture:///capture", std::nullopt},
        {"ombrel-capturex://capture", std::nullopt},
        {"https://capture", std::nullopt},
        {"capture", std::nullopt},
        {"", std::nullopt},
        {"ombrel-capture://erase-everything", std::nullopt},
        {"ombrel-capture://capture.evil", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlCommands::host(QString::fromUtf8(c.link)), c.host) << c.link;
}

TEST(UrlCommands, ListRunsHostByHostInFixedOrderAndListOrderWithinAHost)
{
    // Ten links go in and eight commands come out: the web address and the unknown host "nope"
    // drop out without stopping the others.
    const QStringList links = {
        "ombrel-capture://capture",
        "ombrel-capture://recent",
        "https://example.com/recent",
        "ombrel-capture://settings?section=general",
        "ombrel-capture://picker?inside=1&x=1&y=2",
        "ombrel-capture://capture?send=0",
        "ombrel-capture://nope",
        "ombrel-capture://record",
        "ombrel-capture://close-panel",
        "ombrel-capture://signed-in?quiet=1",
    };
    std::vector<QString> ran;
    UrlCommands::Handlers h;
    // section('?', 1) keeps everything after the first question mark. This handler is given the
    // link itself, while the others get values already read from it or nothing.
    h.signedIn = [&](const QString& link) { ran.push_back("signed-in " + link.section('?', 1)); };
    h.picker = [&](bool inside, std::optional<QPointF>) {
        ran.push_back(inside ? "picker in" : "picker out");
    };
    h.closePanel = [&] { ran.push_back("close-panel"); };
    h.recent = [&] { ran.push_back("recent"); };
    h.settings = [&](std::optional<QString> s) { ran.push_back("settings " + s.value_or("-")); };
    h.record = [&] { ran.push_back("record"); };
    h.capture = [&](bool handBack) { ran.push_back(handBack ? "capture back" : "capture"); };
    UrlCommands::handle(links, h);
    // signed-in is last in the list yet runs first. The two capture links run last but keep their
    // own order, so the plain one comes before the one with send=0.
    const std::vector<QString> expected = {"signed-in quiet=1", "picker in", "close-panel",
        "recent", "settings general", "record", "capture", "capture back"};
    EXPECT_EQ(ran, expected);
}

TEST(UrlCommands, HostileAndMalformedPickerLinksNeverSetAnAnchor)
{
    struct Case {
        const char* link;
        bool inside;
        std::optional<QPointF> anchor;
    };
    // The point is all or nothing: one unusable coordinate drops both, while the handler still
    // learns that inside is set. Being finite is not enough, since 1e308 and -99999999999 are
    // refused too. With x given twice the first counts, so x=7 wins over x=9. inside is true only
    // for the exact text "1", and without it good coordinates give no point either.
    const Case cases[] = {
        {"ombrel-capture://picker?inside=1&x=640&y=400", true, QPointF(640, 400)},
        {"ombrel-capture://picker?inside=1&x=-12.5&y=3e2", true, QPointF(-12.5, 300)},
        {"ombrel-capture://picker?x=7&inside=1&y=8&x=9", true, QPointF(7, 8)},
        {"ombrel-capture://picker?inside=1&x=abc&y=400", true, std::nullopt},
        {"ombrel-capture://picker?inside=1&x=nan&y=400", true, std::nullopt},
        {"ombrel-capture://picker?inside=1&x=NaN&y=NaN", true, std::nullopt},
        {"ombrel-capture://picker?inside=1&x=inf&y=1", true, std::nullopt},
        {"ombrel-capture://picker?inside=1&x=1&y=-infinity", true, std::nullopt},
        {"ombrel-capture://picker?inside=1&x=1e308&y=1", true, std::nullopt},
        {"ombrel-capture://picker?inside=1&x=1e400&y=1", true, std::nullopt},
        {"ombrel-capture://picker?inside=1&x=1&y=-99999999999", true, std::nullopt},
        {"ombrel-capture://picker?inside=1&x=&y=", true, std::nullopt},
        {"ombrel-capture://picker?inside=1&x&y", true, std::nullopt},
        {"ombrel-capture://picker?inside=1&x=5", true, std::nullopt},
        {"ombrel-capture://picker?inside=1&x=%ZZ&y=%00", true, std::nullopt},
        {"ombrel-capture://picker?inside=1&x=1%2C2&y=3", true, std::nullopt},
        {"ombrel-capture://picker?inside=0&x=640&y=400", false, std::nullopt},
        {"ombrel-capture://picker?inside=true", false, std::nullopt},
        {"ombrel-capture://picker?inside", false, std::nullopt},
        {"ombrel-capture://picker", false, std::nullopt},
        {"ombrel-capture://picker?inside=0&inside=1", false, std::nullopt},
        {"ombrel-capture://picker?&&&=&inside=1&=", true, std::nullopt},
    };
    for (const Case& c : cases) {
        // The count is needed because false and no anchor are also the starting values: for a bare
        // picker link, a handler that never ran would otherwise look like a correct result.
        int calls = 0;
        bool inside = false;
        std::optional<QPointF> anchor;
        UrlCommands::Handlers h;
        h.picker = [&](bool in, std::optional<QPointF> at) {
            ++calls;
            inside = in;
            anchor = at;
        };
        UrlCommands::handle({QString::fromUtf8(c.link)}, h);
        EXPECT_EQ(calls, 1) << c.link;
        EXPECT_EQ(inside, c.inside) << c.link;
        EXPECT_EQ(anchor, c.anchor) << c.link;
        if (anchor) {
            EXPECT_TRUE(std::isfinite(anchor->x()) && std::isfinite(anchor->y())) << c.link;
        }
    }
}

TEST(UrlCommands, SettingsSectionAndCaptureHandBackReadTheFirstItem)
{
    struct Case {
        const char* link;
        std::optional<QString> section;
    };
    // The section is passed on percent-decoded but with its case kept, and the first of two wins.
    // An empty value, a missing value and a missing item all arrive as no section.
    const Case sections[] = {
        {"ombrel-capture://settings?section=SHORTCUTS", QString("SHORTCUTS")},
        {"ombrel-capture://settings?section=about&section=general", QString("about")},
        {"ombrel-capture://settings?section=Send%20Things", QString("Send Things")},
        {"ombrel-capture://settings?section=", std::nullopt},
        {"ombrel-capture://settings?section", std::nullopt},
        {"ombrel-capture://settings", std::nullopt},
    };
    for (const Case& c : sections) {
        // Two levels of optional keep two cases apart: the outer one is empty when the handler
        // never ran, the inner one when it ran without a section. Assigning an empty section still
        // fills the outer one.
        std::optional<std::optional<QString>> seen;
        UrlCommands::Handlers h;
        h.settings = [&](std::optional<QString> section) { seen = section; };
        UrlCommands::handle({QString::fromUtf8(c.link)}, h);
        ASSERT_TRUE(seen) << c.link;
        EXPECT_EQ(*seen, c.section) << c.link;
    }

    // Only a first send item of exactly "0" asks for the capture to be handed back. The value is
    // compared as text, so "00" does not count, and a later send=0 cannot override send=1.
    const std::pair<const char*, bool> captures[] = {
        {"ombrel-capture://capture?send=0", true},
        {"ombrel-capture://capture?send=0&send=1", true},
        {"ombrel-capture://capture?send=1&send=0", false},
        {"ombrel-capture://capture?send=00", false},
        {"ombrel-capture://capture?send", false},
        {"ombrel-capture://capture", false},
    };
    for (const auto& [link, handBack] : captures) {
        // Stays empty if the handler never runs, which then differs from both true and false in
        // the comparison.
        std::optional<bool> seen;
        UrlCommands::Handlers h;
        h.capture = [&](bool back) { seen = back; };
        UrlCommands::handle({QString::fromUtf8(link)}, h);
        EXPECT_EQ(seen, std::optional<bool>(handBack)) << link;
    }
}

TEST(UrlCommands, MissingHandlersAndHugeListsAreHarmless)
{
    QStringList links;
    // Repeated commands are not merged: 2000 picker links and one capture make 2001, and the long
    // run of letters between them adds nothing.
    for (int i = 0; i < 2000; ++i)
        links << QStringLiteral("ombrel-capture://picker?inside=1&x=%1&y=1").arg(i);
    links << QString(100000, QChar('a')) << QStringLiteral("ombrel-capture://capture");
    EXPECT_EQ(UrlCommands::plan(links).size(), 2001u);
    UrlCommands::handle(links, {}); // no handler set: nothing runs, nothing breaks
}

TEST(UrlCommands, OverlongLinksAndQueriesAreCutBeforeParsing)
{
    // A link of 128 KB is nothing of ours: no command runs and its query is never parsed.
    const QString prefix = QStringLiteral("ombrel-capture://settings?section=");
    const QString overlong = prefix + QString(128 * 1024, QChar('a'));
    // The prefix is subtracted so that the whole link is exactly maxLinkLength long, which is
    // still accepted. The limit covers the full link, not just its query.
    const QString longest
        = prefix + QString(UrlCommands::maxLinkLength - prefix.size(), QChar('b'));
    EXPECT_EQ(UrlCommands::host(overlong), std::nullopt);
    // queryValue applies the length limit itself and does not rely on the caller having asked host
    // first.
    EXPECT_EQ(UrlCommands::queryValue(overlong, "section"), std::nullopt);
    EXPECT_TRUE(UrlCommands::plan({overlong}).empty());
    EXPECT_EQ(UrlCommands::host(longest), Host::settings);
    // At the limit the value comes back whole, with no letters cut off its end.
    EXPECT_EQ(UrlCommands::queryValue(longest, "section")->size(), longest.size() - prefix.size());

    // Only the first query items are looked at.
    QString items;
    // Starting at 1 leaves one place free: these are maxQueryItems - 1 items, so send is the last
    // item looked at in the first link. The extra pad=1 in the second pushes it one place too far,
    // and it reads as absent.
    for (int i = 1; i < UrlCommands::maxQueryItems; ++i)
        items += QStringLiteral("k%1=v&").arg(i);
    const QString last = "ombrel-capture://capture?" + items + "send=0";
    const QString beyond = "ombrel-capture://capture?" + items + "pad=1&send=0";
    EXPECT_EQ(UrlCommands::queryValue(last, "send"), QStringLiteral("0"));
    EXPECT_EQ(UrlCommands::queryValue(beyond, "send"), std::nullopt);
}
