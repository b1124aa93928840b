/*
 * Makes the send control's widgets on first request and keeps their words in step with the chat
 * that holds the text cursor. refreshTarget() asks the services for the present state, has texts()
 * turn it into one Texts value, and writes to the widgets when that value differs from the one
 * last shown. setTargetIcon() and setHandsBack() drop the remembered value, so the refresh after
 * them writes again. Clicks travel the other way, from the buttons to the owner's Actions.
 */
#include "editor/SendTarget.h"

#include "editor/views/ChevronButton.h"
#include "editor/views/GlowButton.h"
#include "editor/views/SendSplit.h"
#include "kit/Glass.h"
#include "kit/KitSurface.h"
#include "kit/OMSymbol.h"
#include "kit/OMType.h"

#include <QLabel>

namespace ombrel {

// Reads no member and touches no widget, so the result depends on the three arguments alone.
// Handing back wins: the chat and the Return setting are then not looked at.
SendTarget::Texts SendTarget::texts(
    const std::optional<QString>& chatWithCursor, bool pressesEnter, bool handsBack)
{
    if (handsBack) {
        return {QStringLiteral("Your picture goes back to Ombrel AI Prompts."), Glass::seen(),
            std::nullopt,
            QStringLiteral("Saves your picture and takes you back to Ombrel AI Prompts, which adds "
                           "it to your message. Shortcut: Ctrl+Return.")};
    }
    Texts texts;
    if (chatWithCursor) {
        texts.line = QStringLiteral("I see your cursor in ") + *chatWithCursor
            + QStringLiteral("'s chat box.");
        texts.lineColor = Glass::seen();
        // A name of 16 characters still goes on the button; one of 17 gets the general title,
        // while the line above the button's title keeps the full name either way.
        texts.title = chatWithCursor->size() > longestName
            ? QStringLiteral("Send to Chat")
            : QStringLiteral("Send to ") + *chatWithCursor;
    } else {
        texts.line = QStringLiteral("Click in your chat, then Send to Chat.");
        texts.lineColor = OM::text2();
        texts.title = QStringLiteral("Send to Chat");
    }
    texts.tooltip = QStringLiteral("Click in your chat, then press this. It pastes")
        + (pressesEnter ? QStringLiteral(" and sends.") : QStringLiteral("."))
        + QStringLiteral(" Shortcut: Ctrl+Return.");
    return texts;
}

SendTarget::SendTarget(QWidget* home, Services services, Actions actions)
    : m_home(home)
    , m_services(std::move(services))
    , m_actions(std::move(actions))
{
}

GlowButton* SendTarget::sendButton()
{
    if (!m_send) {
        // The closure holds a bare pointer to this object, so the SendTarget has to outlive the
        // button's clicks. An empty action makes the click do nothing.
        m_send = new GlowButton(QStringLiteral("Send to Chat"), [this] {
            if (m_actions.send)
                m_actions.send();
        });
        m_send->setParent(m_home);
    }
    return m_send;
}

ChevronButton* SendTarget::pickChatButton()
{
    if (!m_pickChat) {
        m_pickChat = new ChevronButton(
            QStringLiteral("chevron.down"),
            QStringLiteral("Pick which open chat or window to send to, by name"),
            [this] {
                if (m_actions.pickChat)
                    m_actions.pickChat();
            },
            m_home);
    }
    return m_pickChat;
}

SendSplit* SendTarget::sendSplit()
{
    if (!m_split)
        m_split = new SendSplit(sendButton(), pickChatButton(), m_home);
    // The split is given the very buttons the two getters return, so a later retitle() or tooltip
    // reaches the ones on show.
    return m_split;
}

QLabel* SendTarget::targetLabel()
{
    if (!m_label) {
        m_label = new QLabel(m_home);
        m_label->setFont(OMType::label());
        m_label->setWordWrap(true);
    }
    return m_label;
}

void SendTarget::refreshTarget()
{
    const std::optional<QString> chat
        = m_services.chatWithCursor ? m_services.chatWithCursor() : std::nullopt;
    // Without this service sending counts as pressing Return, so the tooltip ends in "and sends."
    const bool pressesEnter = !m_services.pressesEnter || m_services.pressesEnter();
    const Texts shown = texts(chat, pressesEnter, m_handsBack);
    // The cursor timer refreshes every second; most refreshes find nothing new.
    if (m_shown == shown)
        return;
    // Remembered before the widgets are written, so the next refresh compares with these texts.
    m_shown = shown;
    targetLabel()->setText(shown.line);
    kit::setTextColor(targetLabel(), shown.lineColor);
    if (shown.title)
        sendButton()->retitle(*shown.title);
    sendButton()->setToolTip(shown.tooltip);
    // When handing back, the icon keeps the picture and tooltip it had.
    if (m_handsBack || !m_icon)
        return;
    if (chat) {
        const QPixmap tile = m_services.targetTile ? m_services.targetTile(18) : QPixmap();
        if (!tile.isNull()) {
            m_icon->setPixmap(tile);
            m_icon->setToolTip(QStringLiteral("Sending to ") + *chat);
        }
        return;
    }
    if (const auto symbol = OMSymbol::image(QStringLiteral("cursorarrow.click.2"), 13)) {
        const qreal dpr = m_icon->devicePixelRatioF();
        QPixmap pixmap = QPixmap::fromImage(symbol->image(OM::text3().resolve(m_icon), dpr));
        // The image is rendered for the screen's pixel ratio, and the pixmap has to carry that
        // ratio too. Without it, a picture rendered for ratio 2 would show at twice its size.
        pixmap.setDevicePixelRatio(dpr);
        m_icon->setPixmap(pixmap);
    }
    m_icon->setToolTip(shown.line);
}

void SendTarget::setTargetIcon(QLabel* icon)
{
    m_icon = icon;
    // A new icon starts without a picture. Forgetting the last texts lets the next refreshTarget()
    // get past its comparison and fill the icon even when the words are the same.
    m_shown.reset();
}

QLabel* SendTarget::targetIcon() const
{
    return m_icon;
}

} // namespace ombrel
