#include "platform/LinkDetector.h"
#include "reading/TextFinder.h"

#include "reading/TextLineFake.h"

#include <gtest/gtest.h>

namespace ombrel::textfinderphrasestest {

using test::fakeLine;
using Range = TextFinder::Range;

const QSizeF page(1000, 800);

QStringList pieces(const QString& text, const std::vector<Range>& ranges)
{
    QStringList result;
    for (const Range& range : ranges)
        result.append(text.mid(range.from, range.length));
    return result;
}

TEST(TextFinder, RangesMatchLettersAndDigitsWhateverLiesBetween)
{
    struct Case {
        QString needle;
        QString text;
        QStringList found;
    };
    const Case cases[] = {
        {"save file", "Save-file now", {"Save-file"}},
        {"save file", "SAVE  FILE", {"SAVE  FILE"}},
        {"Save, file!", "(save file)", {"save file"}},
        {"aaa", "aaaa", {"aaa"}},
        {"ab", "ab ab a-b", {"ab", "ab", "a-b"}},
        {"...", "... ---", {}},
        {"", "anything", {}},
        {"longer than", "long", {}},
        {"straße", "STRASSE Straße", {"Straße"}},
        {"\U0001D7D9\U0001D7DA", "x \U0001D7D9-\U0001D7DA", {"\U0001D7D9-\U0001D7DA"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pieces(c.text, TextFinder::ranges(c.needle, c.text)), c.found)
            << c.needle.toStdString() << " in " << c.text.toStdString();
}

TEST(TextFinder, FindingLooksForTheWholePhraseThenWithoutFillerWords)
{
    // Each character of these lines is 10 px wide, starting at x = 100.
    const std::vector<TextFinder::Line> lines {
        fakeLine("Save-file", {100, 100, 90, 20}, page),
        fakeLine("SAVE  FILE", {100, 200, 100, 20}, page),
        fakeLine("Save  Cancel", {100, 300, 120, 20}, page),
        fakeLine("Button", {100, 400, 60, 20}, page),
    };
    struct Case {
        const char* phrase;
        std::vector<QRectF> boxes;
    };
    const Case cases[] = {
        {"save file", {{92, 92, 106, 36}, {92, 192, 116, 36}}},
        // the three words never occur together: save alone, in every line
        {"the save button", {{92, 92, 56, 36}, {92, 192, 56, 36}, {92, 292, 56, 36}}},
        // only filler words: the first attempt finds them as they are
        {"button", {{92, 392, 76, 36}}},
        // "button," is a content word and with it the phrase is nowhere
        {"cancel button,", {}},
        {"?!", {}},
        {"missing", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextFinder::find(c.phrase, lines, page), c.boxes) << c.phrase;
}

TEST(TextFinder, PrivateRangesFollowThePatternsThenTheLinks)
{
    struct Case {
        const char* text;
        QStringList found;
    };
    const Case cases[] = {
        {"Card 4242 4242 4242 4242 exp 12/27", {"4242 4242 4242 4242"}},
        {"Card 4242-4242-4242-4242", {"4242-4242-4242-4242"}},
        {"Card 4242  4242  4242  4242", {}},
        {"Order 123456789012", {}}, // 12 digits are too few
        {"Phone 4242424242424242424", {"4242424242424242424"}}, // 19 digits
        {"password: hunter2", {"password: hunter2"}},
        {"API_KEY=abc123 and pin 1234", {"API_KEY=abc123"}},
        {"Api-key : k3y!", {"Api-key : k3y!"}},
        {"pinned: yes, passwords: many", {}},
        {"Key sk_test_abc123def456", {"sk_test_abc123def456"}},
        // a token of a known form that is also long: found by both patterns
        {"Key sk_live_4eC39HqLyjWDarjtT1zdp7dc",
            {"sk_live_4eC39HqLyjWDarjtT1zdp7dc", "sk_live_4eC39HqLyjWDarjtT1zdp7dc"}},
        {"id AKIAIOSFODNN7EXAMPLE", {"AKIAIOSFODNN7EXAMPLE"}},
        {"ghp_abcdefgh1234 xoxb-123456789012-abc", {"ghp_abcdefgh1234", "xoxb-123456789012-abc"}},
        {"jwt eyJhbGciOiJIUzI1NiJ9.e30.x", {"eyJhbGciOiJIUzI1NiJ9"}},
        {"build 9f86d081884c7d659a2feaa0c55ad015", {"9f86d081884c7d659a2feaa0c55ad015"}},
        {"internationalisation_of_everything", {}}, // no digit: a word, not a token
        // an e-mail address is found by its pattern and again as a mail link
        {"Write to ann.lee+work@example.co.uk.",
            {"ann.lee+work@example.co.uk", "ann.lee+work@example.co.uk"}},
        {"See https://example.com/a?b=c, or www.example.org.",
            {"https://example.com/a?b=c", "www.example.org"}},
        {"Open (example.io/docs) and readme.md", {"example.io/docs"}},
        {"Nothing private here", {}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(pieces(text, TextFinder::privateRanges(text)), c.found) << c.text;
    }
}

TEST(TextFinder, PrivateAreasBoxEveryRangeOfEveryLineWhateverItsConfidence)
{
    const std::vector<TextFinder::Line> lines {
        fakeLine("pin=1234", {0, 100, 80, 20}, page, 0.1f),
        fakeLine("nothing", {0, 200, 70, 20}, page),
        fakeLine("me@example.com", {100, 300, 140, 20}, page),
    };
    EXPECT_EQ(TextFinder::privateAreas(lines, page),
        std::vector<QRectF>({{0, 92, 88, 36}, {92, 292, 156, 36}, {92, 292, 156, 36}}));
}

TEST(LinkDetector, LinksDoNotOverlapAndLeaveClosingPunctuationOut)
{
    const QString text = "Mail bo@x.io, visit http://a.dev/x). Or (www.b.net)";
    QStringList found;
    for (const auto& link : LinkDetector::links(text))
        found.append(text.mid(link.from, link.length));
    EXPECT_EQ(found, QStringList({"bo@x.io", "http://a.dev/x", "www.b.net"}));
}

} // namespace ombrel::textfinderphrasestest
