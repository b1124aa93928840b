#pragma once

#include <QPointer>

#include <functional>

class QWidget;

namespace ombrel {

class OMButton;

// The labelled action buttons of the toolbar and the action row, each made on first use and
// running its action on click.
class ActionButtons {
public:
    struct Actions {
        std::function<void()> hidePrivate;
        std::function<void()> copyText;
        std::function<void()> improveCurrentNote;
        std::function<void()> dictateCurrentComment;
        std::function<void()> addScreen;
        std::function<void()> share;
        std::function<void()> copyImage;
        std::function<void()> pinImage;
    };

    ActionButtons(QWidget* home, Actions actions);

    // Sets one action after the buttons were made (the buttons look their action up on click).
    void setAction(std::function<void()> Actions::*action, std::function<void()> run)
    {
        m_actions.*action = std::move(run);
    }

    OMButton* autoBlurButton();
    OMButton* copyTextButton();
    OMButton* improveNoteButton();
    OMButton* speakNoteButton();
    OMButton* addButton();
    OMButton* shareButton();
    OMButton* copyButton();
    OMButton* pinButton();

private:
    OMButton* make(QPointer<OMButton>& slot, const QString& title, bool quiet,
        const QString& symbol, std::function<void()> Actions::*action);

    QPointer<QWidget> m_home;
    Actions m_actions;
    QPointer<OMButton> m_autoBlur, m_copyText, m_improve, m_speak, m_add, m_share, m_copy, m_pin;
};

} // namespace ombrel
