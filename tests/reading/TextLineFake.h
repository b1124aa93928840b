#pragma once

#include "reading/TextFinder.h"

namespace ombrel::test {

// A recognised line laid out by hand: its characters side by side, equally wide, across
// `pixels` (picture pixels, top-left origin) of a picture of `imageSize`; spaces have boxes too.
class EvenCandidate final : public TextFinder::Candidate {
public:
    EvenCandidate(qsizetype characters, QRectF pixels, QSizeF imageSize, float confidence)
        : m_characters(characters)
        , m_pixels(pixels)
        , m_imageSize(imageSize)
        , m_confidence(confidence)
    {
    }

    float confidence() const override { return m_confidence; }

    std::optional<QRectF> box(qsizetype from, qsizetype length) const override
    {
        if (from < 0 || length <= 0 || from + length > m_characters)
            return std::nullopt;
        const double each = m_pixels.width() / double(m_characters);
        const QRectF pixels(
            m_pixels.left() + from * each, m_pixels.top(), length * each, m_pixels.height());
        return QRectF(pixels.left() / m_imageSize.width(),
            1 - pixels.bottom() / m_imageSize.height(), pixels.width() / m_imageSize.width(),
            pixels.height() / m_imageSize.height());
    }

private:
    qsizetype m_characters;
    QRectF m_pixels;
    QSizeF m_imageSize;
    float m_confidence;
};

inline TextFinder::Line fakeLine(
    const QString& text, QRectF pixels, QSizeF imageSize = {1000, 800}, float confidence = 0.9f)
{
    return {text, std::make_shared<EvenCandidate>(text.size(), pixels, imageSize, confidence)};
}

} // namespace ombrel::test
