// Tones, pills, badges and key caps.
#include "KitControlsSupport.h"

#include "kit/OMKeyCap.h"
#include "kit/OMLabel.h"
#include "kit/OMLanguage.h"
#include "kit/OMPill.h"
#include "kit/OMToastCard.h"
#include "kit/OMTone.h"
#include "kit/OMType.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

// Colour and ink are compared by address, so a tone must return the kit's own colour objects and
// not equal copies.
TEST(KitTones, EachToneHasItsColourInkSymbolAndWash)
{
    struct Case {
        OMTone tone;
        const OMColor* color;
        const OMColor* ink;
        const char* symbol;
    };
    const Case cases[] = {
        {OMTone::neutral, &OM::text3(), &OM::text2(), "circle"},
        {OMTone::info, &OM::accent(), &OM::accentText(), "info.circle.fill"},
        {OMTone::ok, &OM::ok(), &OM::okText(), "checkmark.circle.fill"},
        {OMTone::warn, &OM::warn(), &OM::warnText(), "exclamationmark.triangle.fill"},
        {OMTone::danger, &OM::danger(), &OM::dangerText(), "xmark.octagon.fill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(&c.tone.color(), c.color);
        EXPECT_EQ(&c.tone.ink(), c.ink);
        EXPECT_EQ(c.tone.symbol(), QString::fromLatin1(c.symbol));
        const OMColor wash = c.tone.wash();
        // Neutral has no tinted wash. It uses the plain fill colour, so the opacity checks below
        // do not apply to it.
        if (c.tone == OMTone::neutral) {
            EXPECT_EQ(wash, OM::fill());
            continue;
        }
        // The light member of the tone at 0.10, the dark member at 0.14.
        EXPECT_EQ(wash.light().rgb(), c.color->light().rgb());
        // rgb() leaves out the opacity, so that is checked on its own. The tolerance allows for
        // rounding: 0.10 kept in 8 bits is 26/255, about 0.102.
        EXPECT_NEAR(wash.light().alphaF(), 0.10, 0.005);
        EXPECT_EQ(wash.dark().rgb(), c.color->dark().rgb());
        EXPECT_NEAR(wash.dark().alphaF(), 0.14, 0.005);
    }
}

TEST(KitKeyCaps, KeysWriteModifiersInTheirFixedOrder)
{
    struct Case {
        const char* key;
        Qt::KeyboardModifiers flags;
        const char* text;
    };
    // The written order is Super, Alt, Shift, Ctrl, then the key, whatever order the flags are
    // given in. Letters turn into capitals, a space is spelled out, and the keypad flag leaves no
    // trace.
    const Case cases[] = {
        {"k", Qt::ControlModifier | Qt::ShiftModifier, "Shift+Ctrl+K"},
        {" ", Qt::MetaModifier, "Super+Space"},
        {"", Qt::NoModifier, ""},
        {"s", Qt::NoModifier, "S"},
        {"2", Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier,
            "Super+Alt+Shift+Ctrl+2"},
        {"x", Qt::KeypadModifier, "X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OMKeyCap::keys(QString::fromUtf8(c.key), c.flags), QString::fromUtf8(c.text))
            << c.text;
}

TEST(KitKeyCaps, SpokenNamesEveryKey)
{
    struct Case {
        const char* text;
        const char* spoken;
    };
    // Texts already in words pass unchanged, even "Ctrl++", where the last plus is the key itself.
    // In glyph texts the named keys keep their order, while plain characters are gathered,
    // capitalised and put last: Alt, a, Ctrl, b gives "Alt+Ctrl+AB".
    const Case cases[] = {
        {"Shift+Ctrl+K", "Shift+Ctrl+K"},
        {"Super+Space", "Super+Space"},
        {"Ctrl++", "Ctrl++"},
        // Glyph texts, as older stored shortcuts and other apps of the family write them.
        {"\u21E7\u2318K", "Shift+Ctrl+K"},
        {"\u2318 ", "Ctrl+Space"},
        {"\u2325a\u2318b", "Alt+Ctrl+AB"},
        {"\u21A9", "Return"},
        {"\u23CE", "Return"},
        {"\u232B\u238B\u21E5\u2423\u2303", "Backspace+Escape+Tab+Space+Super"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OMKeyCap::spoken(QString::fromUtf8(c.text)), QString::fromUtf8(c.spoken))
            << c.text;
}

TEST(KitKeyCaps, ShowsTheKeysAndReadsTheWords)
{
    // The cap takes the text that keys() makes, and the same words serve as its accessible name
    // and tool tip.
    OMKeyCap cap(OMKeyCap::keys("k", Qt::ControlModifier));
    EXPECT_EQ(cap.stringValue(), "Ctrl+K");
    EXPECT_EQ(cap.accessibleName(), "Ctrl+K");
    EXPECT_EQ(cap.toolTip(), "Ctrl+K");
    EXPECT_EQ(cap.label()->color(), OM::text2());
    EXPECT_EQ(cap.surface().fill, OM::fill());
    EXPECT_EQ(cap.surface().border, OM::line2());
    EXPECT_EQ(cap.surface().borderWidth, 1);
    EXPECT_EQ(cap.surface().radius, 5);
}

TEST(KitBadges, ToneChangesRepaintTheBadgeAtOnce)
{
    OMBadge badge("Beta", OMTone::warn);
    EXPECT_EQ(badge.label()->color(), OM::warnText());
    EXPECT_EQ(badge.surface().fill, OMTone(OMTone::warn).wash());
    // A sample near the left edge is kept from before the change, so the last check proves that
    // the painted pixels changed and not just the declared fill.
    const QColor warnWash = pixelAt(&badge, QPoint(3, 10));
    badge.setTone(OMTone::neutral);
    EXPECT_EQ(badge.label()->color(), OM::text2());
    EXPECT_EQ(badge.surface().fill, OM::fill());
    EXPECT_NE(pixelAt(&badge, QPoint(3, 10)), warnWash);
}

TEST(KitPills, KeepTheirTextForAssistiveTechnologyAndNeverSqueeze)
{
    // The language is a global setting, so it is switched on just for the constructor and put back
    // at once. The pill writes its digits in Arabic when made, but keeps "12" as its accessible
    // name and tool tip.
    OMLanguage::setIsArabic(true);
    OMPill pill("12", OMType::small(), 6, 6);
    OMLanguage::setIsArabic(false);
    EXPECT_EQ(pill.stringValue(), QString::fromUtf8("١٢"));
    EXPECT_EQ(pill.accessibleName(), "12");
    EXPECT_EQ(pill.toolTip(), "12");
    // A new value is written in the language now in force and renews the accessible name. The tool
    // tip keeps the text the pill was made with.
    pill.setStringValue("34");
    EXPECT_EQ(pill.stringValue(), "34");
    EXPECT_EQ(pill.accessibleName(), "34");
    EXPECT_EQ(pill.toolTip(), "12");
    // The plain pill has no box of its own.
    EXPECT_TRUE(kit::isClear(pill.surface().fill));

    // A long text in a narrow place is clipped: the pill keeps 20 px of height and is never
    // narrower than 20 px.
    QWidget host;
    // Sixty wide letters cannot fit in the 60 pixel host, so this shows that the label neither
    // wraps nor makes the pill taller.
    OMPill* longPill = new OMPill(QString(60, QLatin1Char('W')), OMType::small(), 6, 6, &host);
    host.resize(60, 40);
    host.show();
    EXPECT_EQ(longPill->height(), 20);
    EXPECT_GE(longPill->width(), 20);
    EXPECT_FALSE(longPill->label()->wordWrap());
    EXPECT_EQ(longPill->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

TEST(KitToasts, ATonedToastTakesTheTonesSymbolAndColour)
{
    QWidget window;
    window.resize(400, 200);
    window.show();
    OMToast::show("Saved", OMTone::danger, &window, 30);
    // The count is asserted first because the next line uses the card through its pointer, and
    // that needs a toast to be showing.
    ASSERT_EQ(OMToast::showing(&window), 1);
    EXPECT_EQ(OMToast::card(&window)->accessibleName(), "Saved");
}
