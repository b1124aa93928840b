/*
 * Lets tests watch and drive a real X11 display: it finds windows through their properties and the
 * window tree, grabs and reads the screen, sends pointer input, sets the root's background and
 * runs helper programs. Queries go over the Qt application's own xcb connection and wait for a
 * reply, and a failed reply becomes an empty or default value, since another program's window can
 * vanish between two requests. Windows are matched to a process by their `_NET_WM_PID`, and the
 * waits of `RunningProgram` poll those lookups rather than listen for events. Apart from
 * `clearWindowsOfEarlierTests`, the code takes a live xcb connection for granted.
 */
#include "support/X11TestSupport.h"

#include "platform/Compositor.h"
#include "platform/TextRecognizer.h"
#include "platform/X11Desktop.h"
#include "settings/WhatsNew.h"
#include "support/CaptureX11Pattern.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include <xcb/xtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ombrel::test::x11 {

// Null when the application runs on a platform plugin other than xcb. The connection belongs to
// Qt, so callers share it and must not disconnect it.
xcb_connection_t* connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The root of the first screen. The setup data belongs to the connection, so there is nothing to
// free here.
xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// One round trip per call, with nothing cached. The 0 asks the server to create a missing atom, so
// a name nobody has used yet still gets a number; `XCB_ATOM_NONE` comes back only when the request
// fails.
xcb_atom_t atom(const char* name)
{
    auto* reply = xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

// Reads a list of 32-bit values, at most 1024 of them; a longer list is cut off there. A missing
// property, one of another type and a failed request all give an empty list, so callers can't tell
// these apart.
std::vector<quint32> property(xcb_window_t window, const char* name, xcb_atom_t type)
{
    std::vector<quint32> values;
    auto* reply = xcb_get_property_reply(connection(),
        xcb_get_property(connection(), 0, window, atom(name), type, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
        // The length is in bytes for this format, hence the division: 12 bytes are 3 values.
        auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
}

namespace x11testsupport_detail {

// Takes any type, so both the Latin-1 and the UTF-8 name properties can be read with it. The limit
// of 256 counts units of four bytes, so up to 1024 bytes arrive. The explicit length keeps
// embedded NULs, which separate the two parts of a window's class.
QByteArray stringProperty(xcb_window_t window, xcb_atom_t name)
{
    auto* reply = xcb_get_property_reply(connection(),
        xcb_get_property(connection(), 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    QByteArray value;
    if (reply && reply->format == 8)
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
            xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

// The programs of the desktop itself, each by the part of a window's number that names its
// connection: the window manager (its check window), the compositing manager (the owner of the
// compositor's selection) and the panel that holds the tray.
std::vector<quint32> desktopClients(const std::vector<quint32>& managed)
{
    // The mask covers the bits a client picks for its own resources; clearing them leaves the base
    // the server gave its connection. With a mask of 0x1fffff, window 0x1400007 gives 0x1400000,
    // the same as any other window of that client.
    const quint32 mask = xcb_get_setup(connection())->resource_id_mask;
    std::vector<quint32> clients;
    for (const quint32 check : property(root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW))
        clients.push_back(check & ~mask);
    auto* owner = xcb_get_selection_owner_reply(
        connection(), xcb_get_selection_owner(connection(), atom("_NET_WM_CM_S0")), nullptr);
    // A selection without an owner answers with None, which would otherwise put a base of 0 into
    // the list.
    if (owner && owner->owner != XCB_NONE)
        clients.push_back(owner->owner & ~mask);
    free(owner);
    for (const quint32 window : managed) {
        // The class holds two NUL-ended strings, so "trayer\0Trayer\0" becomes "trayer", "trayer"
        // and an empty part. Whole parts are compared: a class that merely contains the word does
        // not match.
        if (stringProperty(window, XCB_ATOM_WM_CLASS).toLower().split('\0').contains("trayer"))
            clients.push_back(window & ~mask);
    }
    return clients;
}

// The windows that show on the display and belong to no part of the desktop: those the window
// manager manages, and mapped override-redirect ones (menus, tips, overlays) on the root.
std::vector<xcb_window_t> windowsLeftOnTheDisplay()
{
    const quint32 mask = xcb_get_setup(connection())->resource_id_mask;
    const std::vector<quint32> managed = property(root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    const std::vector<quint32> desktop = desktopClients(managed);
    // Compares connections, not windows, so everything a desktop program creates is left out, such
    // as the window manager's frames and the panel's own pop-ups.
    const auto ofTheDesktop = [&](xcb_window_t window) {
        return std::find(desktop.begin(), desktop.end(), window & ~mask) != desktop.end();
    };
    std::vector<xcb_window_t> left;
    for (const quint32 window : managed) {
        if (!ofTheDesktop(window))
            left.push_back(window);
    }
    auto* tree = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), root()), nullptr);
    if (!tree)
        return left;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        // The reply is null for a window destroyed since the tree was read; it then counts as not
        // shown.
        auto* attributes = xcb_get_window_attributes_reply(
            connection(), xcb_get_window_attributes(connection(), children[i]), nullptr);
        const bool shown = attributes && attributes->override_redirect
            && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (shown && !ofTheDesktop(children[i]))
            left.push_back(children[i]);
    }
    free(tree);
    return left;
}

} // namespace x11testsupport_detail

// Waits up to 10 s for leftover windows to close by themselves, then disconnects the clients that
// own the rest and gives the display up to 5 s to empty. Windows this program shows itself are not
// excepted, so it has to run before the test opens any.
void clearWindowsOfEarlierTests()
{
    using namespace x11testsupport_detail;
    if (!connection())
        return;
    // Looks before it sleeps, so an empty display costs no delay. Otherwise it polls about every
    // 100 ms and returns what was there at the last look.
    const auto waitForNone = [](std::chrono::milliseconds limit) {
        QElapsedTimer waited;
        waited.start();
        std::vector<xcb_window_t> left = windowsLeftOnTheDisplay();
        while (!left.empty() && waited.elapsed() < limit.count()) {
            usleep(100 * 1000);
            left = windowsLeftOnTheDisplay();
        }
        return left;
    };
    const std::vector<xcb_window_t> left = waitForNone(std::chrono::seconds(10));
    if (left.empty())
        return;
    for (const xcb_window_t window : left) {
        QByteArray title = stringProperty(window, atom("_NET_WM_NAME"));
        if (title.isEmpty())
            title = stringProperty(window, XCB_ATOM_WM_NAME);
        std::fprintf(stderr,
            "A window of an earlier test was still on the display after 10 s (\"%s\", class "
            "\"%s\"): its program is cut off from the display.\n",
            title.constData(),
            stringProperty(window, XCB_ATOM_WM_CLASS).replace('\0', ' ').constData());
        // This closes the whole connection of the client that made the window, and its other
        // windows normally go with it. The title and class are therefore read first, and a later
        // entry of the same client may print with both empty.
        xcb_kill_client(connection(), window);
    }
    xcb_flush(connection());
    waitForNone(std::chrono::seconds(5));
}

namespace {

// A snapshot from three separate requests. If the window vanishes in between, `viewable` stays
// false or `frame` stays null, and callers check for that instead of an error.
SeenWindow seen(xcb_window_t window)
{
    SeenWindow result;
    result.id = window;
    auto* attributes = xcb_get_window_attributes_reply(
        connection(), xcb_get_window_attributes(connection(), window), nullptr);
    result.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    auto* geometry
        = xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr);
    // A window's own x and y are relative to its parent, which is often a window manager's frame.
    // Translating its corner to the root gives the place on the screen: a window at (0, 24) in a
    // frame at (100, 50) is at (100, 74).
    auto* placed = xcb_translate_coordinates_reply(
        connection(), xcb_translate_coordinates(connection(), window, root(), 0, 0), nullptr);
    if (geometry && placed)
        result.frame = QRect(placed->dst_x, placed->dst_y, geometry->width, geometry->height);
    free(geometry);
    free(placed);
    return result;
}

// Direct children only, lowest in the stack first; empty when the window is gone.
std::vector<xcb_window_t> children(xcb_window_t window)
{
    std::vector<xcb_window_t> found;
    auto* tree = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), window), nullptr);
    if (tree) {
        const xcb_window_t* list = xcb_query_tree_children(tree);
        found.assign(list, list + xcb_query_tree_children_length(tree));
    }
    free(tree);
    return found;
}

// Relies on the number the program itself put on the window. A window without the property belongs
// to no process here, so it is passed over by lookups for any `pid`.
bool ownedBy(xcb_window_t window, qint64 pid)
{
    const auto owner = property(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    return !owner.empty() && owner[0] == quint32(pid);
}

// Every window under `window` whose ancestors up to it belong to no process `pid` owns.
void embeddedUnder(
    xcb_window_t window, qint64 pid, const std::vector<quint32>& managed, QList<SeenWindow>& found)
{
    for (const xcb_window_t child : children(window)) {
        if (ownedBy(child, pid)) {
            // A managed top-level sits inside the window manager's frame, so the walk meets it
            // just like an embedded window. The client list tells the two apart.
            if (std::find(managed.begin(), managed.end(), child) == managed.end())
                found << seen(child);
            // Stops at the first window the process owns, so an embedded window is counted once
            // and its own inner windows are not added.
            continue;
        }
        embeddedUnder(child, pid, managed, found);
    }
}

} // namespace

// Override-redirect windows are not put into a frame by the window manager, so the root's direct
// children are the place to look. Those not viewable at the moment are left out.
QList<SeenWindow> popUps(qint64 pid)
{
    QList<SeenWindow> found;
    for (const xcb_window_t child : children(root())) {
        if (!ownedBy(child, pid))
            continue;
        auto* attributes = xcb_get_window_attributes_reply(
            connection(), xcb_get_window_attributes(connection(), child), nullptr);
        const bool popUp = attributes && attributes->override_redirect;
        free(attributes);
        const SeenWindow window = seen(child);
        if (popUp && window.viewable)
            found << window;
    }
    return found;
}

QList<SeenWindow> menus(qint64 pid)
{
    // A pointer resting on the control that opened the menu may also have raised its tool tip,
    // another pop-up of the program, which a busy machine can show first.
    const xcb_atom_t toolTip = atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    QList<SeenWindow> found;
    for (const SeenWindow& window : popUps(pid)) {
        // A window may list several types in order of preference, so the whole list is searched. A
        // pop-up with no type at all is kept.
        const std::vector<quint32> types
            = property(window.id, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
        if (std::find(types.begin(), types.end(), toolTip) == types.end())
            found << window;
    }
    return found;
}

// Finds windows of the process that sit inside another program's window, such as an icon docked in
// the tray's panel. It goes down from the root through windows the process does not own.
QList<SeenWindow> embeddedWindows(qint64 pid)
{
    QList<SeenWindow> found;
    const std::vector<quint32> managed = property(root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    // Windows on the root itself are this program's own top-levels, not embedded ones.
    for (const xcb_window_t child : children(root())) {
        if (!ownedBy(child, pid))
            embeddedUnder(child, pid, managed, found);
    }
    return found;
}

namespace x11testsupport_detail {

// The frame is the window's own area in root coordinates, without the decorations the window
// manager draws around it.
struct ManagedWindow {
    QString title;
    QRect frame;
};

// The windows of process `pid` that the window manager manages and that show now, each with its
// title and frame read together, so that the two always belong to one window.
QList<ManagedWindow> managedWindows(qint64 pid)
{
    QList<ManagedWindow> found;
    for (const quint32 window : property(root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
        if (!ownedBy(window, pid))
            continue;
        const SeenWindow shown = seen(window);
        // A window that is minimised, or that vanished after the list was read, is dropped here.
        if (!shown.viewable || shown.frame.isNull())
            continue;
        auto* name = xcb_get_property_reply(connection(),
            xcb_get_property(
                connection(), 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256),
            nullptr);
        // A window without this property still gives a reply, of zero length, and is listed with
        // an empty title. The reply is null when the request itself fails, as for a window that
        // has just gone.
        if (name) {
            found << ManagedWindow {
                QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                    xcb_get_property_value_length(name)),
                shown.frame};
        }
        free(name);
    }
    return found;
}

} // namespace x11testsupport_detail

// Titles in the order of the window manager's client list. Each call reads the display anew, so
// these titles need not line up with frames from a separate `shownWindowFrames` call; take
// `managedWindows` where the two must match.
QStringList shownWindows(qint64 pid)
{
    QStringList titles;
    for (const auto& window : x11testsupport_detail::managedWindows(pid))
        titles << window.title;
    return titles;
}

QList<QRect> shownWindowFrames(qint64 pid)
{
    QList<QRect> frames;
    for (const auto& window : x11testsupport_detail::managedWindows(pid))
        frames << window.frame;
    return frames;
}

// Grabs what the display shows, including other windows over the area. The position is relative to
// the primary screen. The fixed pixel format lets `lookAt` and `paintFaults` compare pictures
// directly; without a screen the image is null.
QImage screenArea(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

void saveScreenOf(
    QWidget* window, const QString& folder, const QString& name, std::chrono::milliseconds settle)
{
    // Runs the event loop rather than sleeping, so that the window can paint before it is grabbed.
    spinEventLoop(settle);
    screenArea(window->frameGeometry()).save(outputDir(folder) + QLatin1Char('/') + name + ".png");
}

namespace x11testsupport_detail {

// Enlarging by `scale` gives small letters more pixels for the recognizer. The boxes it returns
// are then in the enlarged picture's coordinates, and callers have to divide them back. A failed
// recognition gives no lines, the same as an area without text.
std::vector<TextRecognizer::Observation> linesOnScreen(const QRect& area, int scale)
{
    QImage shown = screenArea(area);
    if (scale > 1) {
        shown = shown.scaled(area.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    TextRecognizer::Request request;
    request.level = TextRecognizer::Level::accurate;
    auto lines = TextRecognizer::perform(shown, request);
    return lines ? std::move(*lines) : std::vector<TextRecognizer::Observation>();
}

} // namespace x11testsupport_detail

// The point returned is the centre of the first character of the line that holds the words, not of
// the words themselves. For an area at (100, 200) and a scale of 2, a box centred at (40, 20)
// gives (120, 210). The words must lie within one recognized line. `read`, when given, is appended
// to and ends with the matching line, which helps a failure message.
std::optional<QPoint> findWords(const QRect& area, const QString& words, int scale, QString* read)
{
    for (const auto& line : x11testsupport_detail::linesOnScreen(area, scale)) {
        if (read)
            *read += line.text + QLatin1Char(' ');
        if (line.text.contains(words) && !line.characterBoxes.empty())
            return area.topLeft() + line.characterBoxes.front().center() / scale;
    }
    return std::nullopt;
}

// Each line is followed by a space, so words on neighbouring lines don't run together, and text
// that was found ends in a space.
QString textOnScreen(const QRect& area, int scale)
{
    QString read;
    for (const auto& line : x11testsupport_detail::linesOnScreen(area, scale))
        read += line.text + QLatin1Char(' ');
    return read;
}

// Compares what the window paints into an image with what the display shows in the same place,
// pixel by pixel. An empty string means that they agree; anything else describes the trouble for a
// test's message.
QString paintFaults(QWidget* window)
{
    if (!window->isVisible())
        return QStringLiteral("the window is not shown");
    // A widget inside a window is drawn over the window's own drawing, which shows through
    // where the widget is see-through: what the window paints there is what should show.
    const QImage painted = (window->isWindow()
            ? window->grab()
            : window->window()->grab(
                QRect(window->mapTo(window->window(), QPoint(0, 0)), window->size())))
                               .toImage()
                               .convertToFormat(QImage::Format_ARGB32);
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QImage shown = screenArea(frame);
    // A failed grab gives a null image. Equal sizes also keep the loop below within both pictures.
    if (shown.size() != painted.size())
        return QStringLiteral("the screen could not be read");
    // An empty mask means the window has no special shape. With a mask, the pixels outside it show
    // whatever lies behind and are not compared.
    const QRegion owned = window->mask().isEmpty() ? QRegion(window->rect()) : window->mask();
    const bool composited = Compositor::shared().isRunning();
    int clear = 0;
    int different = 0;
    QPoint first(-1, -1);
    // Allows a difference of 2 in each colour channel: 100 against 102 passes, 100 against 103
    // does not. Alpha is not compared.
    const auto close = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2
            && std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    for (const QRect& part : owned) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                const QRgb want = painted.pixel(x, y);
                // The colour on the screen here depends on what is behind the window, so it can't
                // be compared with the painted one.
                if (qAlpha(want) < 255) {
                    // See-through is right only where a compositor can show it.
                    if (!composited && ++clear == 1 && first.x() < 0)
                        first = QPoint(x, y);
                    continue;
                }
                // Both counters run on to the end, while `first` keeps the earliest fault of
                // either kind in scan order; its starting value of -1 means none so far.
                if (!close(want, shown.pixel(x, y)) && ++different == 1 && first.x() < 0)
                    first = QPoint(x, y);
            }
        }
    }
    if (clear == 0 && different == 0)
        return {};
    return QStringLiteral("%1 pixels painted see-through without a compositor, %2 shown otherwise "
                          "than painted; the first at (%3, %4) of \"%5\"")
        .arg(clear)
        .arg(different)
        .arg(first.x())
        .arg(first.y())
        .arg(window->objectName().isEmpty() ? window->windowTitle() : window->objectName());
}

CompositingManager::~CompositingManager()
{
    stop();
}

// A screen has one compositing manager at a time, so none is started when one is there already;
// the result is then what `running()` says.
bool CompositingManager::start()
{
    if (Compositor::shared().isRunning())
        return running();
    // No user configuration and no fading: windows show at once, as on the virtual display.
    m_process.start(QStringLiteral("picom"),
        {QStringLiteral("--config"), QStringLiteral("/dev/null"), QStringLiteral("--backend"),
            QStringLiteral("xrender"), QStringLiteral("--no-fading-openclose")});
    if (!m_process.waitForStarted(5000))
        return false;
    // A started process is not yet compositing, so this waits until the display itself reports a
    // compositor.
    return waitUntil([] { return Compositor::shared().isRunning(); }, std::chrono::seconds(10));
}

// True means the display is without a compositor at the end. The process is asked to quit and
// killed after 5 s; if `running()` is false, nothing is stopped and the display's state alone
// decides the result.
bool CompositingManager::stop()
{
    if (!running())
        return !Compositor::shared().isRunning();
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    return waitUntil([] { return !Compositor::shared().isRunning(); }, std::chrono::seconds(10));
}

DesktopBackground::~DesktopBackground()
{
    xcb_connection_t* c = connection();
    // None on the root is the server's own background.
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    // Setting a background does not repaint. The clear that follows does, and its zero width and
    // height mean the whole root. The properties are removed before the pixmap is freed, so they
    // don't go on naming a pixmap that is gone.
    xcb_change_window_attributes(c, root(), XCB_CW_BACK_PIXMAP, &none);
    xcb_clear_area(c, 0, root(), 0, 0, 0, 0);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        xcb_delete_property(c, root(), atom(name));
    if (m_pixmap)
        xcb_free_pixmap(c, m_pixmap);
    // The focus itself is of no interest. Its reply comes after the server has handled the earlier
    // requests, so the background is back before the destructor returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Blocks for up to 10 s while `xsetroot` runs. The colour is passed as #rrggbb, without its alpha.
// A missing program, a crash and a non-zero exit code all give false.
bool DesktopBackground::setColour(QColor colour)
{
    QProcess xsetroot;
    xsetroot.start(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), colour.name()});
    return xsetroot.waitForFinished(10000) && xsetroot.exitStatus() == QProcess::NormalExit
        && xsetroot.exitCode() == 0;
}

// Makes the picture the root's background and keeps the pixmap in `m_pixmap` until it is replaced
// or the object goes. It needs a picture and a root of depth 24, and changes nothing otherwise.
bool DesktopBackground::setPixmap(const QImage& picture)
{
    xcb_connection_t* c = connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (picture.isNull() || screen->root_depth != 24)
        return false;
    // The server keeps the storage for as long as the root still uses it as background, so the old
    // pixmap can be given up before the new one is set.
    if (m_pixmap)
        xcb_free_pixmap(c, m_pixmap);
    m_pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, m_pixmap, screen->root, uint16_t(picture.width()),
        uint16_t(picture.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, m_pixmap, 0, nullptr);
    // Four bytes a pixel leave no padding at the end of a row, so whole rows can be sent straight
    // from the image's memory.
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    // In bands, each well under a request's largest size.
    const int band = std::max(1, 65536 / pixels.width());
    // A picture 1920 wide gives bands of 34 rows, or 261120 bytes. At a height of 1080 that is 31
    // full bands and a last one of 26 rows. A band has at least one row, however wide the picture.
    for (int y = 0; y < pixels.height(); y += band) {
        const int rows = std::min(band, pixels.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_pixmap, gc, uint16_t(pixels.width()),
            uint16_t(rows), 0, int16_t(y), 0, 24, uint32_t(pixels.bytesPerLine() * rows),
            pixels.constScanLine(y));
    }
    xcb_free_gc(c, gc);
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &m_pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    // Waits for the server to work through the requests above, so the new background is set when
    // this returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
}

// The server repeats a background pixmap smaller than the root, so a tile needs no handling of its
// own.
bool DesktopBackground::setTile(const QImage& tile)
{
    return setPixmap(tile);
}

// Sets the two properties by which wallpaper programs tell others which pixmap is on the root.
// They hold just its number, so a reader can use it only while the pixmap exists.
void DesktopBackground::publish(xcb_pixmap_t pixmap)
{
    xcb_connection_t* c = connection();
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, root(), atom(name), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool DesktopBackground::publishWallpaper(const QImage& picture)
{
    if (!setPixmap(picture))
        return false;
    // Published after `setPixmap` has filled the pixmap and waited for the server, so a reader
    // never finds it half drawn.
    publish(m_pixmap);
    return true;
}

// Announces a wallpaper whose pixmap no longer exists, as when the program that set it has ended.
// Creating and freeing a pixmap gives a number that was valid but now names nothing. The root's
// actual background and `m_pixmap` stay as they are.
bool DesktopBackground::publishGoneWallpaper()
{
    xcb_connection_t* c = connection();
    const xcb_pixmap_t gone = xcb_generate_id(c);
    xcb_create_pixmap(
        c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root_depth, gone, root(), 16, 16);
    xcb_free_pixmap(c, gone);
    publish(gone);
    return true;
}

// Gives the program a home and XDG folders of its own below `m_folder`, so it neither reads nor
// changes the settings of whoever runs the tests.
RunningProgram::RunningProgram()
{
    m_environment = QProcessEnvironment::systemEnvironment();
    const QString base = m_folder.path();
    m_home = base + QStringLiteral("/home");
    const struct {
        const char* variable;
        QString path;
    } folders[] = {{"HOME", m_home}, {"XDG_CONFIG_HOME", base + QStringLiteral("/config")},
        {"XDG_DATA_HOME", base + QStringLiteral("/data")},
        {"XDG_CACHE_HOME", base + QStringLiteral("/cache")},
        {"XDG_RUNTIME_DIR", base + QStringLiteral("/runtime")}};
    for (const auto& folder : folders) {
        QDir().mkpath(folder.path);
        m_environment.insert(QString::fromLatin1(folder.variable), folder.path);
    }
    // The runtime folder has to be open to its owner alone; Qt complains about wider rights.
    QFile::setPermissions(
        base + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The tests' own choice of platform plugin would otherwise pass to the program.
    m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_process.setProgram(binaryDir() + QStringLiteral("/ombrel-capture"));
    // The process takes a copy, so later changes to `m_environment` have to be handed over again,
    // as `setEnvironment` does.
    m_process.setProcessEnvironment(m_environment);
    // A user who has been through the first start: no welcome, help or release notes window
    // over the screen. The notes of the newest release bundled count as seen, which covers the
    // program's own version whatever it is.
    QJsonObject returning {
        {QStringLiteral("welcomeShown"), true}, {QStringLiteral("hasSeenHelp"), true}};
    QString newest;
    // Picks the highest version in whatever order the releases come; the empty start value lets
    // the first one in without a comparison.
    for (const ReleaseNotes& release : WhatsNew::bundled()) {
        if (newest.isEmpty() || WhatsNew::isNewer(release.version, newest))
            newest = release.version;
    }
    if (!newest.isEmpty())
        returning.insert(WhatsNew::seenVersionKey, newest);
    // Opening a file for writing does not create its folder.
    QDir().mkpath(base + QStringLiteral("/config/Ombrel"));
    QFile settings(firstStartSettings());
    if (settings.open(QIODevice::WriteOnly))
        settings.write(QJsonDocument(returning).toJson());
    // The program's error output appears among the tests' own, while its standard output stays
    // with the process object.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

RunningProgram::~RunningProgram()
{
    stop();
}

// Asks the program to quit, then kills it after 5 s. It does nothing once the program has ended,
// so a test may call it before the destructor does.
void RunningProgram::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

// Presses the key and gives the program `each` to react before pressing again, in case a press was
// lost. Covered means that a window's frame equals the primary screen's geometry exactly. The key
// is pressed at least once, even if the wanted state is already there.
bool RunningProgram::pressUntilCovered(const QString& key, bool covered,
    std::chrono::milliseconds each, std::chrono::milliseconds timeout)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return waitUntil(
        [&] {
            xdotool({QStringLiteral("key"), key});
            return waitUntil([&] { return windowFrames().contains(screen) == covered; }, each);
        },
        timeout);
}

bool RunningProgram::captureWithTheHotKey(std::chrono::milliseconds timeout)
{
    // A second press within the wait would put the editor aside.
    return pressUntilCovered(
        QStringLiteral("ctrl+shift+2"), true, std::chrono::seconds(8), timeout);
}

bool RunningProgram::closeTheEditorWithEscape(std::chrono::milliseconds timeout)
{
    return pressUntilCovered(QStringLiteral("Escape"), false, std::chrono::seconds(1), timeout);
}

// A timeout and a crash both give -1, which can't be mistaken for an exit code, since those run
// from 0 to 255.
int RunningProgram::waitForExit(std::chrono::milliseconds timeout)
{
    if (!waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeout))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString RunningProgram::firstStartSettings() const
{
    return m_folder.path() + QStringLiteral("/config/Ombrel/com.ombrel.capture.json");
}

// Removes the file the constructor wrote, so it has to come before the program is started.
void RunningProgram::startsAsNewUser()
{
    QFile::remove(firstStartSettings());
}

// Returns once the process exists, which says nothing about its windows; `start` waits for those
// as well.
bool RunningProgram::launch()
{
    m_process.start();
    return m_process.waitForStarted(10000);
}

bool RunningProgram::start(std::chrono::milliseconds timeout)
{
    if (!launch())
        return false;
    return waitUntil(
        [this] {
            // The title has to match in full. A program that quits early never satisfies this, so
            // the call then ends in false at the timeout.
            return m_process.state() == QProcess::Running
                && windows().contains(QStringLiteral("Ombrel Capture"));
        },
        timeout);
}

// Runs a second copy with the same program and environment while the first may still be up, and
// returns its exit code. A failed start, more than 20 s and a crash all give -1. A copy still
// running at that point is killed as `again` goes out of scope.
int RunningProgram::startAgain(const QStringList& arguments)
{
    QProcess again;
    again.setProcessEnvironment(m_environment);
    again.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    again.start(m_process.program(), arguments);
    if (!again.waitForStarted(10000))
        return -1;
    if (!waitUntil([&] { return again.state() == QProcess::NotRunning; }, std::chrono::seconds(20)))
        return -1;
    return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
}

// Without a running process there is no process number to look windows up by, so the list is
// empty.
QStringList RunningProgram::windows() const
{
    return m_process.state() == QProcess::Running ? shownWindows(m_process.processId())
                                                  : QStringList();
}

QList<QRect> RunningProgram::windowFrames() const
{
    return m_process.state() == QProcess::Running ? shownWindowFrames(m_process.processId())
                                                  : QList<QRect>();
}

std::optional<SeenWindow> RunningProgram::trayIcon() const
{
    if (m_process.state() != QProcess::Running)
        return std::nullopt;
    for (const SeenWindow& window : embeddedWindows(m_process.processId())) {
        // Passes over windows too small to be a visible icon: 9 by 9 counts, 8 by 24 does not.
        if (window.viewable && window.frame.width() > 8 && window.frame.height() > 8)
            return window;
    }
    return std::nullopt;
}

// Toasts are told by their shape alone: lower than 120 and wider than 300, so 360 by 80 is read
// and 400 by 120 is not. Managed windows and pop-ups are both looked at, and the texts of all that
// fit are joined.
QString RunningProgram::toastText(int scale) const
{
    if (m_process.state() != QProcess::Running)
        return {};
    QList<QRect> frames = windowFrames();
    for (const SeenWindow& shown : popUps(m_process.processId()))
        frames << shown.frame;
    QString said;
    for (const QRect& frame : frames) {
        if (frame.height() < 120 && frame.width() > 300)
            said += textOnScreen(frame, scale);
    }
    return said;
}

std::optional<QRect> RunningProgram::windowFrame(const QString& title) const
{
    if (m_process.state() != QProcess::Running)
        return std::nullopt;
    for (const auto& window : x11testsupport_detail::managedWindows(m_process.processId())) {
        // The beginning of the title is enough, so "Settings" also finds "Settings - General". The
        // first match in the client list wins, and an empty title matches the first window.
        if (window.title.startsWith(title))
            return window.frame;
    }
    return std::nullopt;
}

const QString& RunningProgram::home() const
{
    return m_home;
}

// Read from the environment, so it follows a folder set through `setEnvironment`.
// `firstStartSettings` does not: it stays below `m_folder`.
QString RunningProgram::configFolder() const
{
    return m_environment.value(QStringLiteral("XDG_CONFIG_HOME"));
}

// Counts from the next start on, and `startAgain` uses the same path.
void RunningProgram::setProgram(const QString& path)
{
    m_process.setProgram(path);
}

// Root may read and write files whatever their permissions say, so a test with a forbidden file
// would see no refusal. For any other user nothing needs to change. False means the rights could
// not be dropped, and the program to start is left as it was.
bool RunningProgram::startsWithoutOverridingRights()
{
    if (::geteuid() != 0)
        return true;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return false;
    // The capabilities dropped from the bounding set are gone from the program it starts.
    const QString wrapper = m_folder.path() + QStringLiteral("/without-overriding-rights");
    QFile script(wrapper);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Each `exec` replaces the process instead of adding one, so the number `m_process` knows is
    // the program's own and still matches its windows. The arguments are passed on unchanged.
    script.write("#!/bin/sh\nexec " + QFile::encodeName(setpriv)
        + " --bounding-set=-dac_override,-dac_read_search '"
        + QFile::encodeName(binaryDir() + QStringLiteral("/ombrel-capture")) + "' \"$@\"\n");
    // Writes out what is buffered and releases the file, as Linux refuses to run one that is still
    // open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_process.setProgram(wrapper);
    return true;
}

// Takes effect at the next start, since a running program keeps the environment it was given.
void RunningProgram::setEnvironment(const QString& name, const QString& value)
{
    m_environment.insert(name, value);
    m_process.setProcessEnvironment(m_environment);
}

// Checks a window as a user would see it and saves a picture of it, faults or not. The result is
// empty when the painting matches the screen and all words fit; otherwise it lists what was found.
QString lookAt(QWidget* window, const QString& folder, const QString& name)
{
    using namespace std::chrono_literals;
    if (!waitUntil([&] { return window->isVisible(); }))
        return QStringLiteral("the window never showed");
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect around = frame.adjusted(-16, -16, 16, 16);
    QImage shown;
    // Waits for two grabs in a row, at least 120 ms apart, to be the same. `std::exchange` stores
    // the new picture and returns the one before; the first round compares with a null image and
    // so fails. A window that keeps moving is taken as it is after 5 s.
    waitUntil(
        [&] {
            spinEventLoop(120ms);
            const QImage now = screenArea(around);
            return std::exchange(shown, now) == now;
        },
        5s);
    QString faults;
    // A repaint may reach the screen late, so a fault counts only if it is still there at the end;
    // `faults` holds the result of the last try.
    waitUntil(
        [&] {
            faults = paintFaults(window);
            return faults.isEmpty();
        },
        4s);
    // Part of the file's name, so a run with a compositor and one without don't overwrite each
    // other's pictures.
    const QString mode = Compositor::shared().isRunning() ? QStringLiteral("composited")
                                                          : QStringLiteral("opaque");
    screenArea(around).save(outputDir(folder) + QLatin1Char('/') + name + QLatin1Char('-') + mode
        + QStringLiteral(".png"));
    const QStringList cut = cutTexts(window);
    if (!cut.isEmpty()) {
        if (!faults.isEmpty())
            faults += QLatin1Char('\n');
        faults += QStringLiteral("words that do not fit: ") + cut.join(QStringLiteral("; "));
    }
    return faults;
}

PeerWindow::~PeerWindow()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
}

// Climbs to the window directly below the root, which for a managed window is usually the window
// manager's frame. A window already there is returned as it is. A failed query, or the limit of 8
// steps, ends the climb at the window reached so far.
xcb_window_t topLevelOf(xcb_window_t window)
{
    xcb_connection_t* c = connection();
    for (int depth = 0; depth < 8; ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
        std::free(tree);
        if (parent == XCB_WINDOW_NONE || parent == root())
            break;
        window = parent;
    }
    return window;
}

// Starts the helper and waits for the one line of JSON it prints, with its frame as x, y, width
// and height and its process number. The window's `id` is then looked up by that number, and the
// call fails if it finds none.
bool PeerWindow::start(QPoint at)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(test::binaryDir() + QStringLiteral("/peer-window"),
        {QStringLiteral("--at"), QStringLiteral("%1,%2").arg(at.x()).arg(at.y())});
    if (!m_process.waitForStarted(5000)
        || !test::waitUntil([&] { return m_process.canReadLine(); }, std::chrono::seconds(15)))
        return false;
    const QJsonObject frames = QJsonDocument::fromJson(m_process.readLine()).object();
    const QJsonArray w = frames.value(QStringLiteral("window")).toArray();
    frame = QRect(w[0].toInt(), w[1].toInt(), w[2].toInt(), w[3].toInt());
    const qint64 pid = frames.value(QStringLiteral("pid")).toInteger();
    X11Desktop* desktop = X11Desktop::instance();
    if (!desktop)
        return false;
    // The loop runs on after a match, so of several windows of the process the last one is taken.
    for (const X11Desktop::Window& window : desktop->windows())
        if (window.processID == pid)
            id = window.id;
    return id != 0;
}

// Activating is a request to the window manager, which may take its time, so this waits until the
// window is reported active. It needs `id` from an earlier successful `start`.
bool PeerWindow::bringToFront()
{
    X11Desktop* desktop = X11Desktop::instance();
    desktop->activate(id);
    return test::waitUntil([&] { return desktop->activeWindow() == id; }, std::chrono::seconds(10));
}

// The list runs from the bottom to the top, so a higher index is nearer the viewer: of three
// windows, the topmost has index 2. A window that is not managed gives -1.
int stackingIndex(quint32 window)
{
    const auto stack = property(root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    const auto at = std::find(stack.begin(), stack.end(), window);
    return at == stack.end() ? -1 : int(at - stack.begin());
}

// The position matters for motion alone; a button event happens wherever the pointer is, which is
// why `click` and `drag` move it first. Nothing waits for a reply here, so without the flush the
// event could stay in the buffer.
void fake(uint8_t type, uint8_t detail, QPoint at)
{
    xcb_test_fake_input(
        connection(), type, detail, XCB_CURRENT_TIME, root(), int16_t(at.x()), int16_t(at.y()), 0);
    xcb_flush(connection());
}

void pointerTo(QPoint at)
{
    fake(XCB_MOTION_NOTIFY, 0, at);
    // Lets this program's own windows handle the move before the next event is sent.
    test::spinEventLoop(std::chrono::milliseconds(30));
}

void click(QPoint at, uint8_t button)
{
    pointerTo(at);
    fake(XCB_BUTTON_PRESS, button, at);
    // Keeps press and release apart, with the press handled first.
    test::spinEventLoop(std::chrono::milliseconds(30));
    fake(XCB_BUTTON_RELEASE, button, at);
    test::spinEventLoop(std::chrono::milliseconds(60));
}

// Drags with the left button, in steps, so the target sees movement and not a single jump. From
// (10, 10) to (110, 10) in 4 steps, x goes through 35, 60, 85 and 110. Multiplying before dividing
// makes the last step land exactly on `to`. With 0 steps the pointer never leaves `from`.
void drag(QPoint from, QPoint to, int steps)
{
    pointerTo(from);
    fake(XCB_BUTTON_PRESS, 1, from);
    for (int step = 1; step <= steps; ++step)
        pointerTo(from + (to - from) * step / steps);
    fake(XCB_BUTTON_RELEASE, 1, to);
    test::spinEventLoop(std::chrono::milliseconds(300));
}

} // namespace ombrel::test::x11
