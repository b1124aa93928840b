/*
 * Checks symbol lookup and drawing: a symbol name leads to a theme icon name, that to an SVG file
 * in the data folders, and the file is drawn in a tint at the asked size. The drawing is judged by
 * counting pixels with countTinted, not by comparing pictures, so a different icon theme can still
 * pass. The tests need such a theme installed, and one of them adds an icon of its own under
 * XDG_DATA_HOME.
 */
#include "kit/OMSymbol.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Pixels of the image that are (nearly) the tint, and pixels that are painted at all.
std::pair<int, int> countTinted(const QImage& image, const QColor& tint)
{
    int tinted = 0, painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            ++painted;
            // Edge pixels are partly transparent, so they count as painted but not as tinted. The
            // margin absorbs rounding: for a tint with red 0x4F, a red of 0x50 still matches.
            if (c.alpha() > 200 && std::abs(c.red() - tint.red()) < 8
                && std::abs(c.green() - tint.green()) < 8 && std::abs(c.blue() - tint.blue()) < 8)
                ++tinted;
        }
    }
    return {tinted, painted};
}

} // namespace

TEST(SymbolTest, EveryNameInTheTableDrawsATintedIconAtTheAskedSize)
{
    const QColor tint(0x4F, 0x5B, 0xFF);
    const QStringList names = OMSymbol::knownNames();
    ASSERT_GT(names.size(), 50);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto symbol = OMSymbol::image(name, 24);
        ASSERT_TRUE(symbol.has_value())
            << "no icon installed for " << OMSymbol::themeIconName(name).toStdString();
        EXPECT_TRUE(QFileInfo(symbol->iconPath).isFile());
        // Size 24 at scale 2 gives 24 x 2 = 48 pixels a side.
        const QImage image = symbol->image(tint, 2);
        EXPECT_EQ(image.size(), QSize(48, 48));
        const auto [tinted, painted] = countTinted(image, tint);
        EXPECT_GT(tinted, 20); // a real shape, in the tint
        EXPECT_LT(painted, 48 * 48); // a silhouette, not a filled square
    }
}

// An icon is looked for in every data folder, the user's own too, and a name that is not a
// plain file name finds nothing outside the theme.
TEST(SymbolTest, IconFilesAreFoundInEveryDataFolder)
{
    // The variable has to be set: were it empty, the path would start at /icons in the root
    // folder.
    const QString own = qEnvironmentVariable("XDG_DATA_HOME")
        + "/icons/Adwaita/scalable/actions/ombrel-test-mark-symbolic.svg";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(own).path()));
    QFile file(own);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
               R"(<rect x="2" y="2" width="12" height="12"/></svg>)");
    file.close();
    EXPECT_EQ(OMSymbol::iconFile("ombrel-test-mark"), own);
    EXPECT_EQ(OMSymbol::iconFile("ombrel-test-mark"), own) << "the same answer again";

    const QString installed = OMSymbol::iconFile(OMSymbol::themeIconName("camera.fill"));
    EXPECT_TRUE(installed.endsWith("-symbolic.svg")) << installed.toStdString();
    EXPECT_TRUE(QFileInfo(installed).isFile());
    // The last name would lead back to the file written above if it were simply pasted into the
    // folder's path, so an empty answer shows that names with path parts are refused, not that the
    // file is absent.
    for (const char* name : {"", "no-such-icon-anywhere", "../actions/ombrel-test-mark"})
        EXPECT_TRUE(OMSymbol::iconFile(name).isEmpty()) << name;
}

TEST(SymbolTest, UnknownOrEmptyNamesGiveNothingAndDrawNothing)
{
    // "Camera" stands for a wrong case: names must match exactly.
    for (const QString& name : {QString(), QString("no.such.symbol"), QString("Camera")}) {
        EXPECT_FALSE(OMSymbol::image(name).has_value()) << name.toStdString();
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, so without this fill the count of painted
        // pixels would mean nothing.
        image.fill(Qt::transparent);
        QPainter p(&image);
        EXPECT_FALSE(OMSymbol::paint(p, QRectF(0, 0, 20, 20), name, Qt::red));
        p.end();
        EXPECT_EQ(countTinted(image, Qt::red).second, 0);
    }
}

TEST(SymbolTest, KeepsSizeWeightAndLabelAndPaintsCentredInItsRect)
{
    const auto symbol
        = OMSymbol::image("camera.viewfinder", 16, OMType::Weight::semibold, "Capture");
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->size, 16);
    EXPECT_EQ(symbol->weight, OMType::Weight::semibold);
    EXPECT_EQ(symbol->label, "Capture");
    EXPECT_EQ(OMSymbol::image("camera.viewfinder")->size, 15); // the default size

    // Heavier weights cover more pixels than regular.
    const auto regular = OMSymbol::image("pencil", 32, OMType::Weight::regular);
    const auto bold = OMSymbol::image("pencil", 32, OMType::Weight::bold);
    EXPECT_GT(countTinted(bold->image(Qt::black), Qt::black).second,
        countTinted(regular->image(Qt::black), Qt::black).second);

    // Painted into a wide rectangle, the symbol sits in the middle square only.
    QImage canvas(60, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        // The middle square is 20 wide and starts at (60 - 20) / 2 = 20, so it covers columns 20
        // to 39. The columns checked below lie at least 10 pixels outside it.
        symbol->paint(p, QRectF(0, 0, 60, 20), Qt::black);
    }
    for (int y = 0; y < 20; ++y) {
        for (int x : {0, 10, 49, 59})
            EXPECT_EQ(canvas.pixelColor(x, y).alpha(), 0) << x << "," << y;
    }
    canvas.save(test::outputDir("kit") + "/symbol-camera-viewfinder.png");
}
