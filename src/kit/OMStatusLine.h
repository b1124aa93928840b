#pragma once

#include "kit/OMTone.h"

#include <QWidget>

namespace ombrel {

class OMLabel;
class OMOrbLoader;
class OMTintedView;

// One line of small text (two at most, cut without an ellipsis) led by a dot in the tone's
// colour, or by a small spinning loader while something is under way (the info tone).
class OMStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit OMStatusLine(
        const QString& text = {}, OMTone tone = OMTone::neutral, QWidget* parent = nullptr);

    // Shows a new status: the text (with Arabic-Indic digits in Arabic) and the tone's dot, or
    // the spinner for info. The accessible name and tooltip are the text as given.
    void set(const QString& text, OMTone tone = OMTone::neutral);

    OMTintedView* dot() const { return m_dot; }
    OMOrbLoader* spinner() const { return m_spinner; }
    OMLabel* label() const { return m_label; }
    OMTone tone() const { return m_tone; }
    // Only records the tone; set() shows it.
    void setTone(OMTone tone) { m_tone = tone; }

private:
    OMTintedView* m_dot;
    OMOrbLoader* m_spinner;
    OMLabel* m_label;
    OMTone m_tone = OMTone::neutral;
};

} // namespace ombrel
