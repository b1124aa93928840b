#pragma once

#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

namespace ombrel {

// Text recognition of captured pictures and what the editor makes of the recognised lines.
class TextFinder {
public:
    // What the recogniser gives for one line: how sure it is, and where any character range of
    // the line's text lies. Shared and read-only once made.
    class Candidate {
    public:
        virtual ~Candidate() = default;
        // From 0 to 1.
        virtual float confidence() const = 0;
        // The box of text[from, from + length) in normalised coordinates (0 to 1, origin at the
        // picture's bottom-left corner), or nothing when the recogniser cannot tell.
        virtual std::optional<QRectF> box(qsizetype from, qsizetype length) const = 0;
    };

    // One recognised line, made only by reading a picture and never changed afterwards.
    struct Line {
        QString text;
        std::shared_ptr<const Candidate> candidate;
    };

    // The least confidence of a line that the plain text takes.
    static constexpr float minimumConfidence = 0.25f;
};

} // namespace ombrel
