/*
 * Checks the popup list of chat windows a picture can be sent to. The content tests build a list
 * without showing it and read its rows, marks, height and placement. The others show it next to a
 * real button and drive it with clicks and keys, while a fake desktop stands in for other apps,
 * time and system-wide clicks. There is one current list at a time, and the fixture captures the
 * click callback it registers, so a test can play a click in another app by calling it.
 */
#include "sending/SendList.h"
#include "kit/OMLayer.h"
#include "kit/OMMotion.h"
#include "sending/CompanyLogo.h"
#include "support/ChatFakes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

using ombrel::ChatSender;
using ombrel::CompanyLogoView;
using ombrel::SendList;
using ombrel::SendRow;
using ombrel::test::FakeDesk;

namespace {

// Without `picked`, choosing the row does nothing. With it, the vector must outlive the list,
// because the callback keeps the bare pointer and appends the title when the row is chosen.
SendList::Entry entry(
    qint32 app, const QString& name, const QString& title, std::vector<QString>* picked = nullptr)
{
    SendList::Entry e;
    e.appID = app;
    e.appName = name;
    e.title = title;
    e.pick = [picked, title] {
        if (picked)
            picked->push_back(title);
    };
    return e;
}

// What the list shows, top to bottom: "row <title>", "header <app>", "separator", "note".
QStringList outline(const SendList& list)
{
    QStringList out;
    // The order of the questions matters. A row has a trailing label of its own, so rows are
    // sorted out first, and a header is told by its logo before any label is taken for a note.
    // What has neither logo nor label counts as a separator.
    for (QWidget* view : list.contentViews()) {
        if (auto* row = qobject_cast<SendRow*>(view))
            out.append(QStringLiteral("row ") + row->text());
        else if (auto* logo = view->findChild<CompanyLogoView*>())
            out.append(QStringLiteral("header ") + logo->accessibleName());
        else if (auto* label = view->findChild<QLabel*>())
            out.append(QStringLiteral("note ") + label->text());
        else
            out.append(QStringLiteral("separator"));
    }
    return out;
}

// An editor-like window holding the send button the list is anchored to; it records the keys
// and clicks that reach it.
class Anchor : public QPushButton {
public:
    // Shown at a fixed position, so the list has a visible button to be placed against and the
    // tests know which part of the screen is free.
    Anchor()
        : QPushButton(QStringLiteral("Send"))
    {
        setGeometry(700, 700, 120, 32);
        show();
    }
    std::vector<int> keys;
    int presses = 0;

protected:
    // The base class is not called, so Space or Enter would be recorded without pressing the
    // button.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        QPushButton::mousePressEvent(event);
    }
};

class SendListTest : public ::testing::Test {
protected:
    // Replaces the system-wide click watch. The callback is kept in `clicked` for the test to
    // call, and `watching` goes up for each watch started and down when its stop handle runs, so a
    // value of 0 shows that the list let go of its watch.
    void SetUp() override
    {
        ChatSender::world().watchClicks = [this](std::function<void()> onClick) {
            clicked = std::move(onClick);
            ++watching;
            return ChatSender::StopWatching([this] { --watching; });
        };
    }
    // A list left open by a test must go before the anchor and the counters it refers to are
    // destroyed, and TearDown runs ahead of the members' destructors.
    void TearDown() override
    {
        if (SendList::current())
            SendList::current()->dismiss();
    }
    FakeDesk desk;
    Anchor anchor;
    std::function<void()> clicked;
    int watching = 0;
};

} // namespace

TEST(SendListContentTest, GroupsWindowsUnderAHeaderPerRunOfOneApp)
{
    // The last window has the same app name as the first two but comes after Safari. It gets a
    // second "Slack" header, since windows are grouped by neighbouring entries and not gathered by
    // name.
    const SendList list({entry(1, "Slack", "general"), entry(1, "Slack", "random"),
                            entry(2, "Safari", "Docs"), entry(3, "Slack", "other team")},
        std::nullopt, {});
    EXPECT_EQ(outline(list),
        (QStringList {"row Click in your chat, then Send to Chat.", "separator", "header Slack",
            "row general", "row random", "header Safari", "row Docs", "header Slack",
            "row other team"}));
    // Four windows plus the fixed first row, which stands for sending to wherever the cursor is.
    // Window n is therefore at rows()[n + 1], counting windows from 0.
    EXPECT_EQ(list.rows().size(), 5u);
    EXPECT_EQ(list.rows()[1]->toolTip(), "Send to general in Slack");
    EXPECT_EQ(list.rows()[0]->toolTip(),
        "The old way: click into a chat, and the picture goes where your cursor is.");
    EXPECT_EQ(list.accessibleName(), "Send to");
    EXPECT_EQ(list.width(), SendList::listWidth);
}

TEST(SendListContentTest, OnlyTheFirstWindowOfTheCursorsAppIsMarked)
{
    struct Case {
        std::optional<QString> cursorApp;
        std::vector<QString> symbols; // of the window rows
    };
    const Case cases[] = {
        {QStringLiteral("Slack"), {"checkmark", "bubble.left", "bubble.left", "macwindow"}},
        {QStringLiteral("Teams"), {"bubble.left", "bubble.left", "bubble.left", "macwindow"}},
        {std::nullopt, {"bubble.left", "bubble.left", "bubble.left", "macwindow"}},
    };
    // Covers a cursor app with three windows in the list, one with no window there, and no known
    // cursor app. The last two must mark nothing.
    for (const Case& c : cases) {
        const SendList list({entry(1, "Slack", "a"), entry(1, "Slack", "b"), entry(1, "Slack", "c"),
                                entry(2, "Arcade", "Level 1")},
            c.cursorApp, {});
        std::vector<QString> symbols;
        int marked = 0;
        // Starts at 1 to skip the fixed cursor row.
        for (size_t i = 1; i < list.rows().size(); ++i) {
            SendRow* row = list.rows()[i];
            symbols.push_back(row->symbol());
            marked += row->isSelected();
            // The list is never shown here, so isVisible() would be false for each label.
            // isVisibleTo() tells whether the label would show once its row does.
            EXPECT_EQ(row->trailingLabel()->isVisibleTo(row), row->isSelected());
            if (row->isSelected()) {
                EXPECT_EQ(row->trailingLabel()->text(), "Your cursor is here");
            }
        }
        EXPECT_EQ(symbols, c.symbols) << c.cursorApp.value_or("none").toStdString();
        // An empty optional compares unequal to a string, so the case without a cursor app expects
        // 0 as well.
        EXPECT_EQ(marked, c.cursorApp == QStringLiteral("Slack") ? 1 : 0);
    }
}

TEST(SendListContentTest, AnEmptyListSaysSoAndALongOneScrollsAtTheCap)
{
    const SendList empty({}, std::nullopt, {});
    EXPECT_EQ(outline(empty),
        (QStringList {"row Click in your chat, then Send to Chat.", "separator",
            "note No open chat windows"}));
    EXPECT_LT(empty.height(), SendList::maxHeight);
    EXPECT_FALSE(empty.scrolls());

    // Twenty rows are enough to pass the height cap, so the list stops growing and scrolls
    // instead.
    std::vector<SendList::Entry> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(entry(1, "Slack", QStringLiteral("channel %1").arg(i)));
    const SendList full(many, std::nullopt, {});
    EXPECT_EQ(full.height(), SendList::maxHeight);
    EXPECT_TRUE(full.scrolls());
}

TEST(SendListContentTest, GoesAboveTheButtonWhenThereIsRoomElseBelow)
{
    const QRect button(900, 700, 120, 32);
    const QSize size(340, 200);
    auto [above, fromAbove] = SendList::placement(button, size, QRect(0, 0, 1920, 1080));
    // The right edge is 900 + 120 = 1020, so x is 1020 - 340 = 680, and y is 700 - 6 - 200 = 494.
    // The second result is the corner nearest the button in unit coordinates, here bottom right.
    EXPECT_EQ(above, QRect(680, 494, 340, 200)); // right edges line up, 6 px gap
    EXPECT_EQ(fromAbove, QPointF(1, 1));
    auto [below, fromBelow]
        = SendList::placement(QRect(900, 100, 120, 32), size, QRect(0, 0, 1920, 1080));
    // Above the button the list would start at 100 - 6 - 200 = -106, off the screen, so it goes to
    // 100 + 32 + 6 = 138 and its nearest corner is the top right.
    EXPECT_EQ(below, QRect(680, 138, 340, 200));
    EXPECT_EQ(fromBelow, QPointF(1, 0));
}

TEST_F(SendListTest, RowsPickAfterClosingAndOnlyTwelveRowsRise)
{
    std::vector<QString> picked;
    std::vector<SendList::Entry> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(entry(1, "Slack", QStringLiteral("channel %1").arg(i), &picked));
    SendList::show(many, &anchor, std::nullopt, {}, {});
    SendList* list = SendList::current();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(watching, 1);
    int rising = 0;
    for (SendRow* row : list->rows()) {
        // The animation sits on the widget around the row, and that widget may have no layer at
        // all, hence the null check. Of the 21 rows, 12 rise.
        const ombrel::OMLayer* layer = ombrel::OMMotion::layer(row->parentWidget());
        rising += layer && layer->animationKeys().contains(QStringLiteral("om.stagger"));
    }
    EXPECT_EQ(rising, ombrel::OMMotion::isStill() ? 0 : 12);

    // Row 3 is "channel 2", as the fixed row takes index 0. By the time click() returns, the pick
    // has run, the list is gone and its click watch has ended.
    list->rows()[3]->click();
    EXPECT_EQ(picked, std::vector<QString> {"channel 2"});
    EXPECT_EQ(SendList::current(), nullptr);
    EXPECT_EQ(watching, 0);
}

TEST_F(SendListTest, EscapeClosesTheListAndGoesNoFurther)
{
    SendList::show({entry(1, "Slack", "general")}, &anchor, std::nullopt, {}, {});
    // Both keys are sent to the anchor, not to the list. An ordinary key must arrive there and
    // leave the list open, while Escape must be taken before the anchor sees it.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&anchor, &other);
    EXPECT_EQ(anchor.keys, std::vector<int> {Qt::Key_A});
    ASSERT_NE(SendList::current(), nullptr);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&anchor, &escape);
    EXPECT_EQ(anchor.keys, std::vector<int> {Qt::Key_A});
    EXPECT_EQ(SendList::current(), nullptr);
}

TEST_F(SendListTest, AClickOnTheEditorClosesTheListAndStillReachesTheButton)
{
    SendList::show({entry(1, "Slack", "general")}, &anchor, std::nullopt, {}, {});
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, anchor.mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&anchor, &press);
    EXPECT_EQ(SendList::current(), nullptr);
    EXPECT_EQ(anchor.presses, 1);
}

TEST_F(SendListTest, AClickIntoAnotherAppsChatBoxAnswersOnce)
{
    int answered = 0;
    desk.front = desk.notes;
    desk.spot = ChatSender::CursorSpot::elsewhere;
    SendList::show({entry(1, "Slack", "general")}, &anchor, std::nullopt, {}, [&] { ++answered; });
    // Calling an empty std::function would throw, so stop here if the list never registered its
    // callback.
    ASSERT_TRUE(clicked);
    // The callback carries no position, so the cursor has to be in place before it is called.
    QCursor::setPos(5, 5); // over no window of ours
    clicked();
    EXPECT_EQ(SendList::current(), nullptr);
    // The click lands in Slack's message box a little later.
    desk.frontChanges.emplace(200, desk.slack);
    desk.run(2);
    // Having another app in front is not enough for an answer: the cursor is still outside a chat
    // box.
    EXPECT_EQ(answered, 0);
    desk.spot = ChatSender::CursorSpot::chatBox;
    desk.run();
    EXPECT_EQ(answered, 1);
    // The answer ends the waiting after the third pause of 150, instead of using up all six as in
    // the case below.
    EXPECT_EQ(desk.sleepsOf(150), 3);

    // A click elsewhere that never reaches a chat box: six checks, no answer.
    answered = 0;
    desk.front = desk.slack;
    desk.spot = ChatSender::CursorSpot::elsewhere;
    // Forgets the three pauses counted so far, which would otherwise make the total below 9.
    desk.sleeps.clear();
    SendList::show({entry(1, "Slack", "general")}, &anchor, std::nullopt, {}, [&] { ++answered; });
    clicked();
    desk.run();
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(desk.sleepsOf(150), 6);
}

TEST_F(SendListTest, ANewListReplacesTheOldOneWhoseCallbackIsNeverCalled)
{
    int oldAnswers = 0;
    SendList::show({}, &anchor, std::nullopt, {}, [&] { ++oldAnswers; });
    // The next show() overwrites `clicked`, so the first list's callback is copied now to be
    // called after that list has been replaced.
    std::function<void()> oldClicked = clicked;
    SendList* first = SendList::current();
    SendList::show({}, &anchor, std::nullopt, {}, {});
    EXPECT_NE(SendList::current(), first);
    QCursor::setPos(5, 5);
    desk.front = desk.slack;
    oldClicked();
    desk.run();
    EXPECT_EQ(oldAnswers, 0);
    // The new list's watch is the one left: the replaced list has stopped its own.
    EXPECT_EQ(watching, 1);
}
