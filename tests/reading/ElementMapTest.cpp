#include "reading/ElementMap.h"

#include <gtest/gtest.h>

namespace ombrel::elementmaptest {

using Kind = ScreenElement::Kind;

QStringList titles(const std::vector<ScreenElement>& elements)
{
    QStringList result;
    for (const auto& element : elements)
        result.append(ScreenElement::rawValue(element.kind) + ':' + element.title);
    return result;
}

TEST(ElementMap, PhrasesFindTheNamedKindThenAnyTitleThenTheNameAlone)
{
    struct Case {
        const char* what;
        std::vector<ScreenElement> elements;
        QString phrase;
        QStringList expected;
        int limit = 200;
    };
    const std::vector<Case> cases = {
        {"a named kind with the name: only that kind's titles holding the name",
            {{Kind::text, "Save", {0, 0, 40, 20}}, {Kind::button, "Save as…", {0, 30, 90, 30}},
                {Kind::button, "Cancel", {0, 70, 60, 30}},
                {Kind::button, "Save", {0, 110, 60, 30}}},
            "the save button", {"Button:Save", "Button:Save as…"}},
        {"no save button: a title holding every word, kind words included",
            {{Kind::text, "Press the Save button", {0, 0, 200, 20}},
                {Kind::link, "Save", {0, 30, 40, 20}}},
            "the save button", {"Text:Press the Save button"}},
        {"nothing holds savebutton either: any title holding the name, exact first",
            {{Kind::link, "Save draft", {0, 0, 80, 20}}, {Kind::section, "", {0, 0, 500, 500}},
                {Kind::text, "save", {0, 30, 200, 20}}},
            "the save button", {"Text:save", "Link:Save draft"}},
        {"a kind alone: every element of it, exact titles first, then by area",
            {{Kind::button, "Big", {0, 0, 100, 40}}, {Kind::link, "Buttons", {0, 50, 10, 10}},
                {Kind::button, "Small", {0, 100, 20, 20}},
                {Kind::button, "Buttons", {0, 150, 200, 40}}},
            "buttons", {"Button:Buttons", "Button:Small", "Button:Big"}},
        {"search is a kind word: search field names fields only, with no name",
            {{Kind::field, "Email", {0, 0, 100, 20}}, {Kind::button, "Search", {0, 30, 60, 20}},
                {Kind::field, "", {0, 60, 100, 20}}},
            "Search field", {"Field:Email", "Field:"}},
        {"titles are compared by their letters and digits only, in any case",
            {{Kind::link, "Terms & Conditions", {0, 0, 100, 20}}}, "terms-conditions!",
            {"Link:Terms & Conditions"}},
        {"filler words only", {{Kind::text, "the", {0, 0, 10, 10}}}, "The  a this", {}},
        {"punctuation only: an empty needle is in no title",
            {{Kind::text, "", {0, 0, 10, 10}}, {Kind::text, "!!!", {0, 0, 10, 10}}}, "!!!", {}},
        {"the limit keeps the best",
            {{Kind::button, "Open", {0, 0, 80, 30}}, {Kind::button, "Open", {0, 40, 60, 30}}},
            "open", {"Button:Open"}, 1},
        {"a limit of nothing", {{Kind::button, "Open", {0, 0, 80, 30}}}, "open", {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titles(ElementMap::find(c.phrase, c.elements, c.limit)), c.expected) << c.what;
    }
}

TEST(ElementMap, ExactTitlesSortBeforeSmallerOnes)
{
    const std::vector<ScreenElement> elements {
        {Kind::button, "Save all", {0, 0, 10, 10}},
        {Kind::button, "Save", {0, 20, 300, 40}},
    };
    const auto found = ElementMap::find("save button", elements);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], elements[1]);
}

TEST(ElementMap, MergingDropsNearRepeatsOfKeptElementsWhateverTheirKind)
{
    struct Case {
        const char* what;
        QRectF second;
        bool kept;
    };
    const QRectF first(100, 100, 80, 30);
    const Case cases[] = {
        {"5 px off, 11 px larger", {105, 105, 91, 41}, false},
        {"5 px off the other way, 11 px smaller", {95, 95, 69, 19}, false},
        {"6 px off across", {106, 100, 80, 30}, true},
        {"6 px off down", {100, 106, 80, 30}, true},
        {"12 px wider", {100, 100, 92, 30}, true},
        {"12 px taller", {100, 100, 80, 42}, true},
    };
    for (const Case& c : cases) {
        const std::vector<ScreenElement> elements {
            {Kind::button, "Send", first}, {Kind::text, "Other", c.second}};
        const auto merged = ElementMap::merged(elements);
        EXPECT_EQ(merged.size(), c.kept ? 2u : 1u) << c.what;
        EXPECT_EQ(merged.front(), elements.front()) << c.what;
    }

    // A repeat is compared with the kept elements only: once the middle one is dropped, the
    // third is compared with the first.
    const std::vector<ScreenElement> chain {{Kind::button, "A", {0, 0, 50, 20}},
        {Kind::button, "B", {4, 0, 50, 20}}, {Kind::button, "C", {8, 0, 50, 20}}};
    EXPECT_EQ(titles(ElementMap::merged(chain)), QStringList({"Button:A", "Button:C"}));
}

} // namespace ombrel::elementmaptest
