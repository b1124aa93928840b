#pragma once

#include "kit/OMButton.h"

namespace ombrel {

// The kit button in its large size, main (primary) or plain (secondary), remembering its label:
// the buttons of glass panels and prompts and of the onboarding windows. Like every kit button
// it acts on the first click even when its window is not active.
class GlassButton : public OMButton {
    Q_OBJECT
public:
    GlassButton(const QString& label, bool isMain, std::function<void()> action = {},
        QWidget* parent = nullptr);

    QString label() const { return m_label; }
    // Stores the text and retitles the button.
    void setLabel(const QString& label);

    bool isMain() const { return kind() == Kind::primary; }
    void setMain(bool isMain);

private:
    QString m_label;
};

} // namespace ombrel
