/*
 * Paints one sample markup in every note look and saves the results as PNG files to be looked at.
 * The scene supplies a gradient with lines of text, and the markup adds highlights, a hidden area,
 * an arrow, a label, a comment and a link. The automatic check is just that flattening gives a
 * picture.
 */
#include "markup/Markup.h"

#include "support/TestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

QImage scene(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient ground(0, 0, width, height);
    ground.setColorAt(0, QColor(240, 244, 250));
    ground.setColorAt(1, QColor(200, 210, 230));
    // A new QImage holds undefined pixels, and this opaque fill covers them all before text is
    // drawn.
    painter.fillRect(image.rect(), ground);
    painter.setPen(Qt::black);
    QFont font;
    font.setPixelSize(18);
    painter.setFont(font);
    for (int y = 40; y < height; y += 40)
        painter.drawText(30, y, QStringLiteral("Account number 1234-5678-9012 and some words"));
    return image;
}

} // namespace

TEST(MarkupGallery, PaintsEveryLookForALook)
{
    for (NoteLook look : NoteLook::allCases) {
        // The look is a stored setting and not a field of the markup, so it has to be set before
        // flattened() runs.
        NoteLook::setCurrent(look);
        Markup markup(scene(1200, 800));
        markup.boxes = {
            {{80, 60, 300, 80}, QStringLiteral("Click here to start"), false, {}, {}, 0, {}},
            {{30, 300, 500, 60}, QStringLiteral("secret"), true, {}, {}, 0, {}},
            {{700, 420, 200, 120}, {}, false, QStringLiteral("Button “Send”"), {}, 2,
                QStringLiteral("Pink")},
            {{650, 80, 400, 100},
                QStringLiteral("A longer note that wraps over a few lines "
                               "of the note so we see wrapping"),
                false, {}, {}, 3, {}},
        };
        markup.drawings = {
            {Markup::Drawing::Kind::arrow, {300, 600}, {500, 480}, QStringLiteral("Look"), {}},
            {Markup::Drawing::Kind::text, {100, 700}, {100, 700}, QStringLiteral("A label"),
                QStringLiteral("Green")},
        };
        markup.comment = QStringLiteral("This is the comment under the picture.");
        markup.links = {{QStringLiteral("https://example.org/a/page"), true}};
        const QImage flat = markup.flattened();
        ASSERT_FALSE(flat.isNull());
        // The look's raw value in the name keeps one look from overwriting another's picture.
        flat.save(test::outputDir(QStringLiteral("markup")) + QStringLiteral("/gallery-")
            + look.rawValue() + QStringLiteral(".png"));
    }
}
