/*
 * Checks text fields from the inset arithmetic up to the painted look. The cell tests are pure
 * geometry, while the focus test needs a real active window and the placeholder test needs one
 * paint before colours can be read. Focus and activation arrive through the event loop, so the
 * test waits for each change before it looks at the border.
 */
#include "KitControlsSupport.h"

#include "kit/OMField.h"
#include "kit/OMType.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

TEST(KitInsetCell, CentresTheTextInsideTheInset)
{
    // The default inset takes 10 from each side, so 200 leaves 180, and text 16 high in a height
    // of 32 starts at (32 - 16) / 2 = 8.
    const OMInsetCell cell;
    EXPECT_EQ(cell.titleRect(QRectF(0, 0, 200, 32), 16), QRectF(10, 8, 180, 16));
    // Text at least as high as the room takes the room.
    EXPECT_EQ(cell.titleRect(QRectF(0, 0, 200, 32), 40), QRectF(10, 0, 180, 32));
    // With a rectangle that doesn't start at 0 its origin has to be added: x = 5 + 4, y = 5 + (30
    // - 10) / 2 = 15, width = 100 - 2 * 4.
    EXPECT_EQ(OMInsetCell({4, 2}).titleRect(QRectF(5, 5, 100, 30), 10), QRectF(9, 15, 92, 10));

    // The cell adds its side insets to the width, 50 + 2 * 10, and leaves the height alone. The
    // secure cell adds nothing.
    EXPECT_EQ(cell.cellSize({50, 16}), QSizeF(70, 16));
    EXPECT_EQ(OMSecureInsetCell().cellSize({50, 16}), QSizeF(50, 16));
}

TEST(KitField, SecureHidesItsCharacters)
{
    OMField plain("Name");
    OMField secret("Password", "hunter2", true);
    EXPECT_FALSE(plain.isSecure());
    EXPECT_EQ(plain.echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(secret.isSecure());
    EXPECT_EQ(secret.echoMode(), QLineEdit::Password);
    EXPECT_EQ(secret.text(), "hunter2");
    EXPECT_EQ(plain.height(), OMField::fieldHeight);
    EXPECT_EQ(plain.font(), OMType::body());
    EXPECT_EQ(plain.accessibleName(), "Name");
    // The text keeps 10 px from either edge.
    EXPECT_EQ(plain.textMargins().left(), 10);
    EXPECT_EQ(plain.textMargins().right(), 10);
}

TEST(KitField, TypingGivesTheAccentBorderAndLeavingTakesItBack)
{
    QWidget window;
    auto* field = new OMField("Name", {}, false, &window);
    auto* other = new OMField("Other", {}, false, &window);
    other->move(0, 40);
    window.show();
    // Widgets get keyboard focus only in the active window, so without this the waits below would
    // time out.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    // Focus is parked on the other field first, so that the resting border is read from a field
    // known to be unfocused.
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(field->surface().border, OM::line2());
    EXPECT_EQ(field->surface().borderWidth, 1);

    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->isFocused(); }));
    EXPECT_EQ(field->surface().border, OM::accent());
    EXPECT_EQ(field->surface().borderWidth, 1.5);
    EXPECT_EQ(field->surface().fill, OM::sunken());

    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !field->isFocused(); }));
    EXPECT_EQ(field->surface().borderWidth, 1);

    field->setEnabled(false);
    EXPECT_EQ(field->paintedOpacity(), 0.5);
}

TEST(KitField, PlaceholderShowsInTheThirdTextColour)
{
    // Pins the appearance to the same value that resolved(false) uses below, whatever the system
    // is set to.
    AppearanceScope scope(false);
    OMField field("Search");
    field.resize(200, 32);
    QImage shot(200, 32, QImage::Format_ARGB32_Premultiplied);
    field.render(&shot); // colours are resolved when the field paints
    EXPECT_EQ(field.palette().color(QPalette::PlaceholderText), OM::text3().resolved(false));
    field.setPlaceholderText(QString());
    EXPECT_EQ(field.placeholderText(), QString());
    field.setPlaceholderText("Find");
    EXPECT_EQ(field.placeholderText(), "Find");
}
