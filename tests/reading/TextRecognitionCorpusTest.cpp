// Screen pictures read by the real recogniser and, beside it, by the tesseract command line: the
// way the picture is cut into tiles and read must never cost words that tesseract reads whole.
#include "ReadingCorpus.h"
#include "platform/TextRecognizer.h"
#include "reading/TextFinder.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace ombrel::textrecognitioncorpustest {

namespace corpus = readingcorpus;

QString plainText(const QImage& image, bool careful)
{
    return TextFinder::plainText(TextFinder::read(image, careful), image.size());
}

// What `tesseract picture stdout` reads, one thread, as a person would run it.
std::optional<QString> commandLine(const QImage& image)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("picture.png"));
    if (!image.save(file))
        return std::nullopt;
    QProcess tesseract;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(environment);
    tesseract.start(QStringLiteral("tesseract"), {file, QStringLiteral("stdout")});
    if (!tesseract.waitForFinished(60000) || tesseract.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

TEST(TextRecognitionCorpus, WordAccuracyCountsSplitAndExtraWordsAsMisses)
{
    struct Case {
        const char* truth;
        const char* read;
        double accuracy;
    };
    const Case cases[] = {
        {"Friday was fine", "Friday  was\nfine", 1},
        {"Friday was fine", "Fridav was fine", 2.0 / 3},
        {"Friday was fine", "Fri day was fine", 2.0 / 4},
        {"Save Cancel", "Cancel Save", 1},
        {"a b", "a b b b", 2.0 / 4},
        {"", "", 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(corpus::wordAccuracy(c.truth, c.read), c.accuracy)
            << c.truth << " / " << c.read;
}

// Every picture of the corpus, both passes: at least as many words right as the command line
// reads on the whole picture.
TEST(TextRecognitionCorpus, EveryPictureReadsAtLeastAsWellAsTheCommandLine)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "the tesseract command line is not installed";
    for (const corpus::Picture& picture : corpus::pictures()) {
        picture.image.save(test::outputDir("reading") + QStringLiteral("/corpus-")
            + QString(picture.name).replace(' ', '-') + QStringLiteral(".png"));
        const std::optional<QString> reference = commandLine(picture.image);
        ASSERT_TRUE(reference) << picture.name.toStdString();
        const double expected = corpus::wordAccuracy(picture.text, *reference);
        for (bool careful : {false, true}) {
            const QString read = plainText(picture.image, careful);
            const std::string where = picture.name.toStdString()
                + (careful ? ", careful" : ", quick") + ":\n" + read.toStdString()
                + "\n-- tesseract:\n" + reference->toStdString();
            EXPECT_GE(corpus::wordAccuracy(picture.text, read), expected) << where;
        }
    }
}

// A terminal in a 22-point monospace font, descenders hanging into the gaps: read line for line
// exactly, no line broken in two and put together again with two spaces.
TEST(TextRecognitionCorpus, ATerminalReadsLineForLine)
{
    const corpus::Picture terminal = corpus::terminal();
    for (bool careful : {false, true})
        EXPECT_EQ(plainText(terminal.image, careful), terminal.text) << "careful " << careful;
}

// Large words in a window captured with the screen around it: every word, once, one space apart.
TEST(TextRecognitionCorpus, AWindowOfLargeWordsReadsWhole)
{
    const corpus::Picture window = corpus::windowOnScreen();
    for (bool careful : {false, true})
        EXPECT_EQ(plainText(window.image, careful), window.text) << "careful " << careful;
}

// A long page hands its lines over part by part, top first, and the parts together are the lines
// the reading returns (how soon the first part comes is timed in the benchmark).
TEST(TextRecognitionCorpus, ALongPageHandsItsLinesOverInReadingOrder)
{
    const corpus::Picture page = corpus::longPage(60);
    std::vector<std::vector<TextFinder::Line>> parts;
    const auto lines = TextFinder::read(page.image, false, TextFinder::Stopped(),
        [&](const std::vector<TextFinder::Line>& part) { parts.push_back(part); });
    ASSERT_GE(parts.size(), 3u);
    std::vector<TextFinder::Line> joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    ASSERT_EQ(joined.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(joined[i].text, lines[i].text);
    EXPECT_TRUE(parts.front().front().text.startsWith("Line 1 "))
        << parts.front().front().text.toStdString();
    EXPECT_TRUE(parts.back().back().text.startsWith("Line 60 "))
        << parts.back().back().text.toStdString();
    EXPECT_EQ(TextFinder::plainText(lines, page.image.size()), page.text);

    // Once stopped, nothing more is handed over and the reading gives nothing.
    std::atomic<bool> stop {false};
    int handed = 0;
    const auto stopped = TextFinder::read(
        page.image, false, [&] { return stop.load(); },
        [&](const std::vector<TextFinder::Line>&) {
            ++handed;
            stop = true;
        });
    EXPECT_TRUE(stopped.empty());
    EXPECT_EQ(handed, 1);
}

} // namespace ombrel::textrecognitioncorpustest
