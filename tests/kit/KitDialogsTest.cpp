// The kit's alerts, text request and sheet.
#include "KitControlsSupport.h"

#include "kit/OMAlert.h"
#include "kit/OMButton.h"
#include "kit/OMField.h"
#include "kit/OMSheet.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Delivers the press and the release straight to the target, which therefore needs no keyboard
// focus. Both events have been handled by the time this returns.
void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &up);
}

// Waits for a message box below the window to become visible. The search returns the first box it
// finds, so an earlier alert must be deleted before the next is awaited. If the wait runs out, the
// result is null when there is no box, but a box that exists and is still hidden is returned.
QMessageBox* openAlert(QWidget* window)
{
    QMessageBox* alert = nullptr;
    waitUntil([&] {
        alert = window->findChild<QMessageBox*>();
        return alert && alert->isVisible();
    });
    return alert;
}

} // namespace

// One value below the range, one above it and one inside: the first two move to the nearest limit
// and the third passes unchanged.
TEST(KitSheet, ClampsItsWidth)
{
    EXPECT_EQ(OMSheet::clampWidth(300), 480);
    EXPECT_EQ(OMSheet::clampWidth(900), 720);
    EXPECT_EQ(OMSheet::clampWidth(600), 600);
}

// The tone chooses the icon unless the action is destructive, which forces Critical. The two warn
// rows show this: the same tone gives Warning when plain and Critical when destructive.
TEST(KitAlert, StyleFollowsToneAndDestructiveness)
{
    struct Case {
        OMTone tone;
        bool destructive;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {OMTone::danger, false, QMessageBox::Critical},
        {OMTone::warn, false, QMessageBox::Warning},
        {OMTone::warn, true, QMessageBox::Critical},
        {OMTone::info, false, QMessageBox::Information},
        {OMTone::ok, false, QMessageBox::Information},
        {OMTone::neutral, true, QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        // The box is made without a window and never shown, so the unique_ptr is what deletes it.
        std::unique_ptr<QMessageBox> alert(OMAlert::make(
            "Delete?", std::nullopt, "Delete", OMWords::cancel(), c.destructive, c.tone));
        EXPECT_EQ(alert->icon(), c.icon) << int(c.tone) << c.destructive;
        EXPECT_EQ(alert->buttons().size(), 2);
        EXPECT_EQ(OMAlert::actionButton(alert.get())->text(), "Delete");
        // Cancel must be the escape button, so that dismissing the alert with Escape counts as
        // declining.
        EXPECT_EQ(alert->escapeButton()->text(), "Cancel");
    }
    // Without a cancel title the alert has just its one action button.
    std::unique_ptr<QMessageBox> single(
        OMAlert::make("Saved", QString("All done."), "OK", std::nullopt, false, OMTone::ok));
    EXPECT_EQ(single->buttons().size(), 1);
    EXPECT_EQ(single->informativeText(), "All done.");
}

// Return accepts a plain confirmation but declines a destructive one, so a reflex key press cannot
// destroy anything.
TEST(KitAlert, ADestructiveConfirmTakesReturnAsCancel)
{
    QWidget window;
    window.resize(500, 300);
    window.show();
    for (const bool destructive : {true, false}) {
        SCOPED_TRACE(destructive ? "destructive" : "plain");
        // The optional separates "not answered yet" from an answer of no, which the wait below
        // depends on.
        std::optional<bool> answer;
        OMAlert::confirm("Empty the trash?", QString("You can't undo this."), "Empty", "Cancel",
            destructive, &window, [&](bool yes) { answer = yes; });
        QMessageBox* alert = openAlert(&window);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        auto* action = qobject_cast<QPushButton*>(OMAlert::actionButton(alert));
        ASSERT_NE(action, nullptr);
        if (destructive) {
            // As Return is taken by Cancel here, the destructive action has a shortcut of its own.
            EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
        }
        press(alert, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, !destructive);
        // Runs pending deletions now. A closed alert still waiting to be deleted could be the
        // first box found in the next pass, and openAlert would then wait for it to become
        // visible.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Three alerts in turn: one without a retry callback, one whose retry is declined and one whose
// retry is taken.
TEST(KitAlert, ProblemOffersTryAgainOnlyWithARetry)
{
    QWidget window;
    window.show();
    OMAlert::problem("Could not save", std::nullopt, &window);
    QMessageBox* alert = openAlert(&window);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), "OK");
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    alert->buttons().front()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Both alerts with a retry share this counter, so it must still be 0 after the first is
    // dismissed and reach exactly 1 after the second is accepted.
    int retried = 0;
    OMAlert::problem(
        "Could not send", QString("The network is down."), &window, [&] { ++retried; });
    alert = openAlert(&window);
    ASSERT_NE(alert, nullptr);
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(OMAlert::actionButton(alert)->text(), "Try again");
    alert->escapeButton()->click();
    EXPECT_EQ(retried, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    OMAlert::problem("Could not send", std::nullopt, &window, [&] { ++retried; });
    alert = openAlert(&window);
    ASSERT_NE(alert, nullptr);
    OMAlert::actionButton(alert)->click();
    EXPECT_TRUE(waitUntil([&] { return retried == 1; }));
}

TEST(KitAlert, AskForTextTrimsAndGivesNothingWhenBlank)
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    struct Case {
        const char* typed;
        bool confirm;
        std::optional<QString> answer;
    };
    // Surrounding spaces are trimmed, and text that is blank after trimming gives the same empty
    // answer as cancelling. The last case types a valid name and cancels, so the name must be
    // dropped.
    const Case cases[] = {
        {"  name  ", true, QString("name")},
        {"   ", true, std::nullopt},
        {"", true, std::nullopt},
        {"name", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The outer optional tells whether the callback ran, the inner one holds what it
        // delivered. With a single level, a blank answer would look the same as no answer.
        std::optional<std::optional<QString>> answer;
        OMSheet* sheet = OMAlert::askForText("Rename the picture", QString("A new name."), "Name",
            "old", "Rename", &window, [&](std::optional<QString> text) { answer = text; });
        auto* field = sheet->findChild<OMField*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), "old");
        EXPECT_EQ(field->placeholderText(), "Name");
        EXPECT_TRUE(waitUntil([&] { return sheet->sheetWindow()->isVisible(); }));
        field->setText(QString::fromUtf8(c.typed));
        // Return in the field confirms; Escape cancels.
        press(field, c.confirm ? Qt::Key_Return : Qt::Key_Escape);
        // There is no wait here: the callback has to run while the key event is being handled.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.answer);
        // Deferred deletions run while answer, which the callback refers to, is still in scope.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(KitSheet, FooterOrderKeysAndASingleAnswer)
{
    auto* help = new OMButton("Help", OMButton::Kind::quiet);
    // The QPointer turns null when the sheet is deleted, which lets the test check its lifetime
    // further down. The requested width of 300 is below the minimum, so the sheet comes out at
    // 480.
    QPointer<OMSheet> sheet = new OMSheet("Delete 3 pictures?", "They go to the trash.", nullptr,
        "Delete", OMSheet::defaultCancel(), true, {help}, 300);
    EXPECT_EQ(sheet->width(), 480);
    // Extra buttons come first, then Cancel, and the confirming button is last.
    EXPECT_EQ(sheet->buttonTitles(), QStringList({"Help", "Cancel", "Delete"}));
    EXPECT_EQ(sheet->primary()->kind(), OMButton::Kind::danger);
    EXPECT_EQ(sheet->accessibleName(), "Delete 3 pictures?");

    int calls = 0;
    std::optional<bool> answer;
    sheet->present(nullptr, [&](bool yes) {
        ++calls;
        answer = yes;
    });
    ASSERT_TRUE(waitUntil([&] { return sheet->sheetWindow()->isVisible(); }));
    // Return does not confirm a destructive sheet.
    press(sheet->sheetWindow(), Qt::Key_Return);
    EXPECT_EQ(calls, 0);
    sheet->primary()->click();
    // The second click must not reach the callback again. The sheet can still be used at this
    // point because its deletion waits for the event loop.
    sheet->primary()->click();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer, true);
    // The panel and the sheet in it go once the event loop turns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());

    // With neither a confirm nor a cancel title, the extra button is the only one in the footer.
    OMSheet bare("Just extras", {}, nullptr, {}, std::nullopt, false, {new OMButton("One")});
    EXPECT_EQ(bare.buttonTitles(), QStringList({"One"}));
}

// Content 5000 high outgrows the limit on ordinary screens, so the height is set by the screen
// instead. The product is cut to a whole number: 1055 available pixels give 738.5, hence 738.
TEST(KitSheet, ATallSheetOpensAtSevenTenthsOfTheScreen)
{
    auto* tall = new QWidget;
    tall->setMinimumHeight(5000);
    auto* sheet = new OMSheet("Long", {}, tall, "OK");
    sheet->present(nullptr, {});
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(sheet->sheetWindow()->height(), int(0.7 * screen->availableGeometry().height()));
    sheet->answerForTests(false);
}
