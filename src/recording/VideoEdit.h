#pragma once

#include "markup/StepText.h"
#include "recording/CaptionPainter.h"
#include "recording/SpeechReader.h"
#include "recording/VideoTextStyle.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace ombrel {

// The pending, unsaved edit of one video: a crop, muting, timed text notes and captions with
// their look. A plain value, replaced whole on every change; it lives in memory only.
struct VideoEdit {
    struct TextNote {
        double time = 0; // seconds from the start at which it first shows
        double x = 0; // left edge, a fraction of the video's width
        double y = 0; // top edge, a fraction of the video's height, from the top
        QString text; // may be empty while it is typed
        double duration = 3; // seconds on screen
        VideoTextStyle style = VideoTextStyle::last;

        bool operator==(const TextNote&) const = default;
        // Shown at `t`: words, and `time` <= t < `time` + `duration`.
        bool visible(double t) const;
    };
    struct Caption {
        double time = 0;
        double duration = 0;
        QString text;

        bool operator==(const Caption&) const = default;
        bool visible(double t) const;
    };

    // The part to keep in fractions of the video's size, top-left origin; none keeps it all.
    std::optional<QRectF> crop;
    bool isMuted = false;
    std::vector<TextNote> notes; // drawing order: later notes lie on top
    std::vector<Caption> captions; // in time order
    CaptionStyle captionStyle = CaptionStyle::last;

    bool operator==(const VideoEdit&) const = default;

    // A crop, muting, or any note or caption with text (blanks count); the caption style alone
    // is no change.
    bool hasChanges() const;
    // The first caption shown at `seconds`.
    std::optional<int> captionIndex(double seconds) const;
    // The notes as numbered steps at the lower left, each shown until the next one starts
    // (1.5 to 8 s); crop, mute and captions carried over.
    VideoEdit organised(double videoLength) const;
    // One step's text cleaned: the same function the picture editor's step organiser uses.
    static constexpr auto tidied = &tidiedStepText;
    // Recognised words (in time order) grouped into captions of at most ten words and about 59
    // characters, split at pauses and sentence ends, lengthened for reading.
    static std::vector<Caption> captionsFrom(const std::vector<SpeechReader::Word>& words);
};

} // namespace ombrel
