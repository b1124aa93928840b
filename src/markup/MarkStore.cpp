/*
 * Keeps a picture's marks as a JSON document, next to a PNG of the picture without them; both take
 * the picture's base name. Saving turns a Markup into a Saved value, encodes it and replaces the
 * document in one step. Loading goes the other way and gives nothing unless the picture, the
 * marks, their file times and the unmarked copy all pass. Small readers check one JSON value each,
 * and a none from one of them travels up through the object and array readers to decode. The paths
 * come from files(), so saving, loading, searching and forgetting agree on them.
 */
#include "markup/MarkStore.h"

#include "library/CaptureStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace ombrel {

namespace {

// No picture of ours comes near this; anything larger in a marks file is damage.
constexpr double largestCoordinate = 1e7;
// A marks document is a few kilobytes; a far larger file is not one of ours.
constexpr qint64 largestDocument = 64 * 1024 * 1024;
// A picture touched this long after its marks has been changed without them.
constexpr qint64 staleAfterMs = 10'000;

// Cuts at the last dot, so "a.b.png" gives "a.b". A dot in first place does not count, so ".png"
// stays whole instead of turning into an empty name.
QString baseName(const QString& picturePath)
{
    const QString name = QFileInfo(picturePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// --- writing -------------------------------------------------------------------------------

QJsonArray point(QPointF p)
{
    return QJsonArray {p.x(), p.y()};
}

// Stored as origin and size, not as two corners: a rectangle at (10, 20), 30 wide and 40 high,
// becomes [[10,20],[30,40]]. readRect expects this same nesting.
QJsonArray rect(const QRectF& r)
{
    return QJsonArray {QJsonArray {r.x(), r.y()}, QJsonArray {r.width(), r.height()}};
}

QJsonObject encodeBox(const Markup::Box& box)
{
    QJsonObject object {{QStringLiteral("rect"), rect(box.rect)},
        {QStringLiteral("note"), box.note}, {QStringLiteral("hides"), box.hides},
        {QStringLiteral("paper"), box.paper}};
    // Unset optionals are left out of the object, and readOptional turns a missing key back into
    // none. A set but empty string is still written, so the two stay distinct.
    if (box.element)
        object.insert(QStringLiteral("element"), *box.element);
    if (box.notePosition)
        object.insert(QStringLiteral("notePosition"), point(*box.notePosition));
    if (box.tint)
        object.insert(QStringLiteral("tint"), *box.tint);
    return object;
}

QJsonObject encodeDrawing(const Markup::Drawing& drawing)
{
    // The kind is stored as a word, so the order of the enum's values can change without altering
    // what saved documents mean.
    QJsonObject object {{QStringLiteral("kind"), Markup::Drawing::rawValue(drawing.kind)},
        {QStringLiteral("start"), point(drawing.start)},
        {QStringLiteral("end"), point(drawing.end)}, {QStringLiteral("text"), drawing.text}};
    if (drawing.tint)
        object.insert(QStringLiteral("tint"), *drawing.tint);
    return object;
}

// QSaveFile collects the data in a temporary file and puts it in place at commit(), so a failed or
// short write leaves the previous file as it was.
bool writeAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// --- reading -------------------------------------------------------------------------------
// Each reader answers none for anything but the exact form; one bad value spoils the document.

std::optional<double> number(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double n = value.toDouble();
    if (!std::isfinite(n) || std::abs(n) > largestCoordinate)
        return std::nullopt;
    return n;
}

std::optional<QPointF> readPoint(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 2)
        return std::nullopt;
    const auto x = number(array[0]);
    const auto y = number(array[1]);
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}

std::optional<QRectF> readRect(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 2)
        return std::nullopt;
    const auto origin = readPoint(array[0]);
    const auto size = readPoint(array[1]);
    // The size went through readPoint, so it has passed the same finite and range checks as a
    // position. Zero width or height is accepted; a negative one is refused.
    if (!origin || !size || size->x() < 0 || size->y() < 0)
        return std::nullopt;
    return QRectF(*origin, QSizeF(size->x(), size->y()));
}

// Accepts 3 and 3.0 but not 3.5. The range check in number() comes first and keeps the value
// within 1e7 either way, which makes the cast to int well defined.
std::optional<int> readInteger(const QJsonValue& value)
{
    const auto n = number(value);
    if (!n || std::trunc(*n) != *n)
        return std::nullopt;
    return int(*n);
}

std::optional<QString> readString(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> readBool(const QJsonValue& value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

// An optional key: absent or null is "none", anything else must read. The outer optional
// says whether the key was well-formed.
template <typename T, typename Reader>
std::optional<std::optional<T>> readOptional(
    const QJsonObject& object, const QString& key, Reader reader)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<T> {};
    // With the key "tint" missing, the result is a set outer optional holding none, and the caller
    // goes on. With "tint": 5 the string reader fails, the outer optional is empty, and the caller
    // refuses the object.
    const auto read = reader(value);
    if (!read)
        return std::nullopt;
    return std::optional<T> {*read};
}

// Stops at the first element that is not an object or does not read, so a caller gets the full
// list or none, not a shortened one. An empty array is valid and gives an empty vector.
template <typename T, typename Reader>
std::optional<std::vector<T>> readArray(const QJsonValue& value, Reader reader)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<T> result;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        auto read = reader(item.toObject());
        if (!read)
            return std::nullopt;
        result.push_back(std::move(*read));
    }
    return result;
}

std::optional<Markup::Box> readBox(const QJsonObject& object)
{
    const auto rect = readRect(object.value(QStringLiteral("rect")));
    const auto note = readString(object.value(QStringLiteral("note")));
    const auto hides = readBool(object.value(QStringLiteral("hides")));
    const auto paper = readInteger(object.value(QStringLiteral("paper")));
    const auto element = readOptional<QString>(object, QStringLiteral("element"), readString);
    const auto notePosition
        = readOptional<QPointF>(object, QStringLiteral("notePosition"), readPoint);
    const auto tint = readOptional<QString>(object, QStringLiteral("tint"), readString);
    // For element, notePosition and tint this tests the outer optional, that is, whether the key
    // was well formed. A box without them passes, and the inner none is copied into the box below.
    if (!rect || !note || !hides || !paper || !element || !notePosition || !tint)
        return std::nullopt;
    std::optional<Markup::Box> box(std::in_place);
    box->rect = *rect;
    box->note = *note;
    box->hides = *hides;
    box->element = *element;
    box->notePosition = *notePosition;
    box->paper = *paper;
    box->tint = *tint;
    return box;
}

std::optional<Markup::Drawing> readDrawing(const QJsonObject& object)
{
    const auto kindName = readString(object.value(QStringLiteral("kind")));
    // An unknown word gives none here, just like a missing one, and the check below then refuses
    // the drawing.
    const auto kind = kindName ? Markup::Drawing::kindFromRawValue(*kindName) : std::nullopt;
    const auto start = readPoint(object.value(QStringLiteral("start")));
    const auto end = readPoint(object.value(QStringLiteral("end")));
    const auto text = readString(object.value(QStringLiteral("text")));
    const auto tint = readOptional<QString>(object, QStringLiteral("tint"), readString);
    if (!kind || !start || !end || !text || !tint)
        return std::nullopt;
    return Markup::Drawing {*kind, *start, *end, *text, *tint};
}

std::optional<Markup::PageLink> readLink(const QJsonObject& object)
{
    const auto url = readString(object.value(QStringLiteral("url")));
    const auto included = readBool(object.value(QStringLiteral("included")));
    if (!url || !included)
        return std::nullopt;
    return Markup::PageLink {*url, *included};
}

std::optional<QByteArray> readSmallFile(const QString& path)
{
    // The size is tested before opening so that a huge file is not read into memory, and isFile
    // turns away folders.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > largestDocument)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for one byte more than the limit: a file that grew after the size check then shows up
    // as too large, while one of exactly the limit still passes.
    const QByteArray data = file.read(largestDocument + 1);
    if (file.error() != QFileDevice::NoError || data.size() > largestDocument)
        return std::nullopt;
    return data;
}

std::optional<MarkStore::Saved> readDocument(const QString& path)
{
    const auto data = readSmallFile(path);
    if (!data)
        return std::nullopt;
    return MarkStore::decode(*data);
}

} // namespace

// For "shot.jpg" this gives "shot.json" and "shot.png" in the marks folder. The unmarked copy ends
// in .png whatever the picture's own extension, because save writes PNG data there.
MarkStore::Files MarkStore::files(const QString& picturePath)
{
    const QString folder
        = CaptureStore::folder() + QLatin1Char('/') + folderName + QLatin1Char('/');
    const QString base = baseName(picturePath);
    return {folder + base + QStringLiteral(".json"), folder + base + QStringLiteral(".png")};
}

MarkStore::Saved MarkStore::saved(const Markup& markup)
{
    // The values are matched to Saved's members by position, here and at the end of decode, so
    // reordering those members means changing both places.
    return Saved {
        markup.boxes, markup.comment, markup.crop, markup.address(), markup.links, markup.drawings};
}

QByteArray MarkStore::encode(const Saved& saved)
{
    QJsonArray boxes;
    for (const auto& box : saved.boxes)
        boxes.append(encodeBox(box));
    QJsonObject object {
        {QStringLiteral("boxes"), boxes}, {QStringLiteral("comment"), saved.comment}};
    if (saved.crop)
        object.insert(QStringLiteral("crop"), rect(*saved.crop));
    if (saved.address)
        object.insert(QStringLiteral("address"), *saved.address);
    // A set but empty list is written as [] and reads back as an empty list, while an unset one is
    // omitted and reads back as none. The same holds for drawings.
    if (saved.links) {
        QJsonArray links;
        for (const auto& link : *saved.links) {
            links.append(QJsonObject {
                {QStringLiteral("url"), link.url}, {QStringLiteral("included"), link.included}});
        }
        object.insert(QStringLiteral("links"), links);
    }
    if (saved.drawings) {
        QJsonArray drawings;
        for (const auto& drawing : *saved.drawings)
            drawings.append(encodeDrawing(drawing));
        object.insert(QStringLiteral("drawings"), drawings);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Needs "boxes" and "comment"; the other four keys may be missing or null. Keys it does not know
// are ignored. Whatever is read must be well formed, so a wrong type in one link is enough to get
// none for the whole document.
std::optional<MarkStore::Saved> MarkStore::decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    auto boxes = readArray<Markup::Box>(object.value(QStringLiteral("boxes")), readBox);
    const auto comment = readString(object.value(QStringLiteral("comment")));
    const auto crop = readOptional<QRectF>(object, QStringLiteral("crop"), readRect);
    const auto address = readOptional<QString>(object, QStringLiteral("address"), readString);
    auto links = readOptional<std::vector<Markup::PageLink>>(object, QStringLiteral("links"),
        [](const QJsonValue& v) { return readArray<Markup::PageLink>(v, readLink); });
    auto drawings = readOptional<std::vector<Markup::Drawing>>(object, QStringLiteral("drawings"),
        [](const QJsonValue& v) { return readArray<Markup::Drawing>(v, readDrawing); });
    if (!boxes || !comment || !crop || !address || !links || !drawings)
        return std::nullopt;
    return Saved {
        std::move(*boxes), *comment, *crop, *address, std::move(*links), std::move(*drawings)};
}

void MarkStore::save(const Markup& markup, const QString& picturePath)
{
    // Links alone are enough to save, since hasAnnotations does not count them. With neither marks
    // nor links, the files already on disk are left untouched; deleting them is the work of
    // forget.
    if (!markup.hasAnnotations() && markup.links.empty())
        return;
    const QByteArray document = encode(saved(markup));
    if (document.isEmpty())
        return;
    const Files paths = files(picturePath);
    QDir().mkpath(QFileInfo(paths.marks).absolutePath());
    // The unmarked copy keeps the picture as it was when marks were first saved for this name;
    // anything already at its place (even something that is not a picture) is left alone.
    if (!QFileInfo(paths.original).exists() && !QFileInfo(paths.original).isSymLink()) {
        // exists() follows links and is false for one whose target is gone, hence the extra
        // isSymLink test in the condition.
        if (const auto png = PNGFile::data(markup.image()))
            writeAtomically(paths.original, *png);
    }
    writeAtomically(paths.marks, document);
}

std::optional<MarkStore::Loaded> MarkStore::load(const QString& picturePath)
{
    const Files paths = files(picturePath);
    const QFileInfo picture(picturePath);
    const QFileInfo marks(paths.marks);
    if (!picture.isFile() || !marks.isFile())
        return std::nullopt;
    const QDateTime pictureTime = picture.fileTime(QFileDevice::FileModificationTime);
    const QDateTime marksTime = marks.fileTime(QFileDevice::FileModificationTime);
    if (!pictureTime.isValid() || !marksTime.isValid())
        return std::nullopt;
    // The difference is positive when the picture is newer. A picture written 9 seconds after its
    // marks still loads, one written 10 seconds after is refused, and a picture older than its
    // marks gives a negative value and passes.
    if (marksTime.msecsTo(pictureTime) >= staleAfterMs)
        return std::nullopt;
    auto saved = readDocument(paths.marks);
    if (!saved)
        return std::nullopt;
    if (!QFileInfo(paths.original).isFile())
        return std::nullopt;
    QImageReader reader(paths.original);
    // An orientation tag is not applied, so the image keeps the width and height it has in the
    // file.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return Loaded {image, std::move(*saved)};
}

// Gathers the text of the marks into one string. It reads the document alone, so unlike load it
// also answers when the picture has changed or the unmarked copy is gone. Empty entries take part
// in the join, so the result can hold several spaces in a row.
QString MarkStore::words(const QString& picturePath)
{
    const auto saved = readDocument(files(picturePath).marks);
    if (!saved)
        return {};
    QStringList items {saved->comment, saved->address.value_or(QString())};
    if (saved->links) {
        for (const auto& link : *saved->links)
            items << link.url;
    }
    for (const auto& box : saved->boxes)
        items << box.note;
    for (const auto& box : saved->boxes) {
        if (box.element)
            items << *box.element;
    }
    if (saved->drawings) {
        for (const auto& drawing : *saved->drawings)
            items << drawing.text;
    }
    return items.join(QLatin1Char(' '));
}

// The unmarked copy has to go too: save leaves an existing one alone, so a later picture of the
// same name would otherwise be paired with the old image.
void MarkStore::forget(const QString& picturePath)
{
    const Files paths = files(picturePath);
    QFile::remove(paths.marks);
    QFile::remove(paths.original);
}

} // namespace ombrel
