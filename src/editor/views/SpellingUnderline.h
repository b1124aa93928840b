#pragma once

#include <QSyntaxHighlighter>

class QTextDocument;

namespace ombrel {

// Underlines the misspelled words of a note field's text as it is typed, with the dictionary of
// the user's language. Nothing is underlined when no dictionary is installed.
class SpellingUnderline : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit SpellingUnderline(QTextDocument* document);

protected:
    void highlightBlock(const QString& text) override;

private:
    QString m_language;
};

} // namespace ombrel
