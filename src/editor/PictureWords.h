#pragma once

#include "editor/CapturePage.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QWidget;

namespace ombrel {

class CanvasView;
class EditorStatus;

// The commands that work on the words recognised in a page's picture: finding words (and
// screen elements) as numbered boxes, copying the text, and blurring private details. Each
// runs in its own task from its start to its message, on the main thread, waiting on the page's
// background reading without blocking. A result is dropped, with the status line back to the
// tool's hint, when what it was for is gone: the typed text changed, the page left the set, or
// the editor closed. Copy Text and Auto-Blur wait for the careful reading only as long as their
// patience, then use the quick one and say so.
class PictureWords {
public:
    struct Host {
        // The page shown now; none while the set is empty.
        std::function<std::shared_ptr<CapturePage>()> currentPage;
        // Puts plain text on the clipboard.
        std::function<void(const QString& text)> copy;
        // The check mark of a careful success, over the canvas.
        std::function<void(CanvasView& canvas)> success;
    };

    // How long the commands wait for the careful reading, in seconds.
    static constexpr double copyPatience = 20;
    static constexpr double blurPatience = 4;

    // The lines to use and whether they are the quick reading's.
    struct Reading {
        CapturePage::Lines lines;
        bool quickly = false;
    };

    PictureWords(QWidget* home, EditorStatus* status, Host host);
    ~PictureWords();

    // Multiplies every wait (tests make the patience short).
    double pace = 1.0;

    // The find field: Return looks for its whole text. Made on first use.
    QLineEdit* findField();
    // Marks every place the find field's text names on the shown page: screen elements first,
    // else the words of the quick reading, else of the careful one. Blank text does nothing.
    // A search whose field text changes before it ends adds nothing and says nothing.
    void find();
    // Copies the shown page's text (within its crop) as plain text.
    void copyText();
    // Covers the private details of the shown page's text with blurred boxes.
    void hidePrivate();

    // The page's careful lines when they come within the patience; else its quick lines.
    // Turns the canvas's scanning trace on while it waits.
    static QCoro::Task<Reading> readCarefully(std::shared_ptr<CapturePage> page, double patience);

    // The outcome texts.
    static QString foundText(int count);
    static QString notFoundText(const QString& typed);
    static QString copiedText(int lines, bool quickly);
    static QString blurredText(int count, bool quickly);
    // The lines of a text, blank lines between paragraphs not counted.
    static int lineCount(const QString& text);

    static inline const QString looking = QStringLiteral("Looking…");
    static inline const QString lookingCloser
        = QStringLiteral("Looking closer. This can take a moment on a busy computer…");
    static inline const QString readingWords
        = QStringLiteral("Reading the words in your picture carefully…");
    static inline const QString readingCarefully
        = QStringLiteral("Reading carefully. This can take a moment on a busy computer…");
    static inline const QString noWordsToCopy
        = QStringLiteral("Found no words to copy in this picture.");
    static inline const QString nothingToBlur
        = QStringLiteral("Found nothing to blur. Have a quick look yourself.");

private:
    QCoro::Task<> finding(std::shared_ptr<CapturePage> page, QString text);
    QCoro::Task<> copying(std::shared_ptr<CapturePage> page);
    QCoro::Task<> hiding(std::shared_ptr<CapturePage> page);
    bool stillWanted(const CapturePage& page) const;
    // Whether a search's page is still in the set and the find field still holds its text.
    bool searchWanted(const CapturePage& page, const QString& text) const;
    // Runs a command on the shown page.
    void run(QCoro::Task<> (PictureWords::*command)(std::shared_ptr<CapturePage>));
    // The page's reading within the patience; none when it is no longer wanted.
    QCoro::Task<std::optional<Reading>> readFor(std::shared_ptr<CapturePage> page, double patience);

    QPointer<QWidget> m_home;
    QPointer<EditorStatus> m_status;
    QPointer<QLineEdit> m_findField;
    Host m_host;
    // The commands' tasks hold this weakly and stop when the editor is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ombrel
