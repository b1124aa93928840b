#pragma once

#include "kit/OM.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

// A circular gauge with a number in the middle for a score from 0 to 100.
class OMScoreRing : public QWidget {
    Q_OBJECT
public:
    // What one ring of a given size measures.
    struct Geometry {
        double side = 0;
        double lineWidth = 0;
        double radius = 0;
        double fontSize = 0;
    };

    explicit OMScoreRing(QWidget* parent = nullptr);

    std::optional<int> score() const { return m_score; }
    void setScore(std::optional<int> score);

    QSize sizeHint() const override { return {96, 96}; }

    // The spoken form of a score and the words for no score; both replaceable.
    static std::function<QString(int)> spoken;
    static QString noScore;

    // Danger up to 39, warning from 40 to 69, ok from 70.
    static const OMColor& color(int score);
    static Geometry geometry(const QSizeF& size);
    // Degrees of the value arc, clockwise from the top: the score clamped into 0...100.
    static double sweepDegrees(int score);
    // The number shown: Arabic-Indic digits in Arabic, else grouped for the locale.
    static QString text(int score);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> m_score;
    std::unique_ptr<OM::Observation> m_appearanceWatch;
};

// A static row of three dots.
class OMDots : public QWidget {
    Q_OBJECT
public:
    explicit OMDots(QWidget* parent = nullptr);
    // The three dot squares for a view of that size.
    static std::array<QRectF, 3> dots(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<OM::Observation> m_appearanceWatch;
};

} // namespace ombrel
