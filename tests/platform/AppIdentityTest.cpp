/*
 * Checks how the names a Linux desktop gives an application become one identifier, and how such
 * identifiers decide what may be a chat. AppIdentity::canonical reduces a Flatpak id, desktop
 * file, window class and instance to a single name; ChatSender::canBeChat and
 * AppIdentity::isTerminal judge names of that kind. Both tests walk tables of plain strings, so
 * they need no running application.
 */
#include "platform/AppIdentity.h"
#include "sending/ChatSender.h"

#include <gtest/gtest.h>

using ombrel::AppIdentity;
using ombrel::ChatSender;

TEST(AppIdentityTest, LinuxNamesMapOntoTheCanonicalIdentifiers)
{
    struct Case {
        const char* flatpak;
        const char* desktop;
        const char* windowClass;
        const char* instance;
        const char* canonical;
    };
    // Whichever field is filled can identify a known application: slack.desktop alone gives the
    // same result as Slack's full set of names. For an unknown one the .desktop suffix is dropped,
    // so example-chat.desktop becomes example-chat.
    const Case cases[] = {
        {"com.slack.Slack", "com.slack.Slack.desktop", "Slack", "slack",
            "com.tinyspeck.slackmacgap"},
        {"", "slack.desktop", "", "", "com.tinyspeck.slackmacgap"},
        {"", "", "TelegramDesktop", "telegram-desktop", "com.tdesktop.Telegram"},
        {"org.signal.Signal", "", "", "", "org.whispersystems.signal-desktop"},
        {"", "", "discord", "discord", "com.hnc.Discord"},
        {"", "firefox-esr.desktop", "firefox-esr", "Navigator", "org.mozilla.firefox"},
        {"", "google-chrome.desktop", "Google-chrome", "google-chrome", "com.google.Chrome"},
        {"", "", "", "ombrel-capture", "com.ombrel.capture"},
        {"com.ombrel.tarnel", "", "", "", "com.ombrel.tarnel"},
        // Unknown applications keep the first name they give, Flatpak id first.
        {"org.example.Chat", "example-chat.desktop", "ExampleChat", "", "org.example.Chat"},
        {"", "example-chat.desktop", "ExampleChat", "", "example-chat"},
        {"", "", "ExampleChat", "examplechat", "ExampleChat"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppIdentity::canonical(QString::fromUtf8(c.flatpak), QString::fromUtf8(c.desktop),
                      QString::fromUtf8(c.windowClass), QString::fromUtf8(c.instance)),
            QString::fromUtf8(c.canonical))
            << c.flatpak << "|" << c.desktop << "|" << c.windowClass;
    }
}

TEST(AppIdentityTest, PromptsPanelsAndTheFileManagerAreNeverChats)
{
    for (const char* id :
        {"polkit-kde-authentication-agent-1", "gcr-prompter", "Gnome-shell", "xfce4-panel", "dunst",
            "light-locker", "xfdesktop", "krunner", "com.apple.SecurityAgent"}) {
        EXPECT_TRUE(AppIdentity::isSystemPopUp(QString::fromUtf8(id))) << id;
        EXPECT_FALSE(ChatSender::canBeChat(std::optional(QString::fromUtf8(id)))) << id;
    }
    // File managers are asked only about chats; whether they count as system pop-ups is left open
    // here.
    for (const char* id : {"org.gnome.Nautilus", "thunar", "com.apple.finder"})
        EXPECT_FALSE(ChatSender::canBeChat(std::optional(QString::fromUtf8(id)))) << id;
    // An unknown name such as example-chat is accepted, and so is a terminal.
    for (const char* id : {"com.tinyspeck.slackmacgap", "org.gnome.Terminal", "example-chat"})
        EXPECT_TRUE(ChatSender::canBeChat(std::optional(QString::fromUtf8(id)))) << id;
    // Having no identifier at all is refused, unlike having an unknown one.
    EXPECT_FALSE(ChatSender::canBeChat(std::optional<QString>()));
    EXPECT_TRUE(AppIdentity::isTerminal(QStringLiteral("org.gnome.Terminal")));
    EXPECT_TRUE(AppIdentity::isTerminal(QStringLiteral("xterm")));
    EXPECT_FALSE(AppIdentity::isTerminal(QStringLiteral("com.tinyspeck.slackmacgap")));
}
