#pragma once

#include "markup/Markup.h"
#include "markup/PNGFile.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace ombrel {

// The marks kept beside a library picture so it can be reopened and changed: a JSON document
// and a copy of the unmarked picture, both in the library's hidden ".marks" folder under the
// picture's base name ("Image_3.json"), where other programs of ours look for them too. The
// document names the picture it belongs to ("picture": "2026-12-16/Image_3.png"), a member that
// readers which do not know it pass by; a second picture of the same name in another folder
// keeps its marks apart, under its folder and base name ("2026-12-16/Image_3.json"), where one
// release kept all marks. Whose marks a document holds is told by that member, never by the
// files' times, which copying or restoring a library does not keep; only an older document
// that names no picture, in a library with several pictures of its name, goes to the one it
// was written with. Every failure is silent: no file, or no marks.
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
    // The document's member that names its picture.
    static constexpr QLatin1StringView pictureMember {"picture"};

    // Writes the marks of `markup` for the picture just written at `picturePath`. A markup
    // without marks or links writes nothing; the unmarked copy is written only once. False
    // when a file could not be written.
    static bool save(const Markup& markup, const QString& picturePath);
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
    // The same from a marks document's bytes; with `owner`, also the place the document names
    // as its picture (see `owner`), read in the same pass.
    static QString wordsOfData(QByteArrayView document, std::optional<QString>* owner = nullptr);
    // A marks document is a few kilobytes; a far larger file is not one of ours.
    static constexpr qint64 largestDocument = 64 * 1024 * 1024;
    // Deletes both files.
    static void forget(const QString& picturePath);

    // The document's bytes, and reading them back. Anything but a well-formed document (a
    // missing required key, a wrong type, an unknown drawing kind, a number that is not
    // finite or is out of any picture's range, a negative size) reads as none. `picture` is
    // the picture's place in the library, written as the document's `pictureMember`.
    static Saved saved(const Markup& markup);
    static QByteArray encode(const Saved& saved, const QString& picture = {});
    static std::optional<Saved> decode(const QByteArray& data);

    struct Files {
        QString marks;
        QString original;
        bool operator==(const Files&) const = default;
    };
    // Where the picture's marks are (`existing`), or else where they are written: under its
    // base name while no other picture's marks are there, else under its folder and base name.
    static Files files(const QString& picturePath);
    // The picture's place in the library that its document names ("2026-12-16/Image_3.png"),
    // or "" for a picture outside the library.
    static QString place(const QString& picturePath);
    // The same in the library at `root`, for a clean absolute path.
    static QString place(const QString& root, const QString& picturePath);
    // The picture's file name less its last extension, which names its marks.
    static QString baseName(const QString& picturePath);
    // The files under the picture's base name, where other programs look.
    static Files flatFiles(const QString& picturePath);
    // The files under its folder and base name; none for a picture in no folder of the library.
    static std::optional<Files> folderFiles(const QString& picturePath);
    // The picture's marks that exist: under its folder and base name, or under its base name
    // alone when that document is its own (see the top); none otherwise.
    static std::optional<Files> existing(const QString& picturePath);

    // The place a document names as its picture; none when it names none (a document of an
    // older release or of another program) or names something that is no place in a library.
    static std::optional<QString> owner(QByteArrayView document);
    // Whether a document naming `owner` is the marks of the picture at `place`: it names that
    // picture, or names none, or names one that is no longer there (moved or deleted); `exists`
    // tells whether a place of the library holds anything.
    static bool belongsTo(const std::optional<QString>& owner, const QString& place,
        const std::function<bool(const QString& place)>& exists);
};

} // namespace ombrel
