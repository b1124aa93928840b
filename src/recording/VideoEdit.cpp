/*
 * Answers questions about a pending edit, such as what shows at a moment and whether it changes
 * the video, and builds its timed text. Notes become numbered steps in a changed copy, and
 * recognised words are grouped into captions. Nothing here alters the edit it is called on.
 */
#include "recording/VideoEdit.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace ombrel {

namespace videoedit {

// Characters as a reader counts them: a letter with its accents is one.
int visibleLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool blankOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Only blanks and tabs count as empty for a step: a note of line breaks stays.
bool hasStepText(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !blankOrTab(c); });
}

} // namespace videoedit

bool VideoEdit::TextNote::visible(double t) const
{
    // The end is exclusive: a note at 2 s lasting 3 s is gone at 5 s, just when one starting there
    // shows.
    return !text.isEmpty() && time <= t && t < time + duration;
}

bool VideoEdit::Caption::visible(double t) const
{
    return !text.isEmpty() && time <= t && t < time + duration;
}

bool VideoEdit::hasChanges() const
{
    return crop || isMuted
        || std::any_of(notes.begin(), notes.end(), [](const auto& n) { return !n.text.isEmpty(); })
        || std::any_of(
            captions.begin(), captions.end(), [](const auto& c) { return !c.text.isEmpty(); });
}

std::optional<int> VideoEdit::captionIndex(double seconds) const
{
    for (size_t i = 0; i < captions.size(); ++i) {
        if (captions[i].visible(seconds))
            return int(i);
    }
    return std::nullopt;
}

VideoEdit VideoEdit::organised(double videoLength) const
{
    std::vector<TextNote> kept;
    std::copy_if(notes.begin(), notes.end(), std::back_inserter(kept),
        [](const TextNote& note) { return videoedit::hasStepText(note.text); });
    // Stable, so notes with the same time are numbered in their drawing order.
    std::stable_sort(kept.begin(), kept.end(),
        [](const TextNote& a, const TextNote& b) { return a.time < b.time; });
    VideoEdit result = *this;
    result.notes.clear();
    for (size_t i = 0; i < kept.size(); ++i) {
        const double next = i + 1 < kept.size() ? kept[i + 1].time : videoLength;
        TextNote step = kept[i];
        step.x = 0.05;
        step.y = 0.8;
        step.text = QString::number(i + 1) + QStringLiteral(". ") + tidied(kept[i].text);
        // Notes at 2, 3 and 20 s in a 24 s video last 1.5, 8 and 4 s. The minimum wins over the
        // next start, so close steps overlap.
        step.duration = std::clamp(next - kept[i].time, 1.5, 8.0);
        result.notes.push_back(step);
    }
    return result;
}

std::vector<VideoEdit::Caption> VideoEdit::captionsFrom(
    const std::vector<SpeechReader::Word>& words)
{
    std::vector<Caption> result;
    QStringList group;
    double start = 0;
    double previousEnd = 0;
    int groupLength = 0; // characters of the group's words joined with blanks
    // Needs a non-empty group, and must run before `previousEnd` takes the next word's end.
    auto close = [&] {
        result.push_back({start, previousEnd - start, group.join(QLatin1Char(' '))});
        group.clear();
        groupLength = 0;
    };
    for (const SpeechReader::Word& word : words) {
        const int length = videoedit::visibleLength(word.text);
        // With 50 characters held, a word of 8 still fits, making 59 with its blank; one of 9
        // starts a new caption. An empty group takes a word of any length.
        if (!group.isEmpty()
            && (word.time - previousEnd > 0.8 || group.size() > 9 || groupLength + length > 58))
            close();
        if (group.isEmpty())
            start = word.time;
        groupLength += (group.isEmpty() ? 0 : 1) + length;
        group.append(word.text);
        previousEnd = word.time + word.duration;
        // A sentence end closes the caption only from the third word on, so a lone "Yes." is
        // joined by what follows unless a pause or the length limit splits them.
        if (!word.text.isEmpty() && group.size() >= 3
            && QStringLiteral(".?!").contains(word.text.back()))
            close();
    }
    if (!group.isEmpty())
        close();
    for (size_t i = 0; i < result.size(); ++i) {
        double duration = std::max(result[i].duration + 0.5, 1.5);
        // The cap comes last, so captions do not overlap but may stay under 1.5 s: 2 s spoken
        // becomes 2.5, then 2.2 if the next starts 2.2 s after this one.
        if (i + 1 < result.size())
            duration = std::min(duration, result[i + 1].time - result[i].time);
        result[i].duration = duration;
    }
    return result;
}

} // namespace ombrel
