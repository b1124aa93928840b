#include "reading/SpellingPanel.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

namespace ombrel {
namespace {

QString textOf(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        return line->text();
    if (auto* rich = qobject_cast<QTextEdit*>(field))
        return rich->toPlainText();
    return static_cast<QPlainTextEdit*>(field)->toPlainText();
}

QString selectedText(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        return line->selectedText();
    if (auto* rich = qobject_cast<QTextEdit*>(field))
        return rich->textCursor().selectedText();
    return static_cast<QPlainTextEdit*>(field)->textCursor().selectedText();
}

std::vector<std::unique_ptr<QWidget>> fieldsHolding(const QString& text)
{
    std::vector<std::unique_ptr<QWidget>> fields;
    fields.push_back(std::make_unique<QLineEdit>(text));
    auto rich = std::make_unique<QTextEdit>();
    rich->setPlainText(text);
    fields.push_back(std::move(rich));
    fields.push_back(std::make_unique<QPlainTextEdit>(text));
    return fields;
}

TEST(SpellingPanel, ChangeIgnoreAndFindNextWalkThroughEveryKindOfField)
{
    for (auto& field : fieldsHolding(QStringLiteral("Teh cat sat on teh mat and wrogn"))) {
        SpellingPanel panel;
        ASSERT_TRUE(panel.checkSpelling(field.get())) << field->metaObject()->className();
        EXPECT_EQ(panel.word(), "Teh");
        EXPECT_EQ(selectedText(field.get()), "Teh");
        EXPECT_TRUE(panel.guesses().contains("The"));
        EXPECT_EQ(panel.correction(), panel.guesses().first());

        panel.setCorrection(QStringLiteral("The"));
        panel.change();
        EXPECT_EQ(textOf(field.get()), "The cat sat on teh mat and wrogn");
        EXPECT_EQ(panel.word(), "teh"); // the next one is shown at once
        EXPECT_EQ(selectedText(field.get()), "teh");

        panel.ignore();
        EXPECT_EQ(panel.word(), "wrogn");
        ASSERT_FALSE(panel.findNext());
        EXPECT_EQ(panel.word(), QString());
        EXPECT_EQ(textOf(field.get()), "The cat sat on teh mat and wrogn");
    }
}

TEST(SpellingPanel, IgnoredWordsPassEverywhereAndTheCheckStartsAtTheCursor)
{
    QLineEdit field(QStringLiteral("teh one, teh two, wrogn three"));
    SpellingPanel panel;
    field.setCursorPosition(6);
    ASSERT_TRUE(panel.checkSpelling(&field));
    EXPECT_EQ(panel.word(), "teh");
    EXPECT_EQ(field.selectionStart(), 9);
    panel.ignore();
    EXPECT_EQ(panel.word(), "wrogn");
    field.setCursorPosition(0);
    ASSERT_TRUE(panel.checkSpelling(&field)); // the first "teh" is ignored too
    EXPECT_EQ(panel.word(), "wrogn");
}

TEST(SpellingPanel, AFieldChangedMeanwhileIsCheckedAgainInsteadOfOverwritten)
{
    QLineEdit field(QStringLiteral("teh cat"));
    SpellingPanel panel;
    ASSERT_TRUE(panel.checkSpelling(&field));
    field.setText(QStringLiteral("A teh cat"));
    panel.setCorrection(QStringLiteral("the"));
    panel.change();
    EXPECT_EQ(field.text(), "A teh cat");
    EXPECT_EQ(field.selectedText(), "teh");
    panel.change();
    EXPECT_EQ(field.text(), "A the cat");
    field.undo(); // the change went through the field's own editing
    EXPECT_EQ(field.text(), "A teh cat");
}

} // namespace
} // namespace ombrel
