/*
 * Checks the log of sent pictures: how it is written as JSON text under one defaults key, how old
 * entries are dropped, how apps map to places and how a week is summed. Tests put entries in place
 * through encode, or raw text straight into the store, then call the log with a fixed time so that
 * age limits can be hit to the second. The last test goes through the chat sender's own note and
 * so uses the real clock.
 */
#include "sending/SendLog.h"
#include "platform/Defaults.h"
#include "support/ChatFakes.h"

#include <gtest/gtest.h>

using ombrel::ChatSender;
using ombrel::Defaults;
using ombrel::SendLog;
using ombrel::test::FakeDesk;

namespace {

const QString key = QString::fromLatin1(SendLog::key);

// 1 January 2001 00:00:00 UTC plus `seconds`.
QDateTime at(double seconds)
{
    // Works in milliseconds, so half seconds survive: at(90.5) ends in 500 ms. Anything finer is
    // cut off.
    return QDateTime::fromMSecsSinceEpoch(
        qint64((double(SendLog::referenceEpoch) + seconds) * 1000.0), Qt::UTC);
}

class SendLogTest : public ::testing::Test {
protected:
    // The store is shared with other tests in the program, so the key is cleared on both sides of
    // each test.
    void SetUp() override { Defaults::standard().remove(key); }
    void TearDown() override { Defaults::standard().remove(key); }

    // Writes past record(), so entries that are already too old can be put in place without being
    // dropped.
    void store(const std::vector<SendLog::Entry>& entries)
    {
        Defaults::standard().set(key, QString::fromUtf8(SendLog::encode(entries)));
    }
    QByteArray bytes() const { return Defaults::standard().string(key).toUtf8(); }

    const FakeDesk::App slack
        = FakeDesk::app(1, QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"));
};

} // namespace

TEST_F(SendLogTest, TheStoredFormIsCompactJsonDatedFrom2001)
{
    SendLog::record(2, slack, at(60));
    // The text is compared byte for byte: keys in alphabetical order, no spaces, and whole seconds
    // without a decimal point.
    EXPECT_EQ(bytes(), QByteArray(R"([{"count":2,"date":60,"place":"Slack"}])"));

    SendLog::record(
        1, FakeDesk::app(2, QStringLiteral("org.example.chat"), QStringLiteral("Chat")), at(90.5));
    EXPECT_EQ(bytes(),
        QByteArray(
            R"([{"count":2,"date":60,"place":"Slack"},{"count":1,"date":90.5,"place":"Other"}])"));
    EXPECT_EQ(SendLog::stored(),
        (std::vector<SendLog::Entry> {
            {60, QStringLiteral("Slack"), 2}, {90.5, QStringLiteral("Other"), 1}}));
}

TEST_F(SendLogTest, NothingSentWritesNothing)
{
    // This entry is about 115 days older than at(0), so any write would drop it. Unchanged bytes
    // therefore show that a count of 0 or less returns before the log is touched.
    store({{-1.0e7, QStringLiteral("Slack"), 4}});
    const QByteArray before = bytes();
    SendLog::record(0, slack, at(0));
    SendLog::record(-3, slack, at(0));
    EXPECT_EQ(bytes(), before);
}

TEST_F(SendLogTest, EntriesOlderThanSixtyDaysGoWhenTheNextIsWritten)
{
    const double now = 1.0e8;
    // 5184000 s is 60 days of 86400 s. An entry exactly that old goes, and one a second younger
    // stays.
    store({{now - 5184000, QStringLiteral("Claude"), 1},
        {now - 5183999, QStringLiteral("Slack"), 2}, {now + 100, QStringLiteral("WhatsApp"), 3}});
    SendLog::record(4, slack, at(now));
    const std::vector<SendLog::Entry> kept = SendLog::stored();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].place, QStringLiteral("Slack"));
    EXPECT_EQ(kept[1].place, QStringLiteral("WhatsApp")); // dated in the future: stays
    // The new entry is appended last, even behind one with a later date, so the log is in order of
    // writing and not sorted by date.
    EXPECT_EQ(kept[2], (SendLog::Entry {now, QStringLiteral("Slack"), 4}));
}

TEST_F(SendLogTest, PlacesComeFromTheChatTableOrTheExactName)
{
    struct Case {
        const char* identifier;
        const char* name;
        const char* place;
    };
    // A known identifier decides whatever the name says, even an empty one. Otherwise the name
    // must equal a place exactly, so "Slack" counts and "slack" falls under Other.
    const Case cases[] = {
        {"com.openai.chat", "Something", "ChatGPT"},
        {"com.openai.codex", "", "ChatGPT"},
        {"com.anthropic.claudefordesktop", "Claude", "Claude"},
        {"com.tdesktop.Telegram", "Telegram", "Other"},
        {"com.ombrel.tarnel", "Tarnel", "Other"},
        {"org.example.slackish", "Slack", "Slack"},
        {"org.example.slackish", "slack", "Other"},
        {"", "", "Other"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendLog::place(
                      FakeDesk::app(9, QString::fromUtf8(c.identifier), QString::fromUtf8(c.name))),
            QString::fromUtf8(c.place))
            << c.identifier << " " << c.name;
    }
}

TEST_F(SendLogTest, TheWeekSumsByPlaceInTheirOrder)
{
    const double now = 2.0e8;
    EXPECT_TRUE(SendLog::thisWeek(at(now)).empty());
    // 604800 s is 7 days, so the WhatsApp entry exactly that old is out and the Slack one a second
    // younger is in, giving 2 + 3 = 5. The entry 50 s ahead still counts. "Telegram" is not one of
    // the places, so its 7 are left out, and places without pictures get no row.
    store(
        {{now - 604800, QStringLiteral("WhatsApp"), 9}, {now - 604799, QStringLiteral("Slack"), 2},
            {now - 10, QStringLiteral("Claude"), 1}, {now, QStringLiteral("Slack"), 3},
            {now + 50, QStringLiteral("Other"), 1}, {now, QStringLiteral("Telegram"), 7}});
    using Week = std::vector<std::pair<QString, qint64>>;
    EXPECT_EQ(SendLog::thisWeek(at(now)),
        (Week {{QStringLiteral("Claude"), 1}, {QStringLiteral("Slack"), 5},
            {QStringLiteral("Other"), 1}}));
}

TEST_F(SendLogTest, OneBadElementMakesTheWholeLogUnreadable)
{
    // The third text starts with a good element, which must not be rescued. The later ones have
    // the right keys but a wrong type: a date as text, a fraction or a boolean as count.
    const char* bad[] = {
        "not json",
        R"({"date":1,"place":"Slack","count":1})",
        R"([{"date":1,"place":"Slack","count":1},{"date":2,"place":"Slack"}])",
        R"([{"date":"1","place":"Slack","count":1}])",
        R"([{"date":1,"place":3,"count":1}])",
        R"([{"date":1,"place":"Slack","count":1.5}])",
        R"([{"date":1,"place":"Slack","count":true}])",
        R"([3])",
    };
    for (const char* text : bad)
        EXPECT_EQ(SendLog::decode(text), std::nullopt) << text;
    // Unknown keys, another key order and a date in exponent form are accepted.
    EXPECT_EQ(SendLog::decode(R"([{"extra":0,"count":2,"place":"Slack","date":1e2}])"),
        (std::vector<SendLog::Entry> {{100, QStringLiteral("Slack"), 2}}));

    // An unreadable value reads as no log, and the next send replaces it.
    Defaults::standard().set(key, QStringLiteral(R"([{"date":1,"place":"Slack"}])"));
    // The entry's date lies within this week, so the empty result comes from its absent count and
    // not from its age.
    EXPECT_TRUE(SendLog::thisWeek(at(1)).empty());
    // A number in place of the text must also read as an empty log.
    Defaults::standard().set(key, 42);
    EXPECT_TRUE(SendLog::stored().empty());
    SendLog::record(1, slack, at(60));
    EXPECT_EQ(bytes(), QByteArray(R"([{"count":1,"date":60,"place":"Slack"}])"));
}

TEST_F(SendLogTest, ADeliveryIsRecordedThroughTheStandardNote)
{
    ChatSender::Standard::noteSent(3, slack);
    const std::vector<SendLog::Entry> log = SendLog::stored();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].count, 3);
    // noteSent takes no time, so the date can be compared only with the clock, with 5 s of slack
    // for a slow run.
    EXPECT_NEAR(log[0].date, SendLog::referenceSeconds(QDateTime::currentDateTimeUtc()), 5.0);
}
