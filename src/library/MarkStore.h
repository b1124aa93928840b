#pragma once

#include "markup/Markup.h"
#include "markup/PNGFile.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace ombrel {

// The marks kept beside a library picture so it can be reopened and changed: a JSON document
// and a copy of the unmarked picture, both in the library's hidden ".marks" folder under the
// picture's place in the library: its day folder and base name ("2026-12-16/Image_3.json").
// Marks written before the day folder was part of the name sit in ".marks" under the base name
// alone; they are still read, for the picture they were written with. Every failure is silent:
// no file, or no marks.
class MarkStore {
public:
    // The stored form of a page's marks.
    struct Saved {
        std::vector<Markup::Box> boxes;
        QString comment;
        std::optional<QRectF> crop;
        std::optional<QString> address;
        std::optional<std::vector<Markup::PageLink>> links;
        std::optional<std::vector<Markup::Drawing>> drawings;

        bool operator==(const Saved&) const = default;
    };

    struct Loaded {
        QImage image; // the unmarked picture
        Saved saved;
        // Some of the marks were left out (see `opened`); the whole document is kept at
        // `wholeDocument`.
        bool trimmed = false;
        QString wholeDocument;
    };

    // What one marks document may bring into the editor: more than any picture is marked with,
    // and few enough that the editor lays it all out at once. Beyond it, a document is damaged
    // or hostile; the rest stays on disk.
    struct Opened {
        static constexpr size_t boxes = 100;
        static constexpr size_t drawings = 500;
        static constexpr size_t links = 100;
        static constexpr qsizetype commentLength = 10'000;
        static constexpr qsizetype noteLength = 2'000; // also a drawing's text
    };

    static inline const QString folderName = QStringLiteral(".marks");

    // Writes the marks of `markup` for the picture just written at `picturePath`. A markup
    // without marks or links writes nothing; the unmarked copy is written only once.
    static void save(const Markup& markup, const QString& picturePath);
    // The unmarked picture and its marks; none when either is missing or unreadable, or when
    // the picture is 10 seconds or more newer than its marks. A crop or box outside the
    // picture, which only damage makes, is brought inside it, and what is beyond `Opened` is
    // left out; the file is left as it is, and a copy of it is kept beside it when anything
    // was left out, as saving the picture again replaces it. Reads files and decodes a
    // picture: call it off the main thread.
    static std::optional<Loaded> load(const QString& picturePath);
    // Puts loaded marks back on `markup` in place of its own, as a reopened picture shows them;
    // an address saved before pages had several links becomes the page's one link.
    static void restore(Markup& markup, const Saved& saved);
    // The searchable words of the picture's marks, or "" when there are none. Only the first
    // few thousand boxes, links and drawings of a document are read.
    static QString words(const QString& picturePath);
    // The same from the marks document at `marksFile`, for callers that know where it is.
    static QString wordsOfDocument(const QString& marksFile);
    // The same from a marks document's bytes.
    static QString wordsOfData(QByteArrayView document);
    // A marks document is a few kilobytes; a far larger file is not one of ours.
    static constexpr qint64 largestDocument = 64 * 1024 * 1024;
    // Deletes both files.
    static void forget(const QString& picturePath);

    // The document's bytes, and reading them back. Anything but a well-formed document (a
    // missing required key, a wrong type, an unknown drawing kind, a number that is not
    // finite or is out of any picture's range, a negative size) reads as none.
    static Saved saved(const Markup& markup);
    static QByteArray encode(const Saved& saved);
    static std::optional<Saved> decode(const QByteArray& data);

    struct Files {
        QString marks;
        QString original;
    };
    // Where the picture's marks are written.
    static Files files(const QString& picturePath);
    // The picture's place in the library that names its marks: "day folder/base name", or the
    // base name alone for a picture outside the day folders.
    static QString key(const QString& picturePath);
    // Where marks named by the base name alone are.
    static Files legacyFiles(const QString& picturePath);
    // The picture's marks that exist: at `files`, or old-style marks at `legacyFiles` written
    // with this very picture; none otherwise.
    static std::optional<Files> existing(const QString& picturePath);
};

} // namespace ombrel
