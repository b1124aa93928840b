/*
 * Stores an editor page as a private folder of three files, and later reads such folders back,
 * deleting each once its page is in memory. The two sides depend on the same order: keep writes
 * the marks file last, and takeAll passes over a folder whose marks cannot be decoded. Entry names
 * begin with a UTC time of fixed width, so sorting by name also sorts by age.
 */
#include "library/UnsavedPictures.h"

#include "markup/Markup.h"
#include "markup/PNGFile.h"
#include "platform/PrivateFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

namespace ombrel {

namespace {

const QString pictureName = QStringLiteral("picture.png");
const QString marksName = QStringLiteral("marks.json");
const QString fileName = QStringLiteral("file.txt");
// A kept picture's marks are a marks document; its picture is a screen or a few.
constexpr qint64 largestMarks = MarkStore::largestDocument;

bool writeFile(const QString& path, const QByteArray& data, FileProblem* problem)
{
    // The target appears only on commit, so a write that fails partway leaves no partial file
    // under that name.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return true;
    if (problem)
        *problem = FileProblem::ofFailedWrite(file, QFileInfo(path).absolutePath(), data.size());
    return false;
}

std::optional<QByteArray> readFile(const QString& path, qint64 largest)
{
    QFile file(path);
    // The size is checked before reading, so an outsized file is not loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > largest)
        return std::nullopt;
    return file.readAll();
}

} // namespace

QString UnsavedPictures::folder()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/ombrel-capture/unsaved");
}

bool UnsavedPictures::keep(const Markup& markup, const QString& file, FileProblem* problem)
{
    const QString root = folder();
    const QString parent = QFileInfo(root).absolutePath();
    if (const auto refused = FileProblem::checkFolder(parent)) {
        if (problem)
            *problem = *refused;
        return false;
    }
    // Named by the time it was kept, so they come back in order.
    const QString entry = root + QLatin1Char('/')
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))
        + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(8);
    // The root comes first because the entry lies inside it. The random end of the entry's name
    // keeps apart two pages kept in the same millisecond.
    if (!PrivateFolder::prepare(root) || !PrivateFolder::prepare(entry)) {
        if (problem)
            *problem = FileProblem::checkFolder(root).value_or(
                FileProblem {FileProblem::Cause::other, root, QStringLiteral("Not our folder")});
        return false;
    }
    const std::optional<QByteArray> png = PNGFile::data(markup.image());
    // The marks last: a kept picture without them is one whose keeping did not finish.
    const bool kept = png && writeFile(entry + QLatin1Char('/') + pictureName, *png, problem)
        && writeFile(entry + QLatin1Char('/') + fileName, file.toUtf8(), problem)
        && writeFile(entry + QLatin1Char('/') + marksName,
            MarkStore::encode(MarkStore::saved(markup)), problem);
    // The chain stops at the first failed write, which has already filled in the problem. Only a
    // missing PNG has not, hence the separate case. The partly filled folder is then removed.
    if (!kept) {
        if (!png && problem)
            *problem = {FileProblem::Cause::other, entry, QStringLiteral("The picture is empty")};
        QDir(entry).removeRecursively();
    }
    return kept;
}

std::vector<UnsavedPictures::Kept> UnsavedPictures::takeAll()
{
    std::vector<Kept> taken;
    const QDir root(folder());
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir entry(root.filePath(name));
        const auto marks = readFile(entry.filePath(marksName), largestMarks);
        const auto saved = marks ? MarkStore::decode(*marks) : std::nullopt;
        if (!saved)
            continue;
        QImageReader reader(entry.filePath(pictureName));
        reader.setAutoTransform(false);
        const QImage image = reader.read();
        if (image.isNull())
            continue;
        // A missing name file, or one above 64 KB, does not cost the user the picture: the name
        // reads as empty, as for a picture that was never in the library.
        const QString file
            = QString::fromUtf8(readFile(entry.filePath(fileName), 64 * 1024).value_or(""));
        taken.push_back({image, *saved, file});
        // Deleted only once the page is in the list. From here on the returned entry replaces the
        // one on disk, so a caller that drops it loses the page.
        QDir(entry).removeRecursively();
    }
    return taken;
}

} // namespace ombrel
