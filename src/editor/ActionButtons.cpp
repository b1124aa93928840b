/*
 * Makes each labelled button on the first request and hands the same one back afterwards. The
 * public methods differ only in the slot, title, look, symbol and action they pass to one shared
 * maker, and a click goes through the stored actions, which can be replaced at any time.
 */
#include "editor/ActionButtons.h"

#include "kit/OMButton.h"

namespace ombrel {

ActionButtons::ActionButtons(QWidget* home, Actions actions)
    : m_home(home)
    , m_actions(std::move(actions))
{
}

OMButton* ActionButtons::make(QPointer<OMButton>& slot, const QString& title, bool quiet,
    const QString& symbol, std::function<void()> Actions::*action)
{
    // The slot is a QPointer, so it turns null when its button is deleted elsewhere, and the next
    // request makes a new one instead of returning a dangling pointer.
    if (slot)
        return slot;
    // The action is looked up at the click, so the owner may set it after the button exists.
    slot = new OMButton(
        title, quiet ? OMButton::Kind::quiet : OMButton::Kind::secondary,
        quiet ? OMButton::Size::small : OMButton::Size::regular, symbol,
        [this, action] {
            // Calling an empty std::function would throw, so a click on a button without an action
            // does nothing. The lambda holds `this`, so this object must outlive any click.
            if (m_actions.*action)
                (m_actions.*action)();
        },
        m_home);
    return slot;
}

OMButton* ActionButtons::autoBlurButton()
{
    return make(m_autoBlur, QStringLiteral("Auto-Blur"), true, QStringLiteral("eye.slash"),
        &Actions::hidePrivate);
}

OMButton* ActionButtons::copyTextButton()
{
    return make(m_copyText, QStringLiteral("Copy Text"), true, QStringLiteral("text.viewfinder"),
        &Actions::copyText);
}

OMButton* ActionButtons::improveNoteButton()
{
    return make(m_improve, QStringLiteral("Improve Wording"), true,
        QStringLiteral("wand.and.stars"), &Actions::improveCurrentNote);
}

OMButton* ActionButtons::speakNoteButton()
{
    return make(m_speak, QStringLiteral("Speak"), true, QStringLiteral("mic"),
        &Actions::dictateCurrentComment);
}

// This button and the ones after it pass false for `quiet` and get the secondary, regular-size
// look.
OMButton* ActionButtons::addButton()
{
    return make(m_add, QStringLiteral("Add"), false, QStringLiteral("plus.rectangle.on.rectangle"),
        &Actions::addScreen);
}

OMButton* ActionButtons::shareButton()
{
    return make(m_share, QStringLiteral("Share"), false, QStringLiteral("square.and.arrow.up"),
        &Actions::share);
}

OMButton* ActionButtons::copyButton()
{
    return make(
        m_copy, QStringLiteral("Copy"), false, QStringLiteral("doc.on.doc"), &Actions::copyImage);
}

OMButton* ActionButtons::pinButton()
{
    return make(m_pin, QStringLiteral("Pin"), false, QStringLiteral("pin"), &Actions::pinImage);
}

} // namespace ombrel
