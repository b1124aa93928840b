#include "library/MarkStore.h"

#include "library/CaptureStore.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

QImage picture(QColor fill = QColor(30, 120, 200))
{
    QImage image(64, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

QByteArray golden()
{
    return readAll(test::fixturesDir() + "/markup/golden-marks.json");
}

// What the editor does when it reopens a picture: the stored marks back on a fresh markup.
Markup restored(const QImage& image, const MarkStore::Saved& saved)
{
    Markup markup(image, QImage());
    MarkStore::restore(markup, saved);
    return markup;
}

class MarkStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
            + "/Ombrel Capture";
        QDir(library).removeRecursively();
        day = library + "/2026-12-16";
        QDir().mkpath(day);
    }

    // A library picture written now, as the editor writes it before its marks.
    QString writePicture(const QString& name)
    {
        const QString path = day + "/" + name;
        picture(Qt::white).save(path, "PNG");
        return path;
    }

    QString library;
    QString day;
};

} // namespace

TEST_F(MarkStoreTest, GoldenDocumentRoundTripsByteForByte)
{
    const auto saved = MarkStore::decode(golden());
    ASSERT_TRUE(saved);
    EXPECT_EQ(MarkStore::encode(*saved), golden());

    // Through the disk and a markup, as reopening and saving again does.
    // The unmarked copy is as large as the picture the golden marks were made on.
    const QImage large = QImage(1200, 720, QImage::Format_RGB32);
    const QString first = writePicture("Image_1.png");
    const auto files = MarkStore::files(first);
    writeAll(files.marks, golden());
    ASSERT_TRUE(large.save(files.original, "PNG"));
    setModified(first, QDateTime::currentDateTime().addSecs(-60));
    const auto loaded = MarkStore::load(first);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->saved.boxes[0].element, QStringLiteral("Button “Send”"));
    EXPECT_EQ(loaded->saved.boxes[0].notePosition, QPointF(-20, 140.25));
    EXPECT_EQ(loaded->saved.drawings->at(0).kind, Markup::Drawing::Kind::arrow);
    EXPECT_EQ(loaded->image.size(), QSize(1200, 720));

    // Written again, the document also names its picture; what it holds is the same.
    const QString second = writePicture("Image_2.png");
    MarkStore::save(restored(loaded->image, loaded->saved), second);
    const QByteArray written = readAll(MarkStore::files(second).marks);
    EXPECT_EQ(written, MarkStore::encode(*saved, "2026-12-16/Image_2.png"));
    EXPECT_EQ(MarkStore::decode(written), saved);
}

TEST_F(MarkStoreTest, SavesOnlyWhatIsMarkedAndKeepsTheFirstUnmarkedCopy)
{
    const QString path = writePicture("Image_3.png");
    const auto files = MarkStore::files(path);
    EXPECT_EQ(
        QFileInfo(files.marks).dir().absolutePath(), QDir(library + "/.marks").absolutePath());

    // Nothing marked: nothing written.
    Markup empty(picture(), QImage());
    MarkStore::save(empty, path);
    EXPECT_FALSE(QFileInfo::exists(files.marks));
    EXPECT_FALSE(QFileInfo::exists(files.original));

    // A page link alone is worth keeping.
    Markup linked(picture(Qt::red), QImage());
    linked.setAddress(QStringLiteral("https://example.org"));
    MarkStore::save(linked, path);
    const auto first = MarkStore::decode(readAll(files.marks));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->boxes.empty());
    EXPECT_EQ(first->comment, QString());
    EXPECT_EQ(first->address, QStringLiteral("https://example.org"));
    EXPECT_EQ(first->drawings, std::vector<Markup::Drawing> {});
    const QByteArray originalBytes = readAll(files.original);
    EXPECT_EQ(QImage::fromData(originalBytes).pixelColor(0, 0), QColor(Qt::red));

    // A later save replaces the marks but never the unmarked copy.
    Markup later(picture(Qt::green), QImage());
    later.comment = QStringLiteral("changed");
    MarkStore::save(later, path);
    EXPECT_EQ(MarkStore::decode(readAll(files.marks))->comment, QStringLiteral("changed"));
    EXPECT_EQ(readAll(files.original), originalBytes);

    // Nothing marked again: the older document stays as it was.
    const QByteArray before = readAll(files.marks);
    MarkStore::save(Markup(picture(), QImage()), path);
    EXPECT_EQ(readAll(files.marks), before);
}

TEST_F(MarkStoreTest, OptionalKeysMayBeMissing)
{
    const auto saved = MarkStore::decode(
        R"({"boxes":[{"rect":[[1,2],[3,4]],"note":"n","hides":false,"paper":1}],"comment":"c","future":42})");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->crop, std::nullopt);
    EXPECT_EQ(saved->address, std::nullopt);
    EXPECT_EQ(saved->links, std::nullopt);
    EXPECT_EQ(saved->drawings, std::nullopt);
    EXPECT_EQ(saved->boxes.at(0).element, std::nullopt);
    EXPECT_EQ(saved->boxes.at(0).paper, 1);
}

TEST_F(MarkStoreTest, PictureTenSecondsNewerThanItsMarksIsOpenedWithout)
{
    struct Case {
        qint64 pictureAfterMarksMs;
        bool loads;
    };
    const Case cases[]
        = {{-5000, true}, {0, true}, {9900, true}, {9999, true}, {10000, false}, {60000, false}};
    for (const Case& c : cases) {
        const QString path = writePicture("Image_stale.png");
        Markup markup(picture(), QImage());
        markup.comment = QStringLiteral("c");
        MarkStore::save(markup, path);
        const QDateTime marksTime = QDateTime::currentDateTime().addSecs(-3600);
        setModified(MarkStore::files(path).marks, marksTime);
        setModified(path, marksTime.addMSecs(c.pictureAfterMarksMs));
        EXPECT_EQ(MarkStore::load(path).has_value(), c.loads) << c.pictureAfterMarksMs << " ms";
        // Search ignores the age.
        EXPECT_EQ(MarkStore::words(path).split(' ').first(), QStringLiteral("c"));
        MarkStore::forget(path);
    }
}

TEST_F(MarkStoreTest, BrokenInputIsNoMarksAndLosesNothing)
{
    const QByteArray good = golden();
    struct Case {
        const char* what;
        QByteArray marks; // the document's bytes; empty with `marksIsFolder`
        bool marksIsFolder = false;
        bool originalBroken = false; // the document is fine, the unmarked copy is not
    };
    const QByteArray box = R"({"rect":[[1,2],[3,4]],"note":"n","hides":false,"paper":0})";
    auto doc = [](const QByteArray& boxes, const QByteArray& rest = {}) {
        return "{\"boxes\":[" + boxes + "],\"comment\":\"c\"" + rest + "}";
    };
    const Case cases[] = {
        {"not JSON", "this is not JSON"},
        {"empty file", ""},
        {"truncated", good.left(good.size() / 2)},
        {"array at the top", "[]"},
        {"missing boxes", R"({"comment":"c"})"},
        {"missing comment", R"({"boxes":[]})"},
        {"comment of the wrong type", R"({"boxes":[],"comment":7})"},
        {"box without paper", doc(R"({"rect":[[1,2],[3,4]],"note":"n","hides":false})")},
        {"paper not whole", doc(R"({"rect":[[1,2],[3,4]],"note":"n","hides":false,"paper":1.5})")},
        {"hides as a string", doc(R"({"rect":[[1,2],[3,4]],"note":"n","hides":"no","paper":0})")},
        {"negative width", doc(R"({"rect":[[1,2],[-3,4]],"note":"n","hides":false,"paper":0})")},
        {"flat rect", doc(R"({"rect":[1,2,3,4],"note":"n","hides":false,"paper":0})")},
        {"huge number", doc(R"({"rect":[[1e300,2],[3,4]],"note":"n","hides":false,"paper":0})")},
        {"infinite number",
            doc(R"({"rect":[[1e999,2],[3,4]],"note":"n","hides":false,"paper":0})")},
        {"NaN", doc(R"({"rect":[[NaN,2],[3,4]],"note":"n","hides":false,"paper":0})")},
        {"note position of three numbers",
            doc(R"({"rect":[[1,2],[3,4]],"note":"n","hides":false,"paper":0,"notePosition":[1,2,3]})")},
        {"unknown drawing kind",
            doc(box, R"(,"drawings":[{"kind":"circle","start":[0,0],"end":[1,1],"text":""}])")},
        {"drawing without text",
            doc(box, R"(,"drawings":[{"kind":"arrow","start":[0,0],"end":[1,1]}])")},
        {"links not a list", doc(box, R"(,"links":{"url":"x","included":true})")},
        {"link without included", doc(box, R"(,"links":[{"url":"x"}])")},
        {"crop as text", doc(box, R"(,"crop":"everything")")},
        {"text after the document", good + " {}"},
        {"unknown key with a broken value", doc(box, R"(,"future":[1,])")},
        {"key without a value", doc(box, R"(,"future":})")},
        {"string with a raw line break", doc(box, ",\"future\":\"a\nb\"")},
        {"bad escape in a note",
            doc(R"({"rect":[[1,2],[3,4]],"note":"\q","hides":false,"paper":0})")},
        {"box that is a list", doc("[1,2]")},
        {"a folder where the marks file should be", {}, true},
        {"unmarked copy truncated", good, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("Image_broken_%1.png").arg(++n);
        const QString path = writePicture(name);
        const QByteArray pictureBytes = readAll(path);
        const auto files = MarkStore::files(path);
        QDir().mkpath(QFileInfo(files.marks).absolutePath());
        if (c.marksIsFolder)
            QDir().mkpath(files.marks);
        else
            writeAll(files.marks, c.marks);
        QByteArray originalBytes;
        if (c.originalBroken) {
            QByteArray png = *PNGFile::data(picture());
            originalBytes = png.left(png.size() / 2);
        } else {
            originalBytes = *PNGFile::data(picture());
        }
        writeAll(files.original, originalBytes);
        setModified(path, QDateTime::currentDateTime().addSecs(-60));

        EXPECT_FALSE(MarkStore::load(path)) << c.what;
        if (!c.originalBroken) {
            EXPECT_EQ(MarkStore::words(path), QString()) << c.what;
        }

        // Saving new marks over a broken document mends it but keeps the unmarked copy.
        Markup markup(picture(Qt::yellow), QImage());
        markup.comment = QStringLiteral("fresh");
        MarkStore::save(markup, path);
        EXPECT_EQ(readAll(files.original), originalBytes) << c.what;
        EXPECT_EQ(readAll(path), pictureBytes) << c.what;
        if (!c.marksIsFolder) {
            EXPECT_EQ(MarkStore::decode(readAll(files.marks))->comment, QStringLiteral("fresh"))
                << c.what;
        }
    }
}

// Marks are where other programs look for them: under the picture's base name (less its last
// extension only) in ".marks", in a document that a reader of the plain format reads whole
// and that names its picture in a member of its own.
TEST_F(MarkStoreTest, MarksGoUnderTheBaseNameAndNameTheirPicture)
{
    const QString path = writePicture("Image_2026.12.16_V2.png");
    const auto files = MarkStore::files(path);
    EXPECT_EQ(files.marks, library + "/.marks/Image_2026.12.16_V2.json");
    EXPECT_EQ(files.original, library + "/.marks/Image_2026.12.16_V2.png");

    Markup markup(picture(), QImage());
    Markup::Box box;
    box.rect = QRectF(1, 2, 30, 20);
    box.note = QStringLiteral("Pay here");
    markup.boxes.push_back(box);
    ASSERT_TRUE(MarkStore::save(markup, path));
    const QJsonObject seen = QJsonDocument::fromJson(readAll(files.marks)).object();
    EXPECT_EQ(seen["boxes"].toArray().at(0)["note"].toString(), "Pay here");
    EXPECT_EQ(seen["picture"].toString(), "2026-12-16/Image_2026.12.16_V2.png");
    const auto loaded = MarkStore::load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->saved.boxes.at(0).note, "Pay here");

    // A member that names no place in a library names no picture.
    for (const QByteArray named : {R"("")", R"("/etc/passwd")", R"("../elsewhere.png")",
             R"("day/../x.png")", R"(".marks/x.png")", R"("day//x.png")", "7", "null"}) {
        EXPECT_EQ(
            MarkStore::owner(R"({"boxes":[],"comment":"","picture":)" + named + "}"), std::nullopt)
            << named.constData();
    }
}

// Two pictures of one name in two day folders: each opens with its own marks and its own
// unmarked original, never the other's. The first keeps the place other programs look in; the
// second's go under its day folder.
TEST_F(MarkStoreTest, PicturesOfOneNameInTwoDaysKeepTheirOwnMarks)
{
    const QString first = writePicture("IMG_0001.png");
    Markup marked(picture(Qt::red), QImage());
    marked.comment = QStringLiteral("first");
    MarkStore::save(marked, first);

    day = library + "/2026-12-17";
    QDir().mkpath(day);
    const QString second = writePicture("IMG_0001.png");
    EXPECT_FALSE(MarkStore::load(second)) << "the first's marks are not the second's";
    EXPECT_EQ(MarkStore::words(second), "");

    Markup other(picture(Qt::green), QImage());
    other.comment = QStringLiteral("second");
    MarkStore::save(other, second);
    EXPECT_EQ(MarkStore::files(first).marks, library + "/.marks/IMG_0001.json");
    EXPECT_EQ(MarkStore::files(second).marks, library + "/.marks/2026-12-17/IMG_0001.json");
    const auto one = MarkStore::load(first);
    const auto two = MarkStore::load(second);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->saved.comment, "first");
    EXPECT_EQ(one->image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(two->saved.comment, "second");
    EXPECT_EQ(two->image.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(MarkStore::words(first).split(' ').first(), "first");
    EXPECT_EQ(MarkStore::words(second).split(' ').first(), "second");

    MarkStore::forget(second);
    EXPECT_FALSE(MarkStore::load(second));
    EXPECT_TRUE(MarkStore::load(first));
}

// A library copied, synced or restored without the files' times: every form of marks document
// still opens with its picture and is found by search, whichever of the two files came out
// newer. Only a picture newer than its marks by 10 s or more opens plain, as one changed
// without them does; its marks still feed search.
TEST_F(MarkStoreTest, MarksCopiedWithoutTheirTimesStayWithTheirPictures)
{
    struct Form {
        const char* what;
        QString marksStem; // under ".marks"
        QByteArray member; // the document's member naming its picture
    };
    const Form forms[] = {
        {"an older release's, or another program's, under the base name", "Image_%1", ""},
        {"one release's, under the day folder", "2026-12-16/Image_%1", ""},
        {"this release's, naming its picture", "Image_%1",
            R"(,"picture":"2026-12-16/Image_%1.png")"},
    };
    const qint64 marksAfterPictureSeconds[] = {20, -20, 86400};
    int n = 0;
    for (const Form& form : forms) {
        for (const qint64 apart : marksAfterPictureSeconds) {
            const QString name = QString::number(++n);
            const QString path = writePicture("Image_" + name + ".png");
            const QString stem = library + "/.marks/" + form.marksStem.arg(name);
            writeAll(stem + ".json",
                R"({"boxes":[],"comment":"copied)" + name.toUtf8() + "\""
                    + QByteArray(form.member).replace("%1", name.toUtf8()) + "}");
            ASSERT_TRUE(picture(Qt::blue).save(stem + ".png", "PNG"));
            const QDateTime copied = QDateTime::currentDateTime().addDays(-1);
            setModified(path, copied);
            setModified(stem + ".json", copied.addSecs(apart));

            const auto loaded = MarkStore::load(path);
            EXPECT_EQ(loaded.has_value(), apart > 0) << form.what << ", " << apart << " s";
            if (loaded) {
                EXPECT_EQ(loaded->saved.comment, "copied" + name) << form.what;
                EXPECT_EQ(loaded->image.pixelColor(0, 0), QColor(Qt::blue)) << form.what;
            }
            EXPECT_EQ(MarkStore::words(path), "copied" + name + " ") << form.what << ", " << apart;
            EXPECT_EQ(MarkStore::files(path).marks, stem + ".json") << form.what;
        }
    }
}

// Marks naming a picture that is no longer at its place (moved into a day folder, or its
// folder renamed) belong to the picture of their name that is left.
TEST_F(MarkStoreTest, MarksOfAMovedPictureComeWithIt)
{
    const QString loose = library + "/IMG_0003.png";
    picture().save(loose, "PNG");
    Markup markup(picture(Qt::red), QImage());
    markup.comment = QStringLiteral("moved");
    ASSERT_TRUE(MarkStore::save(markup, loose));
    EXPECT_EQ(MarkStore::owner(readAll(MarkStore::files(loose).marks)), "IMG_0003.png");

    const QString sorted = day + "/IMG_0003.png";
    ASSERT_TRUE(QFile::rename(loose, sorted));
    const auto loaded = MarkStore::load(sorted);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->saved.comment, "moved");
    EXPECT_EQ(MarkStore::words(sorted), "moved ");

    // Saved again, they name the picture's new place, and stay where they were.
    markup.comment = QStringLiteral("again");
    ASSERT_TRUE(MarkStore::save(markup, sorted));
    EXPECT_EQ(MarkStore::files(sorted).marks, library + "/.marks/IMG_0003.json");
    EXPECT_EQ(MarkStore::owner(readAll(MarkStore::files(sorted).marks)), "2026-12-16/IMG_0003.png");
}

// A document that names no picture, from an older release or another program, under a name
// that several pictures of the library share: only the one written with it opens with it
// (opening another with it, closing the editor would write the wrong picture over that one's
// own), search finds it for each, and another's marks never replace it.
TEST_F(MarkStoreTest, AnOlderDocumentSeveralPicturesShareOpensOnlyWithItsOwn)
{
    const QDateTime written = QDateTime::currentDateTime().addDays(-3);
    const QString own = writePicture("IMG_0002.png");
    setModified(own, written);
    const auto flat = MarkStore::flatFiles(own);
    writeAll(flat.marks, R"({"boxes":[],"comment":"kept"})");
    ASSERT_TRUE(picture(Qt::blue).save(flat.original, "PNG"));
    setModified(flat.marks, written.addSecs(1));

    const QString folder = library + "/2026-12-30";
    QDir().mkpath(folder);
    const QString namesake = folder + "/IMG_0002.png";
    picture(Qt::white).save(namesake, "PNG");
    setModified(namesake, written.addDays(-30));

    const auto loaded = MarkStore::load(own);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->saved.comment, "kept");
    EXPECT_EQ(loaded->image.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_FALSE(MarkStore::load(namesake));
    EXPECT_EQ(MarkStore::words(own), "kept ");
    EXPECT_EQ(MarkStore::words(namesake), "kept ");

    Markup other(picture(Qt::green), QImage());
    other.comment = QStringLiteral("namesake");
    ASSERT_TRUE(MarkStore::save(other, namesake));
    EXPECT_EQ(MarkStore::files(namesake).marks, library + "/.marks/2026-12-30/IMG_0002.json");
    EXPECT_EQ(readAll(flat.marks), R"({"boxes":[],"comment":"kept"})");
    const auto its = MarkStore::load(namesake);
    ASSERT_TRUE(its);
    EXPECT_EQ(its->saved.comment, "namesake");
    MarkStore::forget(namesake);
    EXPECT_TRUE(QFileInfo::exists(flat.marks)) << "another picture's marks stay";
    EXPECT_TRUE(MarkStore::load(own));
}

TEST_F(MarkStoreTest, WordsCollectEverythingInOrder)
{
    const QString path = writePicture("Image_words.png");
    writeAll(MarkStore::files(path).marks, golden());
    EXPECT_EQ(MarkStore::words(path),
        QStringLiteral("Two steps to send a message. https://example.org/b "
                       "https://example.org/a https://example.org/b "
                       "Press “Send”\nthen wait  Second Button “Send” Here Done"));
    MarkStore::forget(path);
    EXPECT_FALSE(QFileInfo::exists(MarkStore::files(path).marks));
    EXPECT_EQ(MarkStore::words(path), QString());
}

TEST_F(MarkStoreTest, MarksOutsideThePictureAreBroughtInsideWhenRead)
{
    // The picture the marks belong to is 64 x 40.
    struct Case {
        const char* what;
        QByteArray crop;
        QByteArray rect;
        QRectF expectedCrop;
        QRectF expectedRect;
    };
    const Case cases[] = {
        {"inside, kept exactly as stored", "[[1.5,2.25],[60.5,30]]", "[[3.125,4],[10,10]]",
            QRectF(1.5, 2.25, 60.5, 30), QRectF(3.125, 4, 10, 10)},
        {"crop of 46341 x 46341", "[[0,0],[46341,46341]]", "[[10,10],[20,20]]",
            QRectF(0, 0, 64, 40), QRectF(10, 10, 20, 20)},
        {"crop and box of ten million", "[[0,0],[1e7,1e7]]", "[[-1e7,-1e7],[1e7,1e7]]",
            QRectF(0, 0, 64, 40), QRectF(0, 0, 64, 40)},
        {"partly outside: the part inside", "[[50,30],[100,100]]", "[[-5,-5],[15,15]]",
            QRectF(50, 30, 14, 10), QRectF(0, 0, 10, 10)},
        {"wholly outside: moved in, no larger than the picture", "[[9000,10],[20,20]]",
            "[[100,9000],[500,5]]", QRectF(44, 10, 20, 20), QRectF(0, 35, 64, 5)},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = writePicture(QStringLiteral("Image_far_%1.png").arg(++n));
        const auto files = MarkStore::files(path);
        const QByteArray document = R"({"boxes":[{"rect":)" + c.rect
            + R"(,"note":"kept","hides":false,"paper":0}],"comment":"","crop":)" + c.crop + "}";
        writeAll(files.marks, document);
        ASSERT_TRUE(picture().save(files.original, "PNG"));
        setModified(path, QDateTime::currentDateTime().addSecs(-60));

        const auto loaded = MarkStore::load(path);
        ASSERT_TRUE(loaded) << c.what;
        EXPECT_EQ(loaded->saved.crop, c.expectedCrop) << c.what;
        EXPECT_EQ(loaded->saved.boxes.at(0).rect, c.expectedRect) << c.what;
        EXPECT_EQ(loaded->saved.boxes.at(0).note, QStringLiteral("kept")) << c.what;
        EXPECT_EQ(readAll(files.marks), document) << "reading never rewrites the file";

        Markup markup(loaded->image, QImage());
        markup.crop = loaded->saved.crop;
        markup.boxes = loaded->saved.boxes;
        const QImage flat = markup.flattened();
        EXPECT_LE(flat.width(), 64) << c.what;
        EXPECT_LE(flat.height(), 40 + int(markup.stripHeight()) + 1) << c.what;
    }
}

TEST_F(MarkStoreTest, SearchReadsAHugeDocumentInBoundedMemory)
{
    // A million boxes, 58 MB: the search takes the words of the first ones and keeps the
    // reader's memory in proportion to the file.
    const QString path = writePicture("Image_huge.png");
    QByteArray document = R"({"comment":"start","boxes":[)";
    const QByteArray box = R"({"rect":[[1,2],[3,4]],"note":"note","hides":false,"paper":0},)";
    document.reserve(box.size() * 1'000'000 + 64);
    document += R"({"rect":[[1,2],[3,4]],"note":"first","hides":false,"paper":0},)";
    for (int i = 0; i < 1'000'000; ++i)
        document += box;
    document += R"({"rect":[[1,2],[3,4]],"note":"last","hides":false,"paper":0}]})";
    writeAll(MarkStore::files(path).marks, document);
    const qint64 fileMiB = document.size() >> 20;
    document = QByteArray();

    const qint64 before = test::residentPeakKiB(true);
    const QString words = MarkStore::words(path);
    const qint64 grownMiB = (test::residentPeakKiB() - before) / 1024;
    EXPECT_TRUE(words.startsWith(QStringLiteral("start  first note note")));
    EXPECT_FALSE(words.contains(QStringLiteral("last"))) << "boxes past the first few thousand";
    EXPECT_LT(grownMiB, 2 * fileMiB) << "a " << fileMiB << " MiB file";
}
