#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;

namespace ombrel {

class OMButton;

// The spelling window: the misspelled word of a text field, the dictionary's guesses, and
// buttons to change it, find the next one or let it pass. It works on a QLineEdit, a QTextEdit
// or a QPlainTextEdit, through the field's own editing so that its undo and change signals
// follow. One for the application.
class SpellingPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* title = "Spelling";
    static constexpr const char* noneLeftText = "No more misspelled words.";

    // Made on first use.
    static SpellingPanel* shared();

    // Selects the first misspelled word of `field` at or after its cursor (the start of its
    // selection), else from the start, and shows it with its guesses. Returns whether there was
    // one.
    bool checkSpelling(QWidget* field);
    // Shows the window beside the field's window and brings it forward.
    void present();

    QString word() const { return m_word; }
    QStringList guesses() const;
    QString correction() const;
    void setCorrection(const QString& text);
    // Puts the correction in place of the word, then looks for the next one.
    void change();
    // Looks for the next misspelled word after the one shown.
    bool findNext();
    // Lets every use of the word pass until the program ends, then looks for the next one.
    void ignore();

    explicit SpellingPanel(QWidget* parent = nullptr);
    ~SpellingPanel() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool findFrom(qsizetype position);
    void showNoneLeft();
    void repaintColours();

    QPointer<QWidget> m_field;
    QString m_language;
    QString m_word;
    qsizetype m_wordStart = -1;
    QSet<QString> m_ignored;
    QLabel* m_status = nullptr;
    QLineEdit* m_correction = nullptr;
    QListWidget* m_guesses = nullptr;
    OMButton* m_change = nullptr;
    OMButton* m_findNext = nullptr;
    OMButton* m_ignore = nullptr;
};

} // namespace ombrel
