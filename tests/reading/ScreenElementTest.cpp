#include "reading/ScreenElement.h"
#include "reading/ElementMap.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using Kind = ScreenElement::Kind;

TEST(ScreenElement, LabelsAndHoverNamesFollowTheKind)
{
    struct Case {
        Kind kind;
        const char* title;
        std::optional<QString> label;
        QString hover;
    };
    const QString save = QString::fromUtf8("\u201CSave\u201D");
    const Case cases[] = {
        {Kind::button, "Save", "Button " + save, "Button " + save},
        {Kind::link, "Save", "Link " + save, "Link " + save},
        {Kind::field, "Save", "Field " + save, "Field " + save},
        {Kind::text, "Save", save, save},
        {Kind::image, "Save", std::nullopt, "Image"},
        {Kind::section, "Save", std::nullopt, "Section"},
        {Kind::button, "", std::nullopt, "Button"},
    };
    for (const auto& c : cases) {
        const ScreenElement element {c.kind, QString::fromUtf8(c.title), {0, 0, 10, 10}};
        EXPECT_EQ(element.label(), c.label) << element.hoverName().toStdString();
        EXPECT_EQ(element.hoverName(), c.hover);
    }
}

TEST(ScreenElement, KindsReadBackFromExactlyTheirSixWords)
{
    for (Kind kind :
        {Kind::button, Kind::link, Kind::field, Kind::image, Kind::text, Kind::section})
        EXPECT_EQ(ScreenElement::kindFromRaw(ScreenElement::rawValue(kind)), kind);
    EXPECT_EQ(ScreenElement::kindFromRaw("button"), std::nullopt);
    EXPECT_EQ(ScreenElement::kindFromRaw("Buttons"), std::nullopt);
    EXPECT_EQ(ScreenElement::kindFromRaw(""), std::nullopt);
}

TEST(ElementMap, ThePointFindsTheSmallestElementAndEdgesAreHalfOpen)
{
    const std::vector<ScreenElement> elements {
        {Kind::section, "", {0, 0, 800, 400}},
        {Kind::button, "Send", {300, 200, 120, 40}},
        {Kind::image, "", {300, 200, 120, 40}},
    };
    EXPECT_EQ(ElementMap::element({310, 210}, elements), elements[1]); // first of equal areas
    EXPECT_EQ(ElementMap::element({420, 210}, elements), elements[0]); // right edge is outside
    EXPECT_EQ(ElementMap::element({300, 200}, elements), elements[1]); // top-left is inside
    EXPECT_EQ(ElementMap::element({800, 10}, elements), std::nullopt);
}

} // namespace
} // namespace ombrel
