#pragma once

#include "library/CaptureStore.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace ombrel {

// What the library search matches a file against, kept between keystrokes. An entry is made
// again only when the file's time, its marks file's time or size, or today's date changed, so
// a search over a large library reads almost nothing from disk.
class LibrarySearchIndex {
public:
    static LibrarySearchIndex& shared();

    // The lower-cased searchable text of a library file: its name, kind words, day title,
    // spelled-out date and the words of its marks file. Thread-safe.
    QString text(const QString& path, const QDateTime& modified, const QDateTime& now);
    // The same with the library root given, for callers that loop over many files.
    QString text(
        const QString& root, const QString& path, const QDateTime& modified, const QDateTime& now);

    // For each item, whether its text holds every one of `words` (lower-cased). Large lists
    // are worked through on the index's own threads; the call returns when all are done.
    // With `withinRound`, a marks file already looked at since the last startRound() is taken
    // as it was then, which saves asking the file system again on every keystroke.
    std::vector<char> matches(const QString& root, const std::vector<CaptureStore::Item>& items,
        const QStringList& words, const QDateTime& now, bool withinRound = false);
    // Begins a round: every marks file is looked at again once. The Recent panel starts one
    // whenever it lists the library afresh (on showing and on every library change).
    void startRound();

    // Where the words of a marks file come from, given the marks file's path; replaceable for
    // tests.
    using WordsReader = std::function<QString(const QString& marksFile)>;
    void setWordsReader(WordsReader reader);
    void clear();

    // How many marks files were read since the last clear; lets tests see the cache at work.
    int marksReads() const;

private:
    LibrarySearchIndex();
    struct Private;
    Private* d;
};

} // namespace ombrel
