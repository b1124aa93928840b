#pragma once

class QLabel;

namespace ombrel {

// Turns a label into a multi-line wrapping label: at most `lines` lines (0: no limit), broken
// between words, or anywhere when `byCharacter` is set (for the text the label holds now).
void wrapsWords(QLabel* label, int lines = 0, bool byCharacter = false);

// The most lines a label may show after wrapsWords() (0: no limit).
int wrappedLineLimit(const QLabel* label);

} // namespace ombrel
