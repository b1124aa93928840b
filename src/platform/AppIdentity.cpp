#include "platform/AppIdentity.h"

#include <QGuiApplication>
#include <QHash>
#include <QSet>

namespace ombrel {

namespace appidentity_detail {

// Linux names of applications (lower case) and the canonical identifier each stands for.
// Canonical identifiers also match themselves.
struct Alias {
    const char* canonical;
    std::initializer_list<const char*> names;
};

const Alias aliases[] = {
    {"com.tinyspeck.slackmacgap", {"slack", "com.slack.slack"}},
    {"com.tdesktop.Telegram",
        {"telegramdesktop", "telegram-desktop", "org.telegram.desktop", "telegram"}},
    {"org.whispersystems.signal-desktop",
        {"signal", "signal-desktop", "org.signal.signal", "signal-desktop-beta"}},
    {"com.hnc.Discord", {"discord", "com.discordapp.discord", "discord-ptb"}},
    {"net.whatsapp.WhatsApp",
        {"whatsapp", "whatsapp-for-linux", "com.github.eneshecan.whatsappforlinux", "wasistlos",
            "zapzap", "com.rtosta.zapzap", "whatsie", "com.ktechpit.whatsie"}},
    {"com.microsoft.teams2",
        {"teams", "microsoft teams - preview", "teams-for-linux",
            "com.github.ismaelmartinez.teams_for_linux"}},
    {"com.facebook.archon", {"caprine", "com.sindresorhus.caprine"}},
    {"com.anthropic.claudefordesktop", {"claude", "claude-desktop"}},
    {"com.openai.chat", {"chatgpt", "chatgpt-desktop"}},
    {"com.google.Chrome",
        {"google-chrome", "google-chrome-stable", "google-chrome-beta", "com.google.chrome",
            "chrome"}},
    {"com.google.Chrome.canary", {"google-chrome-unstable"}},
    {"org.chromium.Chromium", {"chromium", "chromium-browser"}},
    {"app.zen-browser.zen", {"zen", "zen-browser", "zen-bin"}},
    {"org.mozilla.firefox", {"firefox", "firefox-esr", "firefox-bin"}},
    {"com.microsoft.edgemac",
        {"microsoft-edge", "microsoft-edge-stable", "microsoft-edge-beta", "com.microsoft.edge",
            "msedge"}},
    {"com.brave.Browser", {"brave-browser", "brave-browser-stable", "brave"}},
    {"com.operasoftware.Opera", {"opera", "com.opera.opera"}},
    {"com.vivaldi.Vivaldi", {"vivaldi", "vivaldi-stable", "vivaldi-bin"}},
    {"com.ombrel.tarnel", {"tarnel"}},
    {"com.ombrel.capture", {"ombrel-capture"}},
};

QString key(const QString& name)
{
    QString k = name.trimmed().toLower();
    if (k.endsWith(QLatin1String(".desktop")))
        k.chop(8);
    return k;
}

const QHash<QString, QString>& aliasTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const Alias& alias : aliases) {
            const QString canonical = QString::fromLatin1(alias.canonical);
            t.insert(key(canonical), canonical);
            for (const char* name : alias.names)
                t.insert(QString::fromLatin1(name), canonical);
        }
        return t;
    }();
    return table;
}

QSet<QString> lowerSet(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(key(QString::fromLatin1(name)));
    return set;
}

bool contains(const QSet<QString>& set, const QString& identifier)
{
    return !identifier.isEmpty() && set.contains(key(identifier));
}

} // namespace appidentity_detail

QString AppIdentity::canonical(const QString& flatpakID, const QString& desktopID,
    const QString& windowClass, const QString& windowInstance)
{
    using namespace appidentity_detail;
    const QString names[] = {flatpakID, desktopID, windowClass, windowInstance};
    for (const QString& name : names) {
        const auto found = aliasTable().constFind(key(name));
        if (!name.trimmed().isEmpty() && found != aliasTable().constEnd())
            return found.value();
    }
    for (const QString& name : names) {
        QString given = name.trimmed();
        if (given.endsWith(QLatin1String(".desktop")))
            given.chop(8);
        if (!given.isEmpty())
            return given;
    }
    return {};
}

bool AppIdentity::isSystemPopUp(const QString& identifier)
{
    using namespace appidentity_detail;
    static const QSet<QString> popUps = lowerSet({
        // The same roles on the Mac, under their own identifiers.
        "com.apple.SecurityAgent",
        "com.apple.loginwindow",
        "com.apple.coreservices.uiagent",
        "com.apple.UserNotificationCenter",
        "com.apple.CoreServicesUIAgent",
        "com.apple.LocalAuthentication.UIAgent",
        "com.apple.SystemUIServer",
        "com.apple.controlcenter",
        "com.apple.notificationcenterui",
        "com.apple.dock",
        "com.apple.Spotlight",
        "com.apple.accessibility.universalAccessAuthWarn",
        "com.apple.ScreenContinuity",
        "com.apple.WindowManager",
        "com.apple.TextInputMenuAgent",
        "com.apple.AuthenticationServicesCore.AuthenticationServicesAgent",
        // Permission and password prompts.
        "polkit-gnome-authentication-agent-1",
        "polkit-kde-authentication-agent-1",
        "org.kde.polkit-kde-authentication-agent-1",
        "polkit-mate-authentication-agent-1",
        "lxpolkit",
        "lxqt-policykit-agent",
        "xfce-polkit",
        "gcr-prompter",
        "org.gnome.keyring.systemprompter",
        "pinentry",
        "pinentry-gtk-2",
        "pinentry-gnome3",
        "pinentry-qt",
        "ssh-askpass",
        "ksshaskpass",
        "org.kde.ksshaskpass",
        "kwalletd5",
        "kwalletd6",
        "xdg-desktop-portal-gtk",
        "xdg-desktop-portal-gnome",
        "xdg-desktop-portal-kde",
        // Shells, panels, docks and launchers.
        "gnome-shell",
        "org.gnome.shell",
        "plasmashell",
        "org.kde.plasmashell",
        "xfce4-panel",
        "lxpanel",
        "lxqt-panel",
        "mate-panel",
        "budgie-panel",
        "cinnamon",
        "tint2",
        "polybar",
        "plank",
        "cairo-dock",
        "docky",
        "trayer",
        "stalonetray",
        "krunner",
        "org.kde.krunner",
        "rofi",
        "dmenu",
        "ulauncher",
        "albert",
        "xfce4-appfinder",
        "gnome-flashback",
        "kwin_x11",
        "xfwm4",
        "mutter-x11-frames",
        // Notification daemons.
        "dunst",
        "xfce4-notifyd",
        "notify-osd",
        "mate-notification-daemon",
        "lxqt-notificationd",
        "notification-daemon",
        "deadd-notification-center",
        // Screen savers and lockers.
        "xscreensaver",
        "gnome-screensaver",
        "xfce4-screensaver",
        "mate-screensaver",
        "cinnamon-screensaver",
        "light-locker",
        "lightdm",
        "i3lock",
        "xsecurelock",
        "slock",
        "xlock",
        "kscreenlocker_greet",
        "org.kde.kscreenlocker_greet",
        // The desktop itself.
        "desktop_window",
        "xfdesktop",
        "nautilus-desktop",
        "nemo-desktop",
        "pcmanfm-desktop",
        "ding",
        "com.rastersoft.ding",
        "org.gnome.shell.extensions.ding",
    });
    return contains(popUps, identifier);
}

bool AppIdentity::isFileManager(const QString& identifier)
{
    using namespace appidentity_detail;
    static const QSet<QString> managers = lowerSet({"com.apple.finder", "org.gnome.nautilus",
        "nautilus", "org.kde.dolphin", "dolphin", "thunar", "org.xfce.thunar", "pcmanfm",
        "pcmanfm-qt", "caja", "nemo", "spacefm", "io.elementary.files", "org.gnome.files"});
    return contains(managers, identifier);
}

bool AppIdentity::isTerminal(const QString& identifier)
{
    using namespace appidentity_detail;
    static const QSet<QString> terminals
        = lowerSet({"org.gnome.terminal", "gnome-terminal", "gnome-terminal-server",
            "org.gnome.console", "kgx", "org.gnome.ptyxis", "ptyxis", "org.kde.konsole", "konsole",
            "org.kde.yakuake", "yakuake", "xfce4-terminal", "org.xfce.terminal", "xterm", "uxterm",
            "urxvt", "rxvt", "rxvt-unicode", "alacritty", "org.alacritty.alacritty", "kitty",
            "tilix", "com.gexperts.tilix", "terminator", "lxterminal", "qterminal", "mate-terminal",
            "st", "st-256color", "wezterm", "org.wezfurlong.wezterm", "foot", "sakura", "guake",
            "terminology", "x-terminal-emulator", "com.raggesilver.blackbox",
            "io.elementary.terminal", "com.apple.terminal", "com.googlecode.iterm2"});
    return contains(terminals, identifier);
}

bool AppIdentity::isBrowser(const QString& identifier)
{
    using namespace appidentity_detail;
    static const QSet<QString> browsers
        = lowerSet({"com.google.Chrome", "com.brave.Browser", "com.microsoft.edgemac",
            "company.thebrowser.Browser", "com.operasoftware.Opera", "com.vivaldi.Vivaldi"});
    return contains(browsers, identifier);
}

const std::vector<std::pair<QString, QString>>& AppIdentity::chatApps()
{
    static const std::vector<std::pair<QString, QString>> apps = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"com.ombrel.tarnel", "Tarnel"},
            {"com.anthropic.claudefordesktop", "Claude"},
            {"com.openai.chat", "ChatGPT"},
            {"com.openai.codex", "ChatGPT"},
            {"net.whatsapp.WhatsApp", "WhatsApp"},
            {"ru.keepcoder.Telegram", "Telegram"},
            {"com.tdesktop.Telegram", "Telegram"},
            {"com.tinyspeck.slackmacgap", "Slack"},
            {"com.apple.MobileSMS", "Messages"},
            {"com.microsoft.teams2", "Teams"},
            {"com.microsoft.teams", "Teams"},
            {"com.hnc.Discord", "Discord"},
            {"org.whispersystems.signal-desktop", "Signal"},
            {"com.facebook.archon", "Messenger"},
            {"com.google.Chrome", "Chrome"},
            {"com.apple.Safari", "Safari"},
            {"org.mozilla.firefox", "Firefox"},
            {"company.thebrowser.Browser", "Arc"},
            {"com.microsoft.edgemac", "Edge"},
            {"com.brave.Browser", "Brave"},
        };
        std::vector<std::pair<QString, QString>> list;
        for (const auto& [id, name] : rows)
            list.emplace_back(QString::fromLatin1(id), QString::fromLatin1(name));
        return list;
    }();
    return apps;
}

std::optional<QString> AppIdentity::chatAppName(const QString& identifier)
{
    for (const auto& [id, name] : chatApps()) {
        if (id == identifier)
            return name;
    }
    return std::nullopt;
}

QString AppIdentity::running()
{
    return QGuiApplication::desktopFileName() == QLatin1String("ombrel-capture")
        ? QStringLiteral("com.ombrel.capture")
        : QString();
}

} // namespace ombrel
