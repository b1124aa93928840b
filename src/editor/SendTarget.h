#pragma once

#include "kit/OM.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace ombrel {

class ChevronButton;
class GlowButton;
class SendSplit;

// Where the picture goes: the send control (send button, key cap and chevron), the line that
// names the chat, its icon, and how their texts follow the chat target.
class SendTarget {
public:
    // What the chat sender knows right now.
    struct Services {
        // The name of the chat app whose chat box holds the text cursor, as last seen.
        std::function<std::optional<QString>()> chatWithCursor;
        // The tracked chat app's icon as a rounded tile of the given side; null without one.
        std::function<QPixmap(int side)> targetTile;
        // Whether sending presses Return after pasting.
        std::function<bool()> pressesEnter;
    };
    struct Actions {
        std::function<void()> send;
        std::function<void()> pickChat;
    };

    // The texts for a target, worked out apart from the views.
    struct Texts {
        QString line;
        OMColor lineColor;
        std::optional<QString> title; // none: the button keeps its title
        QString tooltip;
        bool operator==(const Texts&) const = default;
    };
    static Texts texts(
        const std::optional<QString>& chatWithCursor, bool pressesEnter, bool handsBack);
    // Names longer than this do not fit on the button.
    static constexpr int longestName = 16;

    SendTarget(QWidget* home, Services services, Actions actions);

    GlowButton* sendButton();
    ChevronButton* pickChatButton();
    SendSplit* sendSplit();
    QLabel* targetLabel();
    // The icon beside the target line, made by whoever lays the line out; held weakly.
    void setTargetIcon(QLabel* icon);
    QLabel* targetIcon() const;

    // The picture goes back to the prompts app instead of a chat.
    bool handsBack() const { return m_handsBack; }
    void setHandsBack(bool handsBack)
    {
        m_handsBack = handsBack;
        m_shown.reset();
    }

    // Rewrites the target line, its icon and the send button's title and tooltip.
    void refreshTarget();

private:
    QPointer<QWidget> m_home;
    Services m_services;
    Actions m_actions;
    QPointer<GlowButton> m_send;
    QPointer<ChevronButton> m_pickChat;
    QPointer<SendSplit> m_split;
    QPointer<QLabel> m_label;
    QPointer<QLabel> m_icon;
    bool m_handsBack = false;
    std::optional<Texts> m_shown; // what the last refresh put up
};

} // namespace ombrel
