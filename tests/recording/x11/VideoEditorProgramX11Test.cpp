// The program itself, started on the test's display and driven as a person drives it: a movie
// recorded from it lands in a Recent panel that an earlier search would have hidden it from, and
// a phone's .mov marked to be turned opens upright in the video editor from its tile.
#include "library/CaptureStore.h"
#include "platform/X11Desktop.h"
#include "recording/RecordingControl.h"
#include "support/TestMovie.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using namespace ombrel;
using test::waitUntil;

namespace videoeditorprogramx11_detail {

bool isMagenta(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 70 && qBlue(p) > 200;
}

// The box of `picture`'s magenta pixels, in its own coordinates.
QRect magentaIn(const QImage& picture)
{
    QRect box;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            if (isMagenta(picture.pixel(x, y)))
                box |= QRect(x, y, 2, 2);
        }
    }
    return box;
}

// A phone's movie: stored sideways, marked to be turned a quarter, magenta with a white band
// along what is its top once turned.
bool writePhoneMovie(const QString& stored, const QString& phone)
{
    test::TestMovie sideways;
    sideways.size = QSize(320, 240);
    sideways.frames = 30;
    sideways.pictures = [](int) {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(QColor(255, 0, 255));
        QPainter(&picture).fillRect(QRect(0, 0, 40, 240), Qt::white);
        return picture;
    };
    return !sideways.write(stored)
        && QProcess::execute("ffmpeg",
               {"-nostdin", "-loglevel", "error", "-y", "-i", stored, "-c", "copy",
                   "-metadata:s:v:0", "rotate=270", phone})
        == 0;
}

} // namespace videoeditorprogramx11_detail

using namespace videoeditorprogramx11_detail;

TEST(VideoEditorProgramX11, ANewRecordingShowsThroughASearchAndATurnedMovOpensUpright)
{
    test::x11::RunningProgram program;
    // No microphone or zoom on the test's display: the recording is filed as it is taken.
    QFile settings(program.configFolder() + QStringLiteral("/Ombrel/com.ombrel.capture.json"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    QJsonObject values = QJsonDocument::fromJson(settings.readAll()).object();
    settings.close();
    values.insert(RecordingControl::withoutSoundKey, true);
    values.insert(RecordingControl::withoutZoomKey, true);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QJsonDocument(values).toJson());
    settings.close();
    const QString library = program.home() + QStringLiteral("/Pictures/Ombrel Capture");
    QDir().mkpath(library + "/2020-01-01");
    const QString phone = library + "/2020-01-01/phone.mov";
    ASSERT_TRUE(writePhoneMovie(program.home() + "/stored.mp4", phone));

    ASSERT_TRUE(program.start()) << "the program's floating buttons never showed";
    // The Recent panel, searched for a word no file has.
    ASSERT_EQ(program.startAgain({QStringLiteral("ombrel-capture://recent")}), 0);
    std::optional<QRect> panel;
    ASSERT_TRUE(waitUntil([&] { return (panel = program.windowFrame("Recent")).has_value(); }, 10s))
        << program.windows().join(", ").toStdString();
    test::spinEventLoop(500ms); // it slides in
    panel = program.windowFrame("Recent");
    test::x11::screenArea(*panel).save(
        test::outputDir(QStringLiteral("recording")) + "/recent-before-recording.png");
    // The panel opens with its search field holding the keyboard, so typing searches at once.
    for (const QChar c : QStringLiteral("zebra"))
        X11Desktop::instance()->pressKey(c.unicode(), {});
    ASSERT_TRUE(waitUntil([&] {
        return test::x11::findWords(*panel, QStringLiteral("0 found"), 2).has_value();
    })) << test::x11::textOnScreen(*panel, 2).toStdString();

    // A recording of the whole screen, started and stopped with the program's links.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(program.startAgain({QStringLiteral("ombrel-capture://record")}), 0);
    std::optional<QPoint> whole;
    ASSERT_TRUE(waitUntil(
        [&] {
            whole = test::x11::findWords(screen, QStringLiteral("Whole Screen"));
            return whole.has_value();
        },
        10s))
        << "no recording menu";
    test::x11::click(*whole);
    test::spinEventLoop(2500ms); // the recording's length
    ASSERT_EQ(program.startAgain({QStringLiteral("ombrel-capture://record")}), 0);
    CaptureStore::setFolder(library); // to read the program's library as it lists it
    const auto forget = qScopeGuard([] { CaptureStore::setFolder({}); });
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto files = CaptureStore::listing();
            return std::any_of(files.begin(), files.end(),
                [](const CaptureStore::Item& item) { return item.path.endsWith(".mp4"); });
        },
        60s))
        << "nothing was filed in " << library.toStdString();

    // The Recent panel shows it: the search that would have hidden it is gone.
    QString read;
    ASSERT_TRUE(waitUntil(
        [&] {
            panel = program.windowFrame("Recent");
            read.clear();
            return panel
                && test::x11::findWords(*panel, QStringLiteral("2 items"), 2, &read).has_value();
        },
        20s))
        << read.toStdString();
    EXPECT_FALSE(read.contains("zebra")) << read.toStdString();
    test::x11::screenArea(*panel).save(
        test::outputDir(QStringLiteral("recording")) + "/recent-after-recording.png");

    // The .mov's tile opens the video editor, and the movie shows upright there.
    QRect tile;
    ASSERT_TRUE(waitUntil([&] {
        tile = magentaIn(test::x11::screenArea(*panel));
        return tile.width() > 20 && tile.height() > 20;
    })) << "no tile of the .mov in the panel";
    test::x11::click(panel->topLeft() + tile.center());
    std::optional<QRect> editor;
    ASSERT_TRUE(waitUntil([&] { return (editor = program.windowFrame("phone")).has_value(); }, 20s))
        << "no video editor: " << program.windows().join(", ").toStdString();
    QRect shown;
    ASSERT_TRUE(waitUntil([&] {
        shown = magentaIn(test::x11::screenArea(*program.windowFrame("phone")));
        return shown.height() > 100;
    })) << "the movie's picture never showed";
    test::spinEventLoop(300ms);
    const QImage window = test::x11::screenArea(*program.windowFrame("phone"));
    window.save(test::outputDir(QStringLiteral("recording")) + "/video-editor-program-mov.png");
    shown = magentaIn(window);
    // Upright: taller than wide (240 x 320, of which the white band takes the top 40), with the
    // band along its top.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 240.0 / 280, 0.05);
    const QRgb top = window.pixel(shown.center().x(), shown.top() - 10);
    EXPECT_GT(qGray(top), 230) << "the white band is not on top";
}
