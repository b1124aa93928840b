#include "reading/VisualReader.h"
#include "platform/ImageShapes.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace ombrel;

namespace visualreadertest {

using Kind = ScreenElement::Kind;

// A size whose fractions are exact in binary, so boxes survive normalising unchanged.
const QSizeF pictureSize(1024, 1024);

// A recogniser's candidate that knows the box of its whole line only.
class LineCandidate final : public TextFinder::Candidate {
public:
    LineCandidate(QRectF box, qsizetype length)
        : m_box(box)
        , m_length(length)
    {
    }
    float confidence() const override { return 0.9f; }
    std::optional<QRectF> box(qsizetype from, qsizetype length) const override
    {
        if (from != 0 || length != m_length)
            return std::nullopt;
        return m_box;
    }

private:
    QRectF m_box;
    qsizetype m_length;
};

// A normalised box (origin bottom-left) for a rectangle in picture pixels.
QRectF normalised(const QRectF& rect)
{
    return QRectF(rect.x() / pictureSize.width(), 1.0 - rect.bottom() / pictureSize.height(),
        rect.width() / pictureSize.width(), rect.height() / pictureSize.height());
}

// A line whose text element (its box grown by 8 pixels) is `element`.
TextFinder::Line line(const QString& text, const QRectF& element)
{
    return {text,
        std::make_shared<LineCandidate>(normalised(element.adjusted(8, 8, -8, -8)), text.size())};
}

std::vector<ScreenElement> read(const std::vector<QRectF>& rectangles,
    const std::vector<TextFinder::Line>& lines, const std::vector<QRectF>& objects = {})
{
    QImage picture(pictureSize.toSize(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    VisualReader::Detectors detectors;
    detectors.rectangles = [&](const QImage&) {
        std::vector<QRectF> boxes;
        for (const QRectF& rect : rectangles)
            boxes.push_back(normalised(rect));
        return boxes;
    };
    detectors.salientObjects = [&](const QImage&) {
        std::vector<QRectF> boxes;
        for (const QRectF& rect : objects)
            boxes.push_back(normalised(rect));
        return boxes;
    };
    return VisualReader::elements(picture, lines, detectors);
}

TEST(VisualReader, RectanglesBecomeButtonsSectionsOrImagesByTheTextInside)
{
    const QRectF save(100, 100, 60, 24);
    struct Case {
        const char* what;
        std::vector<QRectF> rectangles;
        std::vector<TextFinder::Line> lines;
        std::vector<ScreenElement> expected;
    };
    const QString thirtyOne(31, QLatin1Char('x'));
    const Case cases[] = {
        {"39 pixels wide is too small", {{10, 10, 39, 30}}, {}, {}},
        {"19 pixels high is too small", {{10, 10, 60, 19}}, {}, {}},
        {"40 by 20 without text is an image", {{10, 10, 40, 20}}, {},
            {{Kind::image, "", {10, 10, 40, 20}}}},
        {"one short word in a low rectangle is a button", {{90, 94, 80, 30}}, {line("Save", save)},
            {{Kind::button, "Save", {90, 94, 80, 30}}, {Kind::text, "Save", save}}},
        {"a 31-character text makes a section", {{90, 94, 80, 30}}, {line(thirtyOne, save)},
            {{Kind::section, "", {90, 94, 80, 30}}, {Kind::text, thirtyOne, save}}},
        {"a rectangle of 0.12 of the height or more is a section", {{90, 94, 80, 123}},
            {line("Save", save)},
            {{Kind::section, "", {90, 94, 80, 123}}, {Kind::text, "Save", save}}},
        {"two lines make an untitled section", {{80, 80, 300, 120}},
            {line("Name", {90, 90, 80, 24}), line("Address", {90, 150, 120, 24})},
            {{Kind::section, "", {80, 80, 300, 120}}, {Kind::text, "Name", {90, 90, 80, 24}},
                {Kind::text, "Address", {90, 150, 120, 24}}}},
        {"text reaching 6 pixels past the edge still lies inside", {{100, 100, 80, 30}},
            {line("Go", {94, 94, 92, 42})},
            {{Kind::button, "Go", {100, 100, 80, 30}}, {Kind::text, "Go", {94, 94, 92, 42}}}},
        {"a line crossing the edge drops the rectangle", {{100, 100, 80, 30}},
            {line("A long sentence", {150, 100, 200, 24})},
            {{Kind::text, "A long sentence", {150, 100, 200, 24}}}},
        {"lines without text or without a box make no element", {},
            {line("", {10, 10, 50, 30}), {"Lost", nullptr}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.rectangles, c.lines), c.expected) << c.what;
}

TEST(VisualReader, SalientObjectsWithoutTextBecomeImagesAfterTheRectangles)
{
    const std::vector<TextFinder::Line> lines {line("Caption", {500, 500, 100, 30})};
    const std::vector<QRectF> objects {
        {0, 0, 1000, 900}, // 86 % of the picture
        {480, 480, 200, 100}, // holds the caption's centre
        {700, 100, 40, 40},
        {800, 100, 39, 80},
    };
    const std::vector<ScreenElement> expected {
        {Kind::image, "", {20, 20, 100, 60}},
        {Kind::image, "", {700, 100, 40, 40}},
        {Kind::text, "Caption", {500, 500, 100, 30}},
    };
    EXPECT_EQ(read({{20, 20, 100, 60}}, lines, objects), expected);
}

// A picture like a window: a white page with an outlined button, a filled field and some
// loose marks that are no rectangles; all of it `down` pixels lower.
QImage windowPicture(int down = 0)
{
    QImage picture(800, 500, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.translate(0, down);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(120, 120, 120), 1));
    painter.setBrush(QColor(245, 245, 245));
    painter.drawRoundedRect(QRectF(100.5, 80.5, 120, 40), 4, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 110, 220));
    painter.drawRect(QRect(300, 80, 200, 36));
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(QPointF(100, 300), QPointF(500, 420)); // a slanted stroke
    painter.drawLine(QPointF(600, 300), QPointF(700, 300)); // two sides of nothing
    painter.drawLine(QPointF(700, 300), QPointF(700, 400));
    painter.end();
    return picture;
}

QRectF inPixels(const QRectF& box, QSizeF size)
{
    return QRectF(box.x() * size.width(), (1 - box.bottom()) * size.height(),
        box.width() * size.width(), box.height() * size.height());
}

bool near(const QRectF& a, const QRectF& b, double slack)
{
    return std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack
        && std::abs(a.right() - b.right()) <= slack && std::abs(a.bottom() - b.bottom()) <= slack;
}

TEST(ImageShapes, FindsOutlinedAndFilledRectanglesOnly)
{
    const QImage picture = windowPicture();
    picture.save(test::outputDir("reading") + "/image-shapes-input.png");
    std::vector<QRectF> found;
    for (const QRectF& box : ImageShapes::rectangles(picture))
        found.push_back(inPixels(box, picture.size()));

    ASSERT_EQ(found.size(), 2u);
    const QRectF button(100, 80, 121, 41);
    const QRectF field(300, 80, 200, 36);
    EXPECT_TRUE(std::any_of(
        found.begin(), found.end(), [&](const QRectF& r) { return near(r, button, 2); }));
    EXPECT_TRUE(std::any_of(
        found.begin(), found.end(), [&](const QRectF& r) { return near(r, field, 2); }));

    ImageShapes::RectangleSettings few;
    few.maxObservations = 1;
    EXPECT_EQ(ImageShapes::rectangles(picture, few).size(), 1u);
    EXPECT_TRUE(ImageShapes::rectangles(QImage()).empty());
}

// Pictures in other formats are read a band of rows at a time: an edge on the seam between two
// bands, or a shape across it, is found as in the picture read whole.
TEST(ImageShapes, FindsTheSameRectanglesInEveryPixelFormat)
{
    // Moved so that the shapes' top edges lie on a seam, just above it and across it.
    for (const int down : {0, 47, 48, 16}) {
        const QImage picture = windowPicture(down);
        const std::vector<QRectF> whole = ImageShapes::rectangles(picture);
        EXPECT_EQ(whole.size(), 2u) << down;
        for (const QImage::Format format :
            {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32, QImage::Format_RGB888})
            EXPECT_EQ(ImageShapes::rectangles(picture.convertToFormat(format)), whole)
                << down << " format " << format;
    }
}

TEST(ImageShapes, SalientObjectsStandOutFromTheBackground)
{
    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(QColor(236, 236, 236));
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 60, 40));
    painter.drawEllipse(QRectF(400, 200, 120, 120));
    painter.end();

    const auto objects = ImageShapes::salientObjects(picture);
    ASSERT_FALSE(objects.empty());
    EXPECT_TRUE(near(inPixels(objects.front(), picture.size()), {400, 200, 120, 120}, 6));
    QImage plain(640, 400, QImage::Format_RGB32);
    plain.fill(Qt::white);
    EXPECT_TRUE(ImageShapes::salientObjects(plain).empty());
}

} // namespace visualreadertest
