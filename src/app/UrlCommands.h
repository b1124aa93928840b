#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace ombrel {

// The commands other programs give through "ombrel-capture://" links. Links are outside input:
// anything that is not exactly this scheme and one of the hosts below is ignored, and values
// are checked before they reach a window. A list is handled host by host in a fixed order, so
// a sign-in is stored before a capture starts and the library panel toggles before a capture.
class UrlCommands {
public:
    static constexpr const char* scheme = "ombrel-capture";
    // Links longer than this are no command of ours and are ignored before any parsing; a
    // sign-in callback is well under it.
    static constexpr qsizetype maxLinkLength = 16 * 1024;
    // Query items past this many are not looked at.
    static constexpr int maxQueryItems = 64;
    // Coordinates further from the origin than this are no place on any desktop.
    static constexpr double maxCoordinate = 100000;

    enum class Host { signedIn, picker, closePanel, recent, settings, record, capture };
    static constexpr std::array<Host, 7> passOrder = {Host::signedIn, Host::picker,
        Host::closePanel, Host::recent, Host::settings, Host::record, Host::capture};
    static QString hostName(Host host);

    // The host of a link whose scheme and host match exactly (letter case included); none for
    // a link longer than `maxLinkLength`.
    static std::optional<Host> host(const QString& link);
    // The value of the first query item named `key` among the first `maxQueryItems`; nullopt
    // when there is none. An item without "=" has an empty value.
    static std::optional<QString> queryValue(const QString& link, const QString& key);
    // The first `key` item as a finite decimal number within maxCoordinate; nullopt otherwise.
    static std::optional<double> number(const QString& key, const QString& link);

    struct Command {
        Host host;
        QString link;
        bool operator==(const Command&) const = default;
    };
    // The commands of a list in the order they run: pass by pass, list order within a pass.
    static std::vector<Command> plan(const QStringList& links);

    struct Handlers {
        // A browser sign-in callback, to be checked and stored by the account.
        std::function<void(const QString& link)> signedIn;
        // The companion's pointer is over its camera action (`inside`) or has left it; `anchor`
        // is where the picker should open, in screen space, when the link gave one.
        std::function<void(bool inside, std::optional<QPointF> anchor)> picker;
        std::function<void()> closePanel;
        std::function<void()> recent;
        // The section named by the link, when it named one (not yet matched to a section).
        std::function<void(std::optional<QString> section)> settings;
        std::function<void()> record;
        // `handBack`: the picture should go back to the sibling prompts app ("send" = "0").
        std::function<void(bool handBack)> capture;
    };
    static void handle(const QStringList& links, const Handlers& handlers);
    static void run(const Command& command, const Handlers& handlers);
};

} // namespace ombrel
