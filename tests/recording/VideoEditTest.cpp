/*
 * These tests pin down the plain data behind the video editor: how notes, captions and their
 * styles are compared, timed, tidied and numbered, and how the caption painter lays words out over
 * a video. Most build a value by hand, call one function and compare the result with figures
 * worked out beforehand, so no window is needed. Words from speech go through `captionsFrom` to
 * become captions, and the painter turns a caption's text and style into a box and then a picture.
 * Sizes and places are expected relative to the video, so changing a factor in the code means
 * recalculating the numbers here.
 */
#include "recording/VideoEdit.h"
#include "markup/Markup.h"
#include "recording/CaptionPainter.h"
#include "recording/VideoTextStyle.h"

#include <QFontDatabase>
#include <QPainter>

#include <gtest/gtest.h>

using namespace ombrel;

namespace videoedittest {

// Alpha is left at its default of 1, so a comparison with a style's colour also fails if that
// colour is translucent.
QColor opaque(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Duration and style keep their defaults. Some tests depend on that: a note made here for 2 s is
// expected to vanish at 5 s, so the default duration is 3 s.
VideoEdit::TextNote note(double time, const QString& text)
{
    VideoEdit::TextNote made;
    made.time = time;
    made.x = 0.3;
    made.y = 0.2;
    made.text = text;
    return made;
}

// Leaves out duration and place, so comparing two results checks only the wording, the numbering
// and the order in time.
std::vector<std::pair<QString, double>> stepsOf(const VideoEdit& edit)
{
    std::vector<std::pair<QString, double>> steps;
    for (const auto& n : edit.notes)
        steps.emplace_back(n.text, n.time);
    return steps;
}

} // namespace videoedittest

using namespace videoedittest;

TEST(VideoTextStyle, ColoursBackgroundsAndShadowsComeFromTheTablesByName)
{
    const VideoTextStyle plain;
    EXPECT_EQ(plain, (VideoTextStyle {"System", 1.0, "White", "Ombrel"}));
    EXPECT_EQ(plain.backgroundColor(), QColor::fromRgbF(0.06f, 0.1f, 0.24f, 0.92f));
    // Words on a background carry no shadow; the cases below show that only words without one get
    // it.
    EXPECT_FALSE(plain.attributes(20).shadow);

    struct Case {
        QString color, background;
        QColor text;
        std::optional<QColor> shadow; // none: a background, no shadow
    };
    // The shade contrasts with the letters: black words get the white one, and the other colours
    // tried without a background get the black one.
    const QColor blackShade = QColor::fromRgbF(0, 0, 0, 0.85f);
    const QColor whiteShade = QColor::fromRgbF(1, 1, 1, 0.85f);
    const Case cases[] = {
        {"Yellow", "None", opaque(1.0, 0.85, 0.2), blackShade},
        {"Black", "None", opaque(0, 0, 0), whiteShade},
        {"Magenta", "Black", Qt::white, std::nullopt}, // unknown colour: white
        {"Red", "Grey", opaque(1.0, 0.27, 0.23), blackShade}, // unknown background: none
        {"Cyan", "Yellow", opaque(0.33, 0.84, 0.9), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color.toStdString() + " on " + c.background.toStdString());
        const VideoTextStyle style {"System", 1.0, c.color, c.background};
        const auto attributes = style.attributes(20);
        EXPECT_EQ(attributes.color, c.text);
        // Asserted, not merely expected, because the block below dereferences both optionals.
        ASSERT_EQ(attributes.shadow.has_value(), c.shadow.has_value());
        if (c.shadow) {
            EXPECT_EQ(attributes.shadow->color, *c.shadow);
            EXPECT_DOUBLE_EQ(attributes.shadow->blur, 3.0); // the base size, not times `size`
            EXPECT_EQ(attributes.shadow->offset, QPointF(0, 1)); // one point below
        }
    }
    // At size 2.0 the letters would be 40 points on a base of 20, yet the blur stays what it is at
    // size 1.0.
    const VideoTextStyle doubled {"System", 2.0, "White", "None"};
    EXPECT_DOUBLE_EQ(doubled.attributes(20).shadow->blur, 3);
}

TEST(VideoTextStyle, FontsAreSemiboldAtTheBaseSizeTimesTheMultiplier)
{
    // 20 × 1.4 = 28 points.
    const VideoTextStyle large {"Mono", 1.4, "White", "None"};
    EXPECT_DOUBLE_EQ(large.fontAt(20).pointSizeF(), 28);
    EXPECT_EQ(large.fontAt(20).weight(), QFont::DemiBold);
    // The handwriting font is missing here: the semibold system font at the plain size.
    const QFont hand = VideoTextStyle {"Handwriting", 2.0, "White", "None"}.fontAt(12);
    // Both outcomes start from 12 × 2.0 = 24 points. When the handwriting family is installed it
    // is enlarged by a further 1.2, giving 28.8, so the test passes on machines with or without
    // it.
    if (QFontDatabase::hasFamily("BradleyHandITCTT-Bold"))
        EXPECT_DOUBLE_EQ(hand.pointSizeF(), 28.8);
    else
        EXPECT_DOUBLE_EQ(hand.pointSizeF(), 24);
}

TEST(VideoEdit, ChangesAreACropMutingOrWordsButNotTheCaptionStyleAlone)
{
    VideoEdit edit;
    EXPECT_FALSE(edit.hasChanges());
    VideoEdit muted = edit;
    muted.isMuted = true;
    EXPECT_TRUE(muted.hasChanges());
    VideoEdit cropped = edit;
    cropped.crop = QRectF(0, 0, 0.5, 0.5);
    EXPECT_TRUE(cropped.hasChanges());
    VideoEdit blank = edit;
    // A single space counts as words here because the text isn't trimmed first. Organising is
    // stricter and drops a note made of spaces.
    blank.notes.push_back(note(1, " "));
    EXPECT_TRUE(blank.hasChanges());
    VideoEdit empty = edit;
    // A note or caption with an empty text adds nothing to see, so having entries in the lists
    // isn't enough to count as a change.
    empty.notes.push_back(note(1, ""));
    empty.captions.push_back({0, 1, ""});
    EXPECT_FALSE(empty.hasChanges());
    VideoEdit styled = edit;
    // The index needs a look that differs from the default style, or the inequality at the end
    // would fail.
    styled.captionStyle = CaptionStyle::looks()[4];
    EXPECT_FALSE(styled.hasChanges());
    EXPECT_NE(styled, edit); // but the editor still sees it differ from the saved edit
}

TEST(VideoEdit, NotesAndCaptionsShowFromTheirTimeUntilJustBeforeTheirEnd)
{
    VideoEdit edit;
    // Each entry is start, duration, text. The first two both end at 5 s and overlap from 3 s; at
    // 3.5 s the earlier entry in the list wins, hence index 0. At exactly 5 s both are gone, since
    // the end is exclusive.
    edit.captions = {{1, 4, "first"}, {3, 2, "second"}, {6, 1, ""}};
    const std::pair<double, std::optional<int>> cases[] = {
        {0.999, std::nullopt}, {1, 0}, {3.5, 0}, {4.999, 0}, {5, std::nullopt},
        {6.5, std::nullopt}, // no words, never shown
    };
    for (const auto& [t, index] : cases)
        EXPECT_EQ(edit.captionIndex(t), index) << t;
    // Starts at 2 s with the default 3 s, so 4.999 is the last time tried that still shows it.
    VideoEdit::TextNote shown = note(2, "x");
    EXPECT_TRUE(shown.visible(4.999));
    EXPECT_FALSE(shown.visible(5.0));
}

TEST(VideoEdit, OrganisingNumbersTheNotesInTimeOrderAtTheLowerLeft)
{
    VideoEdit edit;
    edit.isMuted = true;
    // Given out of order on purpose. The second note also carries a typed number and loose spaces,
    // which must go before the new number is put in front, and the third is blank and must vanish.
    edit.notes = {note(2, "open the menu"), note(0.5, "  1)   click   File "), note(4, "   ")};
    const VideoEdit steps = edit.organised(10);
    ASSERT_EQ(steps.notes.size(), 2u);
    EXPECT_EQ(steps.notes[0].text, "1. Click File");
    EXPECT_DOUBLE_EQ(steps.notes[0].time, 0.5);
    // A step lasts until the next one starts: 2 − 0.5 = 1.5 s.
    EXPECT_DOUBLE_EQ(steps.notes[0].duration, 1.5);
    EXPECT_EQ(steps.notes[1].text, "2. Open the menu");
    // The last step runs to the video's end, 10 − 2 = 8 s. Had the dropped blank note at 4 s still
    // counted as the next step, this would be 2.
    EXPECT_DOUBLE_EQ(steps.notes[1].duration, 8);
    // Every step moves to this one place, whatever its own was; the helper had put them at 0.3 and
    // 0.2.
    for (const auto& step : steps.notes) {
        EXPECT_DOUBLE_EQ(step.x, 0.05);
        EXPECT_DOUBLE_EQ(step.y, 0.8);
    }
    // Organising replaces the notes and carries the rest of the edit along.
    EXPECT_TRUE(steps.isMuted);
    // Organising again numbers afresh instead of doubling the numbers.
    EXPECT_EQ(stepsOf(steps.organised(10)), stepsOf(steps));

    // Durations: at least 1.5 s, at most 8 s, the last one up to the video's end; equal times
    // keep their order; a note of line breaks alone is kept.
    VideoEdit timed;
    // The gaps to the next note are 0, 0.2, 30 and 8.8 s, and the last note has 1 s of video left.
    // Held between 1.5 and 8 s they become 1.5, 1.5, 8, 8 and 1.5, so the minimum wins even where
    // the video ends sooner.
    timed.notes = {note(1.0, "b"), note(1.0, "a"), note(1.2, "c"), note(31.2, "d"), note(40, "\n")};
    const VideoEdit organised = timed.organised(41);
    std::vector<std::pair<QString, double>> expected {
        {"1. B", 1.5}, {"2. A", 1.5}, {"3. C", 8}, {"4. D", 8}, {"5. ", 1.5}};
    // The loop indexes both lists by the expected size, so a missing step has to stop the test
    // here.
    ASSERT_EQ(organised.notes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(organised.notes[i].text, expected[i].first);
        EXPECT_DOUBLE_EQ(organised.notes[i].duration, expected[i].second) << i;
    }
}

TEST(VideoEdit, TidyingCleansOneStepTextForPicturesAndVideosAlike)
{
    // Runs of white space become one space, the ends are trimmed, one leading number with its dot
    // or bracket goes, and the first letter is raised. Text that is only a number or white space
    // comes out empty.
    const std::pair<QString, QString> cases[] = {
        {" 12)  make   coffee\n", "Make coffee"},
        {"1.", ""},
        {"3.5 seconds", "5 seconds"}, // "3." reads as a step number
        {"", ""},
        {" \t\n ", ""},
        {"2. 3. twice", "3. twice"}, // only one number goes
        {"straße", "Straße"},
        {"ßig", "SSig"}, // upper case longer than the letter
        {"ünter\tdem\r\nTisch", "Ünter dem Tisch"},
        {"no change", "No change"},
    };
    for (const auto& [text, tidied] : cases)
        EXPECT_EQ(VideoEdit::tidied(text), tidied) << text.toStdString();
    // The picture editor's step organiser uses the very same function.
    EXPECT_EQ(VideoEdit::tidied, &tidiedStepText);
    // A box's note is tidied by the same rules but gets no new number in its text, unlike a video
    // note, which would read "1. Pick a colour".
    Markup markup(QImage(400, 400, QImage::Format_RGB32));
    Markup::Box box;
    box.rect = QRectF(10, 10, 50, 50);
    box.note = " 4)  pick\n a  colour";
    markup.boxes.push_back(box);
    EXPECT_EQ(markup.organisedBoxes().front().note, "Pick a colour");
}

TEST(VideoEdit, CaptionsBreakAtPausesSentenceEndsTenWordsAndFiftyEightCharacters)
{
    using Word = SpeechReader::Word;
    auto texts = [](const std::vector<VideoEdit::Caption>& captions) {
        QStringList out;
        for (const auto& c : captions)
            out << c.text;
        return out;
    };
    // A pause over 0.8 s, a sentence end of three words, lengthened for reading.
    const auto spoken = VideoEdit::captionsFrom({{"Hello", 0.0, 0.4}, {"world.", 0.5, 0.4},
        {"This", 2.0, 0.3}, {"is", 2.35, 0.2}, {"fine.", 2.6, 0.4}});
    // "world." ends at 0.9 s and "This" starts at 2.0 s, a pause of 1.1 s, so the words split
    // there.
    ASSERT_EQ(spoken.size(), 2u);
    // The speech itself lasts 0.9 s. It is stretched to 1.5 s, which still ends before the next
    // caption at 2.0 s.
    EXPECT_EQ(spoken[0], (VideoEdit::Caption {0, 1.5, "Hello world."}));
    EXPECT_EQ(spoken[1].text, "This is fine.");
    EXPECT_DOUBLE_EQ(spoken[1].time, 2.0);
    // Spoken from 2.0 to 3.0 s, then stretched by the same minimum.
    EXPECT_DOUBLE_EQ(spoken[1].duration, 1.5);

    // Each word starts as the one before ends, and ten of them join to only 29 characters, so
    // neither a pause nor the length can cause the break; only the count of words can.
    std::vector<Word> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back({QStringLiteral("w%1").arg(i), i * 0.3, 0.3});
    EXPECT_EQ(texts(VideoEdit::captionsFrom(twelve)),
        QStringList({"w0 w1 w2 w3 w4 w5 w6 w7 w8 w9", "w10 w11"}));

    // 58 characters joined fit; one more starts a new caption without a pause. A letter with
    // its accent is one character.
    const QString accented = QString::fromUtf8("e\xCC\x81");
    // The first two words join to 28 + 1 + 29 = 58 characters with their space, so the single
    // letter after them is too much.
    const std::vector<Word> long1 {
        {QString(28, 'a'), 0, 0.5}, {QString(29, 'b'), 0.5, 0.5}, {"c", 1.0, 0.2}};
    EXPECT_EQ(VideoEdit::captionsFrom(long1).size(), 2u);
    // The second word has 30 visible characters but 31 code units, so counting units would break
    // it off. The space before the incoming word isn't counted: the joined text has 59 characters
    // and still stays whole.
    const std::vector<Word> fits {
        {QString(28, 'a'), 0, 0.5}, {QString(29, 'b') + accented, 0.5, 0.5}};
    EXPECT_EQ(VideoEdit::captionsFrom(fits).size(), 1u); // 28 + 30 = 58
    // A word longer than the limit is never split; it gets a caption of its own and the words
    // around it stay apart.
    const std::vector<Word> huge {{"a", 0, 0.2}, {QString(70, 'x'), 0.2, 1}, {"b", 1.2, 0.2}};
    EXPECT_EQ(texts(VideoEdit::captionsFrom(huge)), QStringList({"a", QString(70, 'x'), "b"}));

    // Lengthening never runs into the next caption; two short words don't end a sentence.
    const auto close = VideoEdit::captionsFrom(
        {{"One", 0, 0.2}, {"two.", 0.2, 0.1}, {"Three", 0.6, 0.2}, {"four", 0.8, 0.1}});
    // The pause after "two." is 0.3 s, too short to break, and a full stop only breaks after at
    // least three words, so all four stay together.
    ASSERT_EQ(close.size(), 1u);
    // "Go." ends at 0.1 s and "Now" starts at 1.0 s: a pause of 0.9 s, just over the limit.
    const auto gap = VideoEdit::captionsFrom({{"Go.", 0, 0.1}, {"Now", 1.0, 0.2}});
    ASSERT_EQ(gap.size(), 2u);
    EXPECT_DOUBLE_EQ(gap[0].duration, 1.0); // cut at the next start, under 1.5 s
    EXPECT_TRUE(VideoEdit::captionsFrom({}).empty());
}

TEST(CaptionPainter, TheBaseSizeFollowsTheWidthDownToThirteenPoints)
{
    // One thirty-fourth of the width: 1920 / 34 = 56.47.
    EXPECT_NEAR(CaptionPainter::pointSize(1920), 56.47, 0.01);
    // 400 / 34 is 11.8 and 441 / 34 is 12.97, both lifted to the minimum of 13.
    EXPECT_DOUBLE_EQ(CaptionPainter::pointSize(400), 13);
    EXPECT_DOUBLE_EQ(CaptionPainter::pointSize(441), 13);
    const auto laid = CaptionPainter::layout("Hello", CaptionStyle(), QRectF(0, 0, 1920, 1080));
    EXPECT_NEAR(laid.words.attributes.font.pointSizeF(), 56.47, 0.01);
}

TEST(CaptionPainter, BoxesSitByPositionAndShape)
{
    // The rectangle doesn't start at the origin, so a layout that forgot to add the video's own
    // offset would fail.
    const QRectF video(100, 50, 1280, 720);
    const QString text = QStringLiteral("Short words");
    struct Case {
        bool fullWidth;
        QString position;
    };
    // The last case is a position no rule knows; it is expected to behave like "Bottom".
    const Case cases[] = {{true, "Bottom"}, {true, "Top"}, {true, "Middle"}, {false, "Bottom"},
        {false, "Top"}, {false, "Middle"}, {false, "Sideways"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position.toStdString() + (c.fullWidth ? " full" : " fitted"));
        CaptionStyle style;
        style.fullWidth = c.fullWidth;
        style.position = c.position;
        const auto laid = CaptionPainter::layout(text, style, video);
        // A fitted box keeps 5 % of the height, here 36, between itself and the edge. A full-width
        // bar touches the edge.
        const double margin = c.fullWidth ? 0 : 720 * 0.05;
        EXPECT_NEAR(laid.box.center().x(), video.center().x(), 1e-9);
        if (c.position == "Top")
            EXPECT_NEAR(laid.box.top(), video.top() + margin, 1e-9);
        else if (c.position == "Middle")
            EXPECT_NEAR(laid.box.center().y(), video.center().y(), 1e-9);
        else
            EXPECT_NEAR(laid.box.bottom(), video.bottom() - margin, 1e-9);
        if (c.fullWidth) {
            EXPECT_DOUBLE_EQ(laid.box.width(), video.width());
            EXPECT_DOUBLE_EQ(laid.radius, 0);
        } else {
            EXPECT_LT(laid.box.width(), video.width() / 2);
            EXPECT_GT(laid.radius, 0);
        }
        // One unit is taken off each side of the text so that rounding in its measured width
        // doesn't fail the test.
        EXPECT_TRUE(laid.box.contains(laid.textRect.adjusted(1, 0, -1, -1)));
    }

    // Long words wrap within 84 % of the width and the box never passes the rectangle.
    CaptionStyle fitted;
    fitted.fullWidth = false;
    const auto long1 = CaptionPainter::layout(
        QString("many words ").repeated(30), fitted, QRectF(0, 0, 800, 450));
    EXPECT_LE(long1.box.width(), 800);
    // 800 × 0.84 = 672, with 3 units allowed for rounding of the text's width.
    EXPECT_LE(long1.textRect.width(), 800 * 0.84 + 3);
    // The base size is 800 / 34 = 23.5 points, so a height above 70.6 shows that the words really
    // wrapped onto several lines.
    EXPECT_GT(long1.textRect.height(), 3 * CaptionPainter::pointSize(800));
    EXPECT_NEAR(long1.box.center().x(), 400, 1e-9);
}

TEST(CaptionPainter, WordsWithoutBackgroundGetAStrongShadowAndAnOutline)
{
    const CaptionStyle clean = CaptionStyle::looks()[1];
    // The look was fetched by its index; this stops the test if the order of the looks changes.
    ASSERT_EQ(clean.look, "Clean Subtitle");
    const auto laid = CaptionPainter::layout("Hi", clean, QRectF(0, 0, 1700, 900));
    ASSERT_TRUE(laid.words.attributes.shadow && laid.words.stroke);
    EXPECT_EQ(laid.words.attributes.shadow->color, QColor(Qt::black));
    // A width of 1700 gives a base of exactly 50 points, so the blur is 14. Unlike a note's fixed
    // shadow, it grows with the caption.
    EXPECT_DOUBLE_EQ(laid.words.attributes.shadow->blur, 50 * 0.28);
    EXPECT_EQ(laid.words.attributes.shadow->offset, QPointF(0, 0));
    EXPECT_EQ(laid.words.stroke->color, QColor::fromRgbF(0, 0, 0, 0.85f));
    // Black words turn both the shadow and the outline white, as they would otherwise disappear
    // into them.
    CaptionStyle black = clean;
    black.text.color = "Black";
    const auto dark = CaptionPainter::layout("Hi", black, QRectF(0, 0, 1700, 900));
    EXPECT_EQ(dark.words.attributes.shadow->color, QColor(Qt::white));
    EXPECT_EQ(dark.words.stroke->color, QColor::fromRgbF(1, 1, 1, 0.85f));
    // The default caption style has a background, so it needs no outline.
    EXPECT_FALSE(CaptionPainter::layout("Hi", CaptionStyle(), QRectF(0, 0, 800, 450)).words.stroke);
}

TEST(CaptionPainter, APictureHoldsTheBoxAloneWhereTheLayoutPutIt)
{
    // A video without a size yields no picture at all, and callers have to check for that.
    EXPECT_FALSE(CaptionPainter::picture("Hi", CaptionStyle(), QSize(0, 0)));
    const QSize video(640, 360);
    const auto picture = CaptionPainter::picture("Hello there", CaptionStyle(), video);
    ASSERT_TRUE(picture);
    const auto laid
        = CaptionPainter::layout("Hello there", CaptionStyle(), QRectF(QPointF(), video));
    // The box is in the video's coordinates while the image holds only the box, so whoever draws
    // the image needs both.
    EXPECT_EQ(picture->box, laid.box);
    EXPECT_EQ(picture->image.size(),
        QSize(int(std::ceil(laid.box.width())), int(std::ceil(laid.box.height()))));
    // The "TV Bar" background (black at 0.82) fills the corners; white words in the middle.
    EXPECT_EQ(qAlpha(picture->image.pixel(1, 1)), int(std::lround(0.82 * 255)));
    int white = 0;
    // Scans the middle row. The background is black, so a high red value there can only come from
    // the letters, and the alpha test leaves out their faint edges.
    for (int x = 0; x < picture->image.width(); ++x) {
        const QRgb p = picture->image.pixel(x, picture->image.height() / 2);
        white += qRed(p) > 200 && qAlpha(p) > 200;
    }
    EXPECT_GT(white, 10);

    // The live overlay paints the same thing into a bigger picture, at the same place.
    QImage view(video, QImage::Format_ARGB32_Premultiplied);
    view.fill(Qt::transparent);
    QPainter painter(&view);
    CaptionPainter::paint(painter, laid, CaptionStyle());
    // The painter must let go of the image before its pixels are copied and compared.
    painter.end();
    // Equal but for the box's fraction of a pixel of placement.
    const QPoint at = laid.box.topLeft().toPoint();
    // The box may start between two pixels while a copy can only start on one, so the two pictures
    // can be shifted by a fraction.
    const QImage same = view.copy(QRect(at, picture->image.size()));
    double difference = 0;
    for (int y = 0; y < same.height(); ++y)
        for (int x = 0; x < same.width(); ++x)
            difference += std::abs(qGray(same.pixel(x, y)) - qGray(picture->image.pixel(x, y)))
                + std::abs(qAlpha(same.pixel(x, y)) - qAlpha(picture->image.pixel(x, y)));
    // An average per pixel over grey and alpha together, out of a possible 510, so soft letter
    // edges may differ but a misplaced or missing word would stand out.
    EXPECT_LT(difference / (same.width() * same.height()), 6);
}
