/*
 * Runs the lookup that fills a capture page's links with web addresses, against fake readings
 * whose answers and timing the tests set. The address fields are tried first, and the browser is
 * asked only when they give nothing; if neither answers, the page keeps the links it had. A
 * finished lookup tells of a change twice, by its result and by calling the update callback. The
 * later tests hold the reading at a gate, take the page away, then open the gate and expect no
 * effect.
 */
#include "EditorFakes.h"

#include "editor/EditorPages.h"
#include "editor/PageAddressLookup.h"
#include "markup/canvas/CanvasView.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

class PageAddressLookupTest : public ::testing::Test {
protected:
    void TearDown() override { reading->openAll(); }

    std::shared_ptr<FakeReading> reading = std::make_shared<FakeReading>();
    FakeLibrary library;
    // Declared last because its initializer uses both members above, and members are built in
    // order of declaration.
    EditorPages pages {library.services(reading->readers()), false};
};

} // namespace

TEST_F(PageAddressLookupTest, FindsTheAddressByEitherRoute)
{
    struct Case {
        const char* name;
        QStringList fields;
        std::optional<qint32> browser;
        std::optional<QString> asked;
        std::vector<Markup::PageLink> want;
        int asks;
    } cases[] = {
        {"the address fields answer; the browser is not asked", {"https://a.example", "https://b"},
            7, QString("https://never"), {{"https://a.example", true}, {"https://b", true}}, 0},
        {"the browser answers", {}, 7, QString("https://asked.example"),
            {{"https://asked.example", true}}, 1},
        {"no browser", {}, std::nullopt, std::nullopt, {{"https://kept", false}}, 0},
        {"the browser has nothing", {}, 7, std::nullopt, {{"https://kept", false}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reading->addresses = c.fields;
        reading->browser = c.browser;
        reading->asked = c.asked;
        // The fake is shared by all the cases, so its count has to start again for each.
        reading->askedReads = 0;
        CapturePage& page = pages.add(test::picture(), someSource(), true, false);
        // A link already on the page tells the two outcomes apart: found addresses replace it, and
        // a lookup without an answer leaves it.
        page.canvas().updateMarkup([](Markup& markup) {
            markup.links = {{"https://kept", false}};
        });
        int updated = 0;
        const bool changed = QCoro::waitFor(PageAddressLookup::run(page.weak_from_this(),
            someSource(), reading->readers(), [&](CapturePage&) { ++updated; }));
        EXPECT_EQ(changed, c.want.front().url != "https://kept");
        EXPECT_EQ(updated, changed ? 1 : 0);
        EXPECT_EQ(page.canvas().markup().links, c.want);
        EXPECT_EQ(reading->askedReads, c.asks);
    }
}

TEST_F(PageAddressLookupTest, ALookupThatFinishesAfterItsPageWasRemovedChangesNothing)
{
    reading->addresses = {"https://late.example"};
    reading->addressGate.close();
    pages.add(test::picture(), std::nullopt, true, false);
    CapturePage& page = pages.add(test::picture(), someSource(), true, false);
    bool updated = false;
    auto lookup = PageAddressLookup::run(page.weak_from_this(), someSource(), reading->readers(),
        [&](CapturePage&) { updated = true; });
    pages.removeCurrentPage();
    reading->addressGate.open();
    EXPECT_FALSE(QCoro::waitFor(std::move(lookup)));
    EXPECT_FALSE(updated);
    // The removed page is still held here, so its weak pointer can still be locked; the lookup has
    // to notice the removal itself.
    EXPECT_TRUE(pages.removedPage()->page->canvas().markup().links.empty());
}

TEST_F(PageAddressLookupTest, ALookupThatFinishesAfterTheEditorClosedChangesNothing)
{
    reading->addresses = {"https://late.example"};
    reading->addressGate.close();
    auto set = std::make_unique<EditorPages>(library.services(reading->readers()), false);
    CapturePage& page = set->add(test::picture(), someSource(), true, false);
    // The reference dies with the set, so only this weak pointer may be used after the reset.
    std::weak_ptr<CapturePage> weak = page.weak_from_this();
    bool updated = false;
    auto lookup = PageAddressLookup::run(
        weak, someSource(), reading->readers(), [&](CapturePage&) { updated = true; });
    set.reset();
    reading->addressGate.open();
    EXPECT_FALSE(QCoro::waitFor(std::move(lookup)));
    EXPECT_FALSE(updated);
    EXPECT_TRUE(weak.expired());
}
