#pragma once

#include "markup/MarkText.h"
#include "markup/Markup.h"

#include <memory>

namespace ombrel::commentstrip {

// The strip's paragraphs at font size `size`: "Page: " lines, the comment, and, with the list
// look, the numbered notes. Empty when the strip has nothing to show.
std::vector<marktext::Paragraph> paragraphs(const Markup& markup, qreal size, NoteLook look);

// The comment font size: the setting's scale of a base tied to the kept width, or with "Auto"
// the largest of four steps whose strip stays under a limit tied to the kept height.
qreal fontSize(const Markup& markup);

struct Layout {
    qreal fontSize = 0;
    qreal height = 0; // 0 when there is no strip
    std::unique_ptr<QTextDocument> text; // none when there is no strip
};

Layout layout(const Markup& markup);

} // namespace ombrel::commentstrip
