/*
 * Tests the window that asks whether to send one picture or all of them, and the fan of pictures
 * drawn for it. Each test opens the window through a static call, reaches it through `current()`,
 * and answers with a key or a click. The answer arrives in a callback as false for this picture or
 * true for all; cancelling closes the window without calling back. One window is open at a time,
 * so each test has to close its own before it ends.
 */
#include "sending/SendChoiceWindow.h"
#include "kit/GlassButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

using ombrel::PictureFan;
using ombrel::SendChoiceWindow;

namespace {

// A new QImage holds undefined pixels, so it is filled before use.
QImage filledPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkCyan);
    return image;
}

// Collects the answers in a list, not a single value, so that no answer, one answer and a repeated
// one can be told apart. The callback keeps a pointer to this object, which must therefore live
// until its window has closed.
struct Asked {
    std::vector<bool> answers;
    // The count is separate from the three sample pictures: ask(5) offers five while still passing
    // three.
    void ask(int count = 3)
    {
        SendChoiceWindow::ask(QStringLiteral("Send"), filledPicture(400, 300),
            {filledPicture(400, 300), filledPicture(300, 400), filledPicture(10, 10)}, count,
            [this](bool all) { answers.push_back(all); });
    }
};

// sendEvent delivers before it returns, so the effect can be checked on the next line. It goes
// straight to the target, whichever widget has the focus.
void press(QWidget* target, Qt::Key key, const QString& text = {},
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(SendChoiceWindowTest, KeysAnswerOrCancel)
{
    struct Case {
        Qt::Key key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        // Empty means the key cancels and no answer is given.
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {Qt::Key_1, "1", Qt::NoModifier, false},
        {Qt::Key_2, "2", Qt::NoModifier, true},
        {Qt::Key_Return, "\r", Qt::NoModifier, true},
        {Qt::Key_Enter, "\r", Qt::KeypadModifier, true},
        {Qt::Key_Escape, {}, Qt::NoModifier, std::nullopt},
    };
    for (const Case& c : cases) {
        Asked asked;
        asked.ask();
        SendChoiceWindow* window = SendChoiceWindow::current();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        press(window, Qt::Key_A, "a"); // other keys pass on
        EXPECT_EQ(SendChoiceWindow::current(), window);
        press(window, c.key, c.text, c.modifiers);
        EXPECT_EQ(SendChoiceWindow::current(), nullptr) << c.key;
        // The closed window is still read through this pointer, so its object must not be deleted
        // during the key press.
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(asked.answers, c.answer ? std::vector<bool> {*c.answer} : std::vector<bool> {})
            << c.key;
    }
}

// The digits and Return are shortcuts only within the window itself. A user typing elsewhere while
// it is open must not send pictures by accident.
TEST(SendChoiceWindowTest, KeysTypedIntoAnotherWindowPassThrough)
{
    QLineEdit field;
    field.show();
    Asked asked;
    asked.ask();
    press(&field, Qt::Key_1, "1");
    press(&field, Qt::Key_Return, "\r");
    EXPECT_NE(SendChoiceWindow::current(), nullptr);
    EXPECT_TRUE(asked.answers.empty());
    // Closes the window for the next test, and shows that cancelling gives no answer.
    SendChoiceWindow::current()->cancelPressed();
    EXPECT_TRUE(asked.answers.empty());
}

// Replacing an open window counts as a cancel for the earlier caller, whose list stays empty.
// Comparing whole lists also catches a click that answers twice.
TEST(SendChoiceWindowTest, CardsAndCancelAnswerOnceAndANewAskReplacesTheOld)
{
    Asked first;
    first.ask();
    EXPECT_EQ(SendChoiceWindow::current()->allCard()->text(), "All 3 pictures");
    EXPECT_EQ(SendChoiceWindow::current()->allCard()->toolTip(), "All 3 pictures. Key: Return.");
    EXPECT_EQ(SendChoiceWindow::current()->thisCard()->toolTip(), "This picture. Key: 1.");
    EXPECT_EQ(SendChoiceWindow::current()->cancelButton()->toolTip(),
        "Go back to the picture. Esc does the same.");
    Asked second;
    second.ask(5);
    EXPECT_TRUE(first.answers.empty());
    SendChoiceWindow::current()->allCard()->click();
    EXPECT_EQ(second.answers, std::vector<bool> {true});

    Asked third;
    third.ask();
    SendChoiceWindow::current()->thisCard()->click();
    EXPECT_EQ(third.answers, std::vector<bool> {false});
    Asked fourth;
    fourth.ask();
    SendChoiceWindow::current()->cancelButton()->click();
    EXPECT_EQ(SendChoiceWindow::current(), nullptr);
    EXPECT_TRUE(fourth.answers.empty());
}

TEST(SendChoiceWindowTest, TheFanStacksUpToThreePicturesBehindTheFirst)
{
    const QRectF bounds(0, 0, 252, 150);
    // Two pictures: the box is inset 12 by 6; the second sits 12 right and 6 up.
    const QRectF front = PictureFan::pictureRect(bounds, QSizeF(200, 100), 0, 2);
    // The box is 252 - 24 = 228 wide and 150 - 12 = 138 high. A 200 by 100 picture fits at the
    // smaller scale, 1.14, which gives 228 by 114, centred at (126, 75). The second picture's
    // right edge then lands on 252, just inside the bounds.
    const QRectF back = PictureFan::pictureRect(bounds, QSizeF(200, 100), 1, 2);
    EXPECT_EQ(front, QRectF(12, 18, 228, 114));
    EXPECT_EQ(back, front.translated(12, -6));
    // A picture of no size does not divide by zero.
    const QRectF empty = PictureFan::pictureRect(bounds, QSizeF(0, 0), 0, 1);
    // An infinite or undefined width would spread into the drawing, so the result must stay finite
    // and centred.
    EXPECT_TRUE(std::isfinite(empty.width()));
    EXPECT_EQ(empty.center(), bounds.center());

    std::vector<QImage> five(5, filledPicture(4, 3));
    EXPECT_EQ(PictureFan(five).pictures().size(), 3u);
}
