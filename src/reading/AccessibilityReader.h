#pragma once

#include "reading/ScreenElement.h"

#include <QCoroTask>
#include <QHash>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ombrel {

// Reads what the captured application shows through the desktop's accessibility interface: its
// elements in picture pixels, and the address of a web page that a capture shows. Nothing is
// read unless the desktop's accessibility is on (the user turns it on through the permission
// alert); nothing here turns it on.
//
// The reads talk to other programs and block their thread for up to a few seconds, so they run
// off the main thread; every call to another program gives up after 0.25 s, and every walk
// after a fixed time and number of objects. None of them fails: a problem gives fewer or no
// results. They keep no state between calls.
class AccessibilityReader {
public:
    // The application whose screen or window was captured and the captured frame, in top-left
    // global screen coordinates.
    struct Source {
        qint32 processID = 0;
        QRectF screenFrame;
        bool operator==(const Source&) const = default;
    };

    // The elements of the source's application that lie in the captured frame, in picture
    // pixels for a picture of `imageSize`, in the order the tree was walked (an element before
    // the elements inside it).
    static std::vector<ScreenElement> elements(const Source& source, QSizeF imageSize);

    // The kind of an accessibility role (AT-SPI's role names, "push button", "label", ...);
    // none for roles that are no element of a picture.
    static std::optional<ScreenElement::Kind> kind(const QString& role);

    // The limits of a walk.
    static constexpr int maxNodes = 4000;
    static constexpr int maxDepth = 40;
    static constexpr int walkMilliseconds = 2000;
    static constexpr int callMilliseconds = 250;

    // Page addresses. ------------------------------------------------------------------------

    // The identifiers of the web browsers whose pages can be read.
    static const QSet<QString>& browsers();
    // Applications that are no browser but show web pages of their own service in their
    // windows, with that service's hosts (its own pages are never reported).
    static const QHash<QString, QSet<QString>>& builtInBrowsers();

    // The process of the browser that showed the captured area: the source's own application
    // when it is a browser, else the browser whose window is in front over the captured frame.
    static std::optional<qint32> browserProcess(const Source& source);
    // The process of the front window over `rect` (global points) when that window belongs to
    // a browser; none when another application's window is in front.
    static std::optional<qint32> frontBrowser(QRectF rect);
    // The addresses shown by the browser windows that the capture covers, front-most first,
    // without repeats; empty while page addresses are switched off.
    static QStringList pageAddresses(const Source& source);
    // The address shown by one browser window: the one at `windowFrame` (global points), or the
    // focused or main window when none is given.
    static std::optional<QString> pageAddress(
        qint32 processID, std::optional<QRectF> windowFrame = std::nullopt);
    // The address of the browser's front page. Other systems ask the browser by script; here
    // the browser's focused window is read the same way, in a background thread.
    static QCoro::Task<std::optional<QString>> askedAddress(qint32 processID);

    // The text as an absolute http or https address: trimmed, "https://" put in front of a
    // bare host name, a plain fragment removed, credentials dropped; none for anything else.
    static std::optional<QString> cleanAddress(const QString& text);
    // Whether the address's host is one of `hosts` or lies under one of them.
    static bool isOwn(const QString& address, const QSet<QString>& hosts);
};

} // namespace ombrel
