/*
 * Checks the comment strip of a Markup: the font size it picks, the height that follows from it
 * and the lines of text it holds. Size and height are asked of the Markup itself, while the text
 * comes from commentstrip::paragraphs and is flattened to plain strings before comparison. The
 * size name is set through a static call and not on the Markup, so the tests share it and rely on
 * the fixture to start from cleared defaults.
 */
#include "markup/CommentStrip.h"

#include "platform/Defaults.h"

#include "support/MarkupTestSupport.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Joins the runs of each paragraph into one string, so the expectations don't depend on how a line
// is split into runs.
QStringList texts(const std::vector<marktext::Paragraph>& paragraphs)
{
    QStringList result;
    for (const auto& paragraph : paragraphs) {
        QString text;
        for (const auto& run : paragraph.runs)
            text += run.text;
        result << text;
    }
    return result;
}

Markup::Box stripBox(bool hides, QString note, std::optional<QString> element = std::nullopt)
{
    Markup::Box b;
    b.rect = QRectF(10, 10, 40, 40);
    b.hides = hides;
    b.note = note;
    b.element = element;
    return b;
}

class CommentStripTest : public ::testing::Test {
protected:
    // Runs before each test, so a size name chosen in one can't decide the font size in the next.
    void SetUp() override { Defaults::standard().clear(); }
};

} // namespace

TEST_F(CommentStripTest, FixedSizesScaleABaseTiedToTheKeptWidth)
{
    struct Case {
        const char* size;
        int width;
        std::optional<QRectF> crop;
        qreal expected;
    };
    // The crop's width counts, not the picture's: 2400 alone would give a base of 40, but a crop
    // 600 wide gives 600 / 60 = 10, which is raised to 22.
    const Case cases[] = {
        {"Large", 1200, std::nullopt, 22 * 1.3}, // 1200 / 60 = 20 is below 22
        {"Extra Small", 2400, std::nullopt, 40 * 0.6}, {"Medium", 2400, QRectF(0, 0, 600, 300), 22},
        {"Unknown", 3000, std::nullopt, 50}, // a name that is no row scales by 1
    };
    for (const Case& c : cases) {
        MarkStyle::setSizeName(QString::fromLatin1(c.size));
        Markup markup(test::filledPicture(c.width, 400), QImage());
        markup.crop = c.crop;
        markup.comment = QStringLiteral("Words");
        EXPECT_NEAR(markup.commentFontSize(), c.expected, 1e-9) << c.size;
    }
}

TEST_F(CommentStripTest, AutoSizeStepsDownUnderTheLimit)
{
    Markup markup(test::filledPicture(1200, 600), QImage());
    EXPECT_EQ(markup.commentFontSize(), 22) << "empty strip takes the base size";
    EXPECT_EQ(markup.stripHeight(), 0);

    markup.comment = QStringLiteral("A short comment.");
    EXPECT_EQ(markup.commentFontSize(), 22);

    // So long that even 0.7 of the base is taller than the limit: 0.62 of the base, uncut.
    markup.comment = QString(QStringLiteral("many words in a very long comment ")).repeated(120);
    EXPECT_NEAR(markup.commentFontSize(), 0.62 * 22, 1e-9);
    // For this picture the limit is 204, since 0.34 * 600 exceeds 3 * 22 = 66.
    const qreal limit = std::max(0.34 * 600, 3 * 22.0);
    EXPECT_GT(markup.stripHeight(), limit);

    // In between, one of the steps fits.
    markup.comment = QString(QStringLiteral("some words of a medium comment ")).repeated(14);
    const qreal size = markup.commentFontSize();
    // Which step fits depends on how the text wraps, so each one down to 0.7 is accepted, but not
    // the 0.62 fallback.
    EXPECT_TRUE(size == 22 * 0.9 || size == 22 * 0.8 || size == 22 * 0.7 || size == 22) << size;
    EXPECT_LE(markup.stripHeight(), limit);
}

TEST_F(CommentStripTest, TextHoldsPagesCommentAndListedNotes)
{
    Markup markup(test::filledPicture(800, 600), QImage());
    markup.links = {{QStringLiteral("https://a.example"), true},
        {QStringLiteral("https://hidden.example"), false}, {QString(), true},
        {QStringLiteral("https://b.example"), true}};
    markup.comment = QStringLiteral("  First line\nSecond line \n ");
    markup.boxes
        = {stripBox(false, QStringLiteral(" Click here ")), stripBox(true, QStringLiteral("never")),
            stripBox(false, QString(), QStringLiteral("Button “Send”")),
            stripBox(false, QStringLiteral("  ")),
            stripBox(false, QStringLiteral("Type"), QStringLiteral("Field “Name”"))};
    const QStringList listed = texts(commentstrip::paragraphs(markup, 20, NoteLook::list));
    // Hidden links and empty addresses are left out, and the comment loses its outer blanks. A
    // hiding box takes no number, whereas the box with a blank note uses up 3 without being
    // listed, so the last note is 4.
    EXPECT_EQ(listed,
        (QStringList {"Page: https://a.example", "Page: https://b.example", "First line",
            "Second line", "1\tClick here", "2\tButton “Send”", "4\tField “Name”: Type"}));
    for (NoteLook look : {NoteLook::sticky, NoteLook::glass}) {
        // Only the list look puts the notes in the strip; the other two keep just the two page
        // lines and the two comment lines.
        EXPECT_EQ(texts(commentstrip::paragraphs(markup, 20, look)), listed.mid(0, 4))
            << look.rawValue().toStdString();
    }
    markup.links.clear();
    markup.comment.clear();
    markup.boxes = {stripBox(true, QStringLiteral("hidden only"))};
    EXPECT_TRUE(commentstrip::paragraphs(markup, 20, NoteLook::list).empty());
}
