#include "library/MarkStore.h"

#include "library/CaptureStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace ombrel {

namespace {

// No picture of ours comes near this; anything larger in a marks file is damage.
constexpr double largestCoordinate = 1e7;
constexpr qint64 largestDocument = MarkStore::largestDocument;
// A picture touched this long after its marks has been changed without them.
constexpr qint64 staleAfterMs = 10'000;

MarkStore::Files filesNamed(const QString& stem)
{
    const QString start = CaptureStore::folder() + QLatin1Char('/') + MarkStore::folderName
        + QLatin1Char('/') + stem;
    return {start + QStringLiteral(".json"), start + QStringLiteral(".png")};
}

// Whether marks written at `marksTime` were written with the picture last written at
// `pictureTime`: the editor writes both within moments of each other.
bool writtenTogether(const QDateTime& pictureTime, const QDateTime& marksTime)
{
    return pictureTime.isValid() && marksTime.isValid()
        && std::abs(marksTime.msecsTo(pictureTime)) < staleAfterMs;
}

// Anything at `path`, a dangling link included.
bool anythingAt(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// A path inside the library that a picture can have: relative, every part a plain visible name.
bool isPlace(QStringView relative)
{
    for (qsizetype start = 0;;) {
        const qsizetype slash = relative.indexOf(QLatin1Char('/'), start);
        const QStringView part
            = relative.sliced(start, (slash < 0 ? relative.size() : slash) - start);
        if (part.isEmpty() || part.front() == QLatin1Char('.'))
            return false;
        if (slash < 0)
            return true;
        start = slash + 1;
    }
}

bool placeExists(const QString& place)
{
    return anythingAt(CaptureStore::folder() + QLatin1Char('/') + place);
}

// A wildcard that matches `text` letter for letter.
QString literalWildcard(const QString& text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('['))
            escaped += QLatin1Char('[') + c + QLatin1Char(']');
        else
            escaped += c;
    }
    return escaped;
}

// Whether another picture of the same base name is in the library's root or one of its
// folders (the day folders), which an older document under the base name alone may be of.
bool hasNamesake(const QString& picturePath)
{
    const QString root = CaptureStore::folder();
    const QString base = MarkStore::baseName(picturePath);
    const QString self = QFileInfo(picturePath).absoluteFilePath();
    QStringList folders {root};
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders << root + QLatin1Char('/') + name;
    const QString pattern = literalWildcard(base);
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& name :
            dir.entryList({pattern, pattern + QStringLiteral(".*")}, QDir::Files | QDir::System)) {
            const QString path = dir.absoluteFilePath(name);
            if (path != self && MarkStore::baseName(path) == base)
                return true;
        }
    }
    return false;
}

// --- writing -------------------------------------------------------------------------------

QJsonArray point(QPointF p)
{
    return QJsonArray {p.x(), p.y()};
}

QJsonArray rect(const QRectF& r)
{
    return QJsonArray {QJsonArray {r.x(), r.y()}, QJsonArray {r.width(), r.height()}};
}

QJsonObject encodeBox(const Markup::Box& box)
{
    QJsonObject object {{QStringLiteral("rect"), rect(box.rect)},
        {QStringLiteral("note"), box.note}, {QStringLiteral("hides"), box.hides},
        {QStringLiteral("paper"), box.paper}};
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
    QJsonObject object {{QStringLiteral("kind"), Markup::Drawing::rawValue(drawing.kind)},
        {QStringLiteral("start"), point(drawing.start)},
        {QStringLiteral("end"), point(drawing.end)}, {QStringLiteral("text"), drawing.text}};
    if (drawing.tint)
        object.insert(QStringLiteral("tint"), *drawing.tint);
    return object;
}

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

std::optional<QByteArray> readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only what the file holds is asked for: a buffer of the largest size for every file
    // made the first search of a large library crawl.
    const qint64 size = file.size();
    if (size > largestDocument)
        return std::nullopt;
    QByteArray data = file.read(size + 1);
    if (file.error() != QFileDevice::NoError || data.size() > largestDocument)
        return std::nullopt;
    return data;
}

// The place a marks file's document names, read from the file.
std::optional<QString> ownerOfFile(const QString& marks)
{
    const auto data = readSmallFile(marks);
    return data ? MarkStore::owner(*data) : std::nullopt;
}

} // namespace

// A marks document is read one value at a time, straight from its text: a small scanner that
// allocates nothing checks it, and each value is read where it stands; only a string with
// escapes is handed to the JSON reader. So a huge or hostile file costs memory in proportion to
// its size, the search can stop after the first few thousand marks, and a library's worth of
// documents is read in a moment.
namespace markstore_reading {

constexpr int deepestNesting = 64;

class Scanner {
public:
    explicit Scanner(QByteArrayView text)
        : m_start(text.data())
        , m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    qsizetype position() const { return m_at - m_start; }
    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }
    bool atEnd()
    {
        skipSpace();
        return m_at == m_end;
    }
    // Takes `c` when it is the next character after white space.
    bool take(char c)
    {
        skipSpace();
        if (m_at != m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Moves past one well-formed JSON value; false when there is none.
    bool skipValue(int depth = 0)
    {
        skipSpace();
        if (m_at == m_end || depth > deepestNesting)
            return false;
        switch (*m_at) {
        case '{':
            ++m_at;
            if (take('}'))
                return true;
            do {
                skipSpace();
                if (!skipString() || !take(':') || !skipValue(depth + 1))
                    return false;
            } while (take(','));
            return take('}');
        case '[':
            ++m_at;
            if (take(']'))
                return true;
            do {
                if (!skipValue(depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        case '"':
            return skipString();
        case 't':
            return skipWord("true");
        case 'f':
            return skipWord("false");
        case 'n':
            return skipWord("null");
        default:
            return skipNumber();
        }
    }
    bool skipString()
    {
        if (m_at == m_end || *m_at != '"')
            return false;
        // Walked with a local pointer: the text's characters may alias the scanner's own.
        const char* at = m_at + 1;
        while (at != m_end) {
            const uchar c = uchar(*at++);
            if (c == '"') {
                m_at = at;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (at == m_end)
                return false;
            const char escaped = *at++;
            if (escaped == 'u') {
                if (m_end - at < 4
                    || !std::all_of(at, at + 4, [](char h) { return isxdigit(uchar(h)); }))
                    return false;
                at += 4;
            } else if (!QByteArrayView("\"\\/bfnrt").contains(escaped)) {
                return false;
            }
        }
        return false;
    }

private:
    bool skipWord(QByteArrayView word)
    {
        if (QByteArrayView(m_at, m_end).startsWith(word)) {
            m_at += word.size();
            return true;
        }
        return false;
    }
    bool skipDigits()
    {
        const char* start = m_at;
        while (m_at != m_end && isdigit(uchar(*m_at)))
            ++m_at;
        return m_at != start;
    }
    bool skipNumber()
    {
        if (*m_at == '-')
            ++m_at;
        if (m_at != m_end && *m_at == '0')
            ++m_at;
        else if (!skipDigits())
            return false;
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            if (!skipDigits())
                return false;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (!skipDigits())
                return false;
        }
        return true;
    }

    const char* m_start;
    const char* m_at;
    const char* m_end;
};

// A string value read on its own: a plain one straight from its bytes, one with escapes by the
// JSON reader; none for anything else.
std::optional<QString> readString(QByteArrayView text)
{
    if (text.size() < 2 || text.front() != '"')
        return std::nullopt;
    if (std::find(text.begin(), text.end(), '\\') == text.end())
        return QString::fromUtf8(text.sliced(1, text.size() - 2));
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array().at(0).toString();
}

// The values of one object's members named in `names` (the last of one given twice, as the
// JSON reader has it) as text, each an empty view while none is found; the other members are
// only checked to be well-formed. Allocates nothing, whatever the object holds.
template <size_t count> class Members {
public:
    explicit constexpr Members(const std::array<QByteArrayView, count>& names)
        : m_names(names)
    {
    }

    // False when `text` is not one well-formed object.
    bool read(QByteArrayView text)
    {
        Scanner scan(text);
        if (!scan.take('{'))
            return false;
        if (!scan.take('}')) {
            do {
                scan.skipSpace();
                const qsizetype nameStart = scan.position();
                if (!scan.skipString())
                    return false;
                const QByteArrayView name = text.sliced(nameStart, scan.position() - nameStart);
                if (!scan.take(':'))
                    return false;
                scan.skipSpace();
                const qsizetype valueStart = scan.position();
                if (!scan.skipValue())
                    return false;
                const std::optional<size_t> wanted = indexOf(name);
                if (!wanted)
                    return false;
                if (*wanted < count)
                    m_values[*wanted] = text.sliced(valueStart, scan.position() - valueStart);
            } while (scan.take(','));
            if (!scan.take('}'))
                return false;
        }
        return scan.atEnd();
    }

    QByteArrayView operator[](QByteArrayView name) const
    {
        const size_t at = indexOfName(name);
        return at == count ? QByteArrayView() : m_values[at];
    }

private:
    // The place of the quoted `name` among the wanted, or `count` when it is not wanted; none
    // when it does not read.
    std::optional<size_t> indexOf(QByteArrayView name) const
    {
        QByteArray unescaped;
        if (std::find(name.begin(), name.end(), '\\') != name.end()) {
            const std::optional<QString> read = readString(name);
            if (!read)
                return std::nullopt;
            unescaped = read->toUtf8();
            name = unescaped;
        } else {
            name = name.sliced(1, name.size() - 2);
        }
        return indexOfName(name);
    }
    // Names are a few letters: compared in line, they cost less than a call to compare them.
    size_t indexOfName(QByteArrayView name) const
    {
        const auto same = [name](QByteArrayView wanted) {
            return wanted.size() == name.size()
                && std::equal(wanted.begin(), wanted.end(), name.begin());
        };
        return size_t(std::find_if(m_names.begin(), m_names.end(), same) - m_names.begin());
    }

    std::array<QByteArrayView, count> m_names;
    std::array<QByteArrayView, count> m_values {};
};

// Each reader below takes a value's text (empty when the member is missing) and answers none
// for anything but the exact form; one bad value spoils the document.

std::optional<double> readNumber(QByteArrayView text)
{
    if (text.isEmpty() || (text.front() != '-' && !isdigit(uchar(text.front()))))
        return std::nullopt;
    double n = 0;
    const char* end = text.data() + text.size();
    const auto read = std::from_chars(text.data(), end, n);
    if (read.ec != std::errc() || read.ptr != end || !std::isfinite(n)
        || std::abs(n) > largestCoordinate)
        return std::nullopt;
    return n;
}

// The two values of an array of exactly two.
std::optional<std::array<QByteArrayView, 2>> readPair(QByteArrayView text)
{
    Scanner scan(text);
    if (!scan.take('['))
        return std::nullopt;
    std::array<QByteArrayView, 2> values;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0 && !scan.take(','))
            return std::nullopt;
        scan.skipSpace();
        const qsizetype start = scan.position();
        if (!scan.skipValue())
            return std::nullopt;
        values[i] = text.sliced(start, scan.position() - start);
    }
    if (!scan.take(']') || !scan.atEnd())
        return std::nullopt;
    return values;
}

std::optional<QPointF> readPoint(QByteArrayView text)
{
    const auto pair = readPair(text);
    const auto x = pair ? readNumber(pair->at(0)) : std::nullopt;
    const auto y = pair ? readNumber(pair->at(1)) : std::nullopt;
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}

std::optional<QRectF> readRect(QByteArrayView text)
{
    const auto pair = readPair(text);
    const auto origin = pair ? readPoint(pair->at(0)) : std::nullopt;
    const auto size = pair ? readPoint(pair->at(1)) : std::nullopt;
    if (!origin || !size || size->x() < 0 || size->y() < 0)
        return std::nullopt;
    return QRectF(*origin, QSizeF(size->x(), size->y()));
}

std::optional<int> readInteger(QByteArrayView text)
{
    const auto n = readNumber(text);
    if (!n || std::trunc(*n) != *n)
        return std::nullopt;
    return int(*n);
}

std::optional<bool> readBool(QByteArrayView text)
{
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return std::nullopt;
}

// An optional member: missing or null is "none", anything else must read. The outer optional
// says whether the member was well-formed.
template <typename T, typename Reader>
std::optional<std::optional<T>> readOptional(QByteArrayView text, Reader reader)
{
    if (text.isEmpty() || text == "null")
        return std::optional<T> {};
    auto read = reader(text);
    if (!read)
        return std::nullopt;
    return std::optional<T> {std::move(*read)};
}

std::optional<Markup::Box> readBox(QByteArrayView text)
{
    Members<7> box({"rect", "note", "hides", "paper", "element", "notePosition", "tint"});
    if (!box.read(text))
        return std::nullopt;
    const auto rect = readRect(box["rect"]);
    const auto note = readString(box["note"]);
    const auto hides = readBool(box["hides"]);
    const auto paper = readInteger(box["paper"]);
    const auto element = readOptional<QString>(box["element"], readString);
    const auto notePosition = readOptional<QPointF>(box["notePosition"], readPoint);
    const auto tint = readOptional<QString>(box["tint"], readString);
    if (!rect || !note || !hides || !paper || !element || !notePosition || !tint)
        return std::nullopt;
    // Every member given: a box made empty would ask the settings for the current note paper
    // (a look at the settings file on disk), once for each box of each file a search reads.
    return Markup::Box {.rect = *rect,
        .note = *note,
        .hides = *hides,
        .element = *element,
        .notePosition = *notePosition,
        .paper = *paper,
        .tint = *tint};
}

std::optional<Markup::Drawing> readDrawing(QByteArrayView text)
{
    Members<5> drawing({"kind", "start", "end", "text", "tint"});
    if (!drawing.read(text))
        return std::nullopt;
    const auto kindName = readString(drawing["kind"]);
    const auto kind = kindName ? Markup::Drawing::kindFromRawValue(*kindName) : std::nullopt;
    const auto start = readPoint(drawing["start"]);
    const auto end = readPoint(drawing["end"]);
    const auto words = readString(drawing["text"]);
    const auto tint = readOptional<QString>(drawing["tint"], readString);
    if (!kind || !start || !end || !words || !tint)
        return std::nullopt;
    return Markup::Drawing {*kind, *start, *end, *words, *tint};
}

std::optional<Markup::PageLink> readLink(QByteArrayView text)
{
    Members<2> link({"url", "included"});
    if (!link.read(text))
        return std::nullopt;
    const auto url = readString(link["url"]);
    const auto included = readBool(link["included"]);
    if (!url || !included)
        return std::nullopt;
    return Markup::PageLink {*url, *included};
}

// The objects of a JSON array, each read by `reader`; only the first `limit` are read, the
// rest only checked to be well-formed.
template <typename T, typename Reader>
std::optional<std::vector<T>> readElements(QByteArrayView text, Reader reader, size_t limit)
{
    Scanner scan(text);
    if (!scan.take('['))
        return std::nullopt;
    std::vector<T> result;
    if (scan.take(']'))
        return result;
    do {
        scan.skipSpace();
        const qsizetype start = scan.position();
        if (!scan.skipValue())
            return std::nullopt;
        if (result.size() >= limit)
            continue;
        const QByteArrayView element = text.sliced(start, scan.position() - start);
        // The JSON reader refuses an object with text that is not UTF-8, and so do we: other
        // programs reading the file see it so.
        if (!element.isValidUtf8())
            return std::nullopt;
        auto read = reader(element);
        if (!read)
            return std::nullopt;
        result.push_back(std::move(*read));
    } while (scan.take(','));
    if (!scan.take(']'))
        return std::nullopt;
    return result;
}

constexpr QByteArrayView pictureMemberName {
    MarkStore::pictureMember.latin1(), MarkStore::pictureMember.size()};

// The members of a whole document; none when it is not one well-formed JSON object.
std::optional<Members<7>> documentMembers(QByteArrayView data)
{
    if (data.startsWith("\xEF\xBB\xBF")) // a byte order mark, as the JSON reader allows
        data = data.sliced(3);
    Members<7> document(
        {"boxes", "comment", "crop", "address", "links", "drawings", pictureMemberName});
    if (!document.read(data))
        return std::nullopt;
    return document;
}

// The place a document's member names as its picture; none when it names none.
std::optional<QString> ownerIn(const Members<7>& document)
{
    const std::optional<QString> named = readString(document[pictureMemberName]);
    if (!named || !isPlace(*named))
        return std::nullopt;
    return named;
}

std::optional<MarkStore::Saved> decode(
    QByteArrayView data, size_t limit, std::optional<QString>* owner = nullptr)
{
    const auto document = documentMembers(data);
    if (!document)
        return std::nullopt;
    if (owner)
        *owner = ownerIn(*document);
    const auto readAll = [limit](auto reader) {
        return [reader, limit](QByteArrayView text) {
            using T = typename decltype(reader(text))::value_type;
            return readElements<T>(text, reader, limit);
        };
    };
    auto boxes = readAll(readBox)((*document)["boxes"]);
    const auto comment = readString((*document)["comment"]);
    const auto crop = readOptional<QRectF>((*document)["crop"], readRect);
    const auto address = readOptional<QString>((*document)["address"], readString);
    auto links
        = readOptional<std::vector<Markup::PageLink>>((*document)["links"], readAll(readLink));
    auto drawings
        = readOptional<std::vector<Markup::Drawing>>((*document)["drawings"], readAll(readDrawing));
    if (!boxes || !comment || !crop || !address || !links || !drawings)
        return std::nullopt;
    return MarkStore::Saved {
        std::move(*boxes), *comment, *crop, *address, std::move(*links), std::move(*drawings)};
}

} // namespace markstore_reading

namespace {

// `rect` when it lies inside `bounds`, as stored; else the part of it inside, or, when none
// is, the rectangle moved inside and made no larger than `bounds`.
QRectF clampedInto(const QRectF& rect, const QRectF& bounds)
{
    if (rect.left() >= bounds.left() && rect.top() >= bounds.top() && rect.right() <= bounds.right()
        && rect.bottom() <= bounds.bottom())
        return rect;
    const QRectF inside = rect.intersected(bounds);
    if (!inside.isEmpty())
        return inside;
    const QSizeF size(
        std::min(rect.width(), bounds.width()), std::min(rect.height(), bounds.height()));
    const QPointF origin(std::clamp(rect.left(), bounds.left(), bounds.right() - size.width()),
        std::clamp(rect.top(), bounds.top(), bounds.bottom() - size.height()));
    return QRectF(origin, size);
}

// Search reads this many boxes, links and drawings of a document at most: far more than any
// picture holds, and a hostile file with millions of them costs no more than that.
constexpr size_t searchedMarks = 2000;

std::optional<MarkStore::Saved> readDocument(
    const QString& path, size_t limit = std::numeric_limits<size_t>::max())
{
    const auto data = readSmallFile(path);
    if (!data)
        return std::nullopt;
    return markstore_reading::decode(*data, limit);
}

} // namespace

namespace {

// Brings `saved` within what a document may open; whether anything was left out.
bool trimToOpened(MarkStore::Saved& saved)
{
    using Opened = MarkStore::Opened;
    bool trimmed = false;
    const auto shorten = [&](QString& text, qsizetype length) {
        if (text.size() > length) {
            text.truncate(length);
            trimmed = true;
        }
    };
    const auto keepFirst = [&](auto& items, size_t count) {
        if (items.size() > count) {
            items.resize(count);
            trimmed = true;
        }
    };
    keepFirst(saved.boxes, Opened::boxes);
    if (saved.drawings)
        keepFirst(*saved.drawings, Opened::drawings);
    if (saved.links)
        keepFirst(*saved.links, Opened::links);
    shorten(saved.comment, Opened::commentLength);
    for (Markup::Box& box : saved.boxes)
        shorten(box.note, Opened::noteLength);
    if (saved.drawings) {
        for (Markup::Drawing& drawing : *saved.drawings)
            shorten(drawing.text, Opened::noteLength);
    }
    return trimmed;
}

// Where the whole of a document that was opened in part is kept: beside it, under its name
// with "whole" before the extension.
QString wholeDocumentOf(const QString& marks)
{
    return marks.left(marks.size() - QStringLiteral(".json").size())
        + QStringLiteral(".whole.json");
}

} // namespace

namespace {

// The picture's marks: under its folder and base name when that document is its own, else
// under its base name when that one is. A document naming no picture, from an older release
// or another program, is the marks of the one picture of its name; with `shared` (as search
// reads) of every picture of its name. Otherwise, where the library holds several, only the
// time tells which one it was written with, and none of the others may open with it: closing
// the editor would write the wrong picture over its own.
std::optional<MarkStore::Files> marksOf(const QString& picturePath, bool shared)
{
    const QString where = MarkStore::place(picturePath);
    if (const auto own = MarkStore::folderFiles(picturePath); own && QFileInfo(own->marks).isFile()
        && MarkStore::belongsTo(ownerOfFile(own->marks), where, &placeExists))
        return own;
    const MarkStore::Files flat = MarkStore::flatFiles(picturePath);
    const QFileInfo marks(flat.marks);
    if (!marks.isFile())
        return std::nullopt;
    if (const std::optional<QString> named = ownerOfFile(flat.marks)) {
        if (MarkStore::belongsTo(named, where, &placeExists))
            return flat;
        return std::nullopt;
    }
    if (shared || !hasNamesake(picturePath)
        || writtenTogether(QFileInfo(picturePath).fileTime(QFileDevice::FileModificationTime),
            marks.fileTime(QFileDevice::FileModificationTime)))
        return flat;
    return std::nullopt;
}

} // namespace

MarkStore::Files MarkStore::files(const QString& picturePath)
{
    if (const std::optional<Files> found = existing(picturePath))
        return *found;
    // The base name alone while no other picture's marks are there, so other programs find
    // them; else the picture's own folder and base name.
    const Files flat = flatFiles(picturePath);
    if (!anythingAt(flat.marks))
        return flat;
    return folderFiles(picturePath).value_or(flat);
}

QString MarkStore::place(const QString& picturePath)
{
    return place(CaptureStore::folder(), QDir::cleanPath(picturePath));
}

QString MarkStore::place(const QString& root, const QString& picturePath)
{
    if (picturePath.size() <= root.size() + 1 || !picturePath.startsWith(root)
        || picturePath.at(root.size()) != QLatin1Char('/'))
        return {};
    const QString relative = picturePath.mid(root.size() + 1);
    return isPlace(relative) ? relative : QString();
}

QString MarkStore::baseName(const QString& picturePath)
{
    const qsizetype slash = picturePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = picturePath.lastIndexOf(QLatin1Char('.'));
    // A name's leading dot is no extension's.
    if (dot <= slash + 1)
        return picturePath.mid(slash + 1);
    return picturePath.mid(slash + 1, dot - slash - 1);
}

MarkStore::Files MarkStore::flatFiles(const QString& picturePath)
{
    return filesNamed(MarkStore::baseName(picturePath));
}

std::optional<MarkStore::Files> MarkStore::folderFiles(const QString& picturePath)
{
    const QString where = place(picturePath);
    const qsizetype slash = where.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return std::nullopt;
    return filesNamed(where.left(slash + 1) + MarkStore::baseName(picturePath));
}

std::optional<MarkStore::Files> MarkStore::existing(const QString& picturePath)
{
    return marksOf(picturePath, false);
}

std::optional<QString> MarkStore::owner(QByteArrayView document)
{
    const auto found = markstore_reading::documentMembers(document);
    return found ? markstore_reading::ownerIn(*found) : std::nullopt;
}

bool MarkStore::belongsTo(const std::optional<QString>& owner, const QString& place,
    const std::function<bool(const QString& place)>& exists)
{
    return !owner || *owner == place || !exists(*owner);
}

MarkStore::Saved MarkStore::saved(const Markup& markup)
{
    return Saved {
        markup.boxes, markup.comment, markup.crop, markup.address(), markup.links, markup.drawings};
}

QByteArray MarkStore::encode(const Saved& saved, const QString& picture)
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
    if (!picture.isEmpty())
        object.insert(pictureMember, picture);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<MarkStore::Saved> MarkStore::decode(const QByteArray& data)
{
    return markstore_reading::decode(data, std::numeric_limits<size_t>::max());
}

bool MarkStore::save(const Markup& markup, const QString& picturePath)
{
    if (!markup.hasAnnotations() && markup.links.empty())
        return true;
    const QByteArray document = encode(saved(markup), place(picturePath));
    if (document.isEmpty())
        return false;
    const Files paths = files(picturePath);
    QDir().mkpath(QFileInfo(paths.marks).absolutePath());
    bool written = true;
    // The unmarked copy keeps the picture as it was when marks were first saved for this name;
    // anything already at its place (even something that is not a picture) is left alone.
    if (!anythingAt(paths.original)) {
        const auto png = PNGFile::data(markup.image());
        written = png && writeAtomically(paths.original, *png);
    }
    return writeAtomically(paths.marks, document) && written;
}

void MarkStore::restore(Markup& markup, const Saved& saved)
{
    markup.boxes = saved.boxes;
    markup.comment = saved.comment;
    markup.crop = saved.crop;
    markup.drawings = saved.drawings.value_or(std::vector<Markup::Drawing> {});
    if (saved.links)
        markup.links = *saved.links;
    else
        markup.setAddress(saved.address);
}

std::optional<MarkStore::Loaded> MarkStore::load(const QString& picturePath)
{
    const std::optional<Files> found = existing(picturePath);
    if (!found)
        return std::nullopt;
    const Files& paths = *found;
    const QFileInfo picture(picturePath);
    const QFileInfo marks(paths.marks);
    if (!picture.isFile() || !marks.isFile())
        return std::nullopt;
    const QDateTime pictureTime = picture.fileTime(QFileDevice::FileModificationTime);
    const QDateTime marksTime = marks.fileTime(QFileDevice::FileModificationTime);
    if (!pictureTime.isValid() || !marksTime.isValid())
        return std::nullopt;
    if (marksTime.msecsTo(pictureTime) >= staleAfterMs)
        return std::nullopt;
    // One more of each than is opened, to tell whether there were more.
    auto saved
        = readDocument(paths.marks, std::max({Opened::boxes, Opened::drawings, Opened::links}) + 1);
    if (!saved)
        return std::nullopt;
    const bool trimmed = trimToOpened(*saved);
    if (!QFileInfo(paths.original).isFile())
        return std::nullopt;
    QImageReader reader(paths.original);
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // A crop or box far outside the picture comes only from a damaged or hostile file: kept as
    // it is, flattening would make a picture of the crop's size.
    const QRectF bounds(QPointF(), QSizeF(image.size()));
    if (saved->crop)
        saved->crop = clampedInto(*saved->crop, bounds);
    for (Markup::Box& box : saved->boxes)
        box.rect = clampedInto(box.rect, bounds);
    QString whole;
    if (trimmed) {
        whole = wholeDocumentOf(paths.marks);
        if (!QFileInfo::exists(whole))
            QFile::copy(paths.marks, whole);
    }
    return Loaded {image, std::move(*saved), trimmed, whole};
}

QString MarkStore::words(const QString& picturePath)
{
    const std::optional<Files> found = marksOf(picturePath, true);
    return found ? wordsOfDocument(found->marks) : QString();
}

QString MarkStore::wordsOfDocument(const QString& marksFile)
{
    const auto data = readSmallFile(marksFile);
    return data ? wordsOfData(*data) : QString();
}

QString MarkStore::wordsOfData(QByteArrayView document, std::optional<QString>* owner)
{
    if (owner)
        owner->reset();
    if (document.size() > largestDocument)
        return {};
    const auto saved = markstore_reading::decode(document, searchedMarks, owner);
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

void MarkStore::forget(const QString& picturePath)
{
    if (const std::optional<Files> found = existing(picturePath)) {
        QFile::remove(found->marks);
        QFile::remove(found->original);
    }
}

} // namespace ombrel
