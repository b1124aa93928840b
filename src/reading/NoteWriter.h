#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ombrel {

// Better wording for a note written on a screenshot, and its misspelled words. No language
// model runs on this computer, so rewording is unavailable and the editor takes the spelling
// path: the misspelled words are counted and the spelling panel opens.
class NoteWriter {
public:
    // What the misspelling count asks of the language and spelling services; tests replace it.
    struct Spelling {
        std::function<std::optional<QString>(const QString& text)> dominantLanguage;
        std::function<QStringList()> availableLanguages;
        std::function<QString()> currentLanguage;
        // The next misspelled word at or after a position: its start and length, or none.
        std::function<std::optional<std::pair<qsizetype, qsizetype>>(
            const QString& text, qsizetype from, const QString& language)>
            nextMisspelled;

        // libexttextcat and hunspell.
        static Spelling standard();
    };

    // Whether a language model can reword notes here: never on this computer.
    static bool canRewrite();
    // What a model would be told, for the day one is available.
    static const QString instructions;

    // The note reworded by the model, or nothing when the model failed. Without a model, the
    // note itself.
    static QCoro::Task<std::optional<QString>> rewritten(QString note);
    // The text to use of a model's `answer` to `note`: trimmed and unquoted; the note itself
    // when the answer is empty or far longer than the note.
    static QString cleaned(const QString& answer, const QString& note);

    // How many words of `text` are misspelled, in the text's own language when a dictionary
    // for it is installed, else in the user's. Main thread.
    static int misspelledCount(const QString& text);
    static int misspelledCount(const QString& text, const Spelling& spelling);
    // The dictionary language the text is checked in.
    static QString spellingLanguage(const QString& text, const Spelling& spelling);
};

} // namespace ombrel
