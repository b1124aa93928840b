#pragma once

#include "editor/EditorStatus.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QAbstractButton;
class QWidget;

namespace ombrel {

class CanvasView;
class CommentDictation;

// Help with the words of a comment: speaking it instead of typing (live dictation writes the
// words into the field as they are heard, while a voice bar takes the status line's place), and
// improving its wording (rewording where a language model runs, else the spelling check; the
// same command again puts the user's own words back). Works on whichever comment field is
// current: a line field, a text field, or the note field on the canvas. Main thread.
class CommentWords {
public:
    // The live dictation, as CommentDictation offers it.
    struct Speech {
        std::function<void(const QString& after, std::function<void()> onStart,
            std::function<void(const QString&)> onWords, std::function<void()> onStop,
            std::function<void(const QString&)> problem)>
            start;
        std::function<void()> stop;
        std::function<bool()> isListening;
        std::function<void(std::function<void(float decibels)>)> setOnLevel;

        static Speech of(CommentDictation& dictation);
    };
    // Rewording and spelling.
    struct Writer {
        std::function<bool()> canRewrite;
        // Fails (none) when the model did.
        std::function<QCoro::Task<std::optional<QString>>(QString text)> rewritten;
        std::function<int(const QString& text)> misspelledCount;
        // Selects the field's first misspelled word and opens the spelling window; false when
        // the field cannot be checked.
        std::function<bool(QWidget* field)> checkSpelling;

        // NoteWriter and the spelling window.
        static Writer standard();
    };
    struct Host {
        // The comment field of the selected mark, or the page's.
        std::function<QWidget*()> currentCommentField;
        std::function<CanvasView*()> canvas; // the shown page's
        // Writes a note into a field and the mark it belongs to.
        std::function<void(const QString& text, QWidget* field)> setNote;
        // A card's field grew or shrank.
        std::function<void(QWidget* field)> fitRow;
        // The mic button of a card field, if it has one.
        std::function<QAbstractButton*(QWidget* field)> micButton;
        std::function<QAbstractButton*()> speakNoteButton;
        // The dictation cue: rising at the start, falling at the end.
        std::function<void(bool starting)> chime;
    };

    static inline const QString speakTip
        = QStringLiteral("Speak this comment instead of typing (Ctrl+D). Press any key to stop.");
    static inline const QString rewriting = QStringLiteral("Rewriting on your computer…");
    static inline const QString noRewriting
        = QStringLiteral(" Rewriting isn't available on this computer.");

    CommentWords(EditorStatus* status, Speech speech, Writer writer, Host host);
    ~CommentWords();

    // Starts dictating into the field, or stops the dictation that runs.
    void dictate(QWidget* field);
    void dictateCurrentComment();
    bool isListening() const;
    // Ends the dictation, if any.
    void stop();
    // The listening display: the lit mic, the cue, the voice bar in the status line's place.
    void showListening(bool on);
    QAbstractButton* listeningButton() const { return m_listeningButton; }

    // Rewords the field's text, puts the user's own words back after a rewording, or checks
    // its spelling where no model runs.
    void improveWording(QWidget* field);
    // The same for the note of the mark being typed or selected on the canvas.
    void improveCurrentNote();

    // A field's text, whichever kind of field it is.
    static QString text(const QWidget* field);
    static void setText(QWidget* field, const QString& text);
    // "1 word to check." or "n words to check.", with what to do next.
    static QString spellingText(int misspelled);

private:
    QCoro::Task<> rewrite(QPointer<QWidget> field, QString before, EditorStatus::Work work);
    void tell(const QString& text, bool problem);
    void setNote(const QString& text, QWidget* field);

    QPointer<EditorStatus> m_status;
    Speech m_speech;
    Writer m_writer;
    Host m_host;
    QPointer<QAbstractButton> m_listeningButton;
    // The last rewording of each field (before, after), to put the user's words back.
    QHash<const QWidget*, std::pair<QString, QString>> m_wordingChanges;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ombrel
