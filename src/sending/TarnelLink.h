#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace ombrel {

// Links for the sibling chat app go only to the program the desktop has registered for their
// scheme, and only when that program is the sibling app itself: a link naming a private file
// is never handed to a browser or to another program that claimed the scheme.
class TarnelLink {
public:
    static constexpr const char* scheme = "ombrel-tarnel";
    // The desktop entries the sibling app installs.
    static const QStringList& desktopIDs();

    // The desktop-entry id registered for the scheme, or empty.
    static QString registeredHandler();
    static bool isInstalled();
    // Starts the sibling app with the link; true when it was started.
    static bool open(const QUrl& link);
};

} // namespace ombrel
