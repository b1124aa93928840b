#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <vector>

// Small xcb helpers for tests that look at real windows on the test's X server.
namespace ombrel::test::x11 {

// A shown window of the program that is a `T`, else null.
template <typename T> T* shownWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(top); window && window->isVisible())
            return window;
    return nullptr;
}

// The first shown `T` in a shown window of the program, else null.
template <typename T> T* shownInWindows()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (T* each : top->template findChildren<T*>())
            if (each->isVisible())
                return each;
    }
    return nullptr;
}

xcb_connection_t* connection();
xcb_window_t root();
xcb_atom_t atom(const char* name);
// A 32-bit property of `window`, empty when it is not set.
std::vector<quint32> property(xcb_window_t window, const char* name, xcb_atom_t type);

// Waits (10 s at most) until no window of an earlier test is left on the display: a program an
// earlier test started that was still quitting, or a second start of it, which on a busy
// machine can outlive its test and then take the clicks, keys or screen of the next one. One
// left after that has its program cut off from the display, and says so on the error output.
// The desktop's own windows (the panel with the tray, the window and compositing managers') stay.
void clearWindowsOfEarlierTests();

// The titles of the windows of process `pid` that the window manager manages and that show
// now (mapped and viewable).
QStringList shownWindows(qint64 pid);
// The same windows' frames (their client areas, in root coordinates).
QList<QRect> shownWindowFrames(qint64 pid);

// A window of the test's X server as a test sees it: its place in root coordinates and whether
// it shows.
struct SeenWindow {
    quint32 id = 0;
    QRect frame;
    bool viewable = false;
};
// The windows of process `pid` that sit directly on the root window without being managed by
// the window manager (menus, pop-ups, tool tips), shown ones only.
QList<SeenWindow> popUps(qint64 pid);
// The pop-ups of process `pid` that are not tool tips: its open menus.
QList<SeenWindow> menus(qint64 pid);
// The windows of process `pid` embedded in another program's window (a tray icon in the
// desktop's panel), shown or not.
QList<SeenWindow> embeddedWindows(qint64 pid);

// What the X server shows in `area` of the screen (global coordinates): with a compositing
// manager, the composed picture.
QImage screenArea(const QRect& area);
// Waits `settle` (windows fade and slide in), then saves what the screen shows of the top-level
// `window`, its frame included, as `<name>.png` in the test output's `folder`, for a person to
// look at.
void saveScreenOf(QWidget* window, const QString& folder, const QString& name,
    std::chrono::milliseconds settle = std::chrono::milliseconds(400));

// Reading the screen as a person does: the text recogniser over what `area` shows, enlarged
// `scale` times first, as small type reads better larger.
// The middle of the first letter of the first line in `area` that holds `words`, in screen
// coordinates; none when no line does. Each line read until then is added to `read`, a space
// after each.
std::optional<QPoint> findWords(
    const QRect& area, const QString& words, int scale = 1, QString* read = nullptr);
// Every line read in `area`, a space after each.
QString textOnScreen(const QRect& area, int scale = 1);

// Compares what the screen shows of the top-level `window` with what it paints afresh
// (QWidget::grab), over the pixels it owns (its mask, else its rectangle). Without a compositing
// manager every owned pixel must be painted opaque and shown as painted: a pixel left unpainted
// shows black or an older frame. With one, the opaque pixels must match. Gives an empty text
// when all is well, else what differs and where. The window must be shown and uncovered.
QString paintFaults(QWidget* window);

// Waits until what the screen shows of the window settles (a compositing manager fades windows
// in) and matches what it paints, saves what the screen shows around it as
// `<name>-composited.png` or `<name>-opaque.png` in the test output's `folder`, and gives what
// differs and which of its words do not fit their room (cutTexts); empty when all is well.
QString lookAt(QWidget* window, const QString& folder, const QString& name);

// A compositing manager (picom) on the test's display, started by the test and ended, by its
// process id, when this goes away. start() waits until the application sees it run.
class CompositingManager {
public:
    ~CompositingManager();
    // False when it cannot start, or when one the test did not start already runs.
    bool start();
    // Ends it and waits until the application sees it gone.
    bool stop();
    bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
};

// The bare desktop's background, set by a test as a desktop sets it, and given back to the
// server's own when this goes away.
class DesktopBackground {
public:
    DesktopBackground() = default;
    ~DesktopBackground();
    DesktopBackground(const DesktopBackground&) = delete;
    DesktopBackground& operator=(const DesktopBackground&) = delete;
    // A plain colour, published nowhere, as `xsetroot -solid` sets it.
    bool setColour(QColor colour);
    // `tile` repeated from the root's corner, published nowhere (as `xsetroot -bitmap` does).
    bool setTile(const QImage& tile);
    // A wallpaper as setters publish it: the root's background, and the same pixmap in the
    // root's _XROOTPMAP_ID and ESETROOT_PMAP_ID properties, where compositing managers look.
    bool publishWallpaper(const QImage& picture);
    // The wallpaper properties naming a pixmap that no longer exists, as a setter that ended
    // without keeping its pixmap leaves them; the root's background stays as it was.
    bool publishGoneWallpaper();

private:
    bool setPixmap(const QImage& picture);
    void publish(xcb_pixmap_t pixmap);
    xcb_pixmap_t m_pixmap = 0;
};

// The built program, started on the test's display as a new user would start it: with a home,
// configuration, data, cache and runtime folder of its own, made empty for it. Ended, by its
// process id, when this goes away.
class RunningProgram {
public:
    RunningProgram();
    ~RunningProgram();
    // Starts it and waits until its floating buttons show.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Ends it (start() may start it again with the same folders).
    void stop();
    // Presses the capture key (Shift+Ctrl+2), again while a press is lost before start-up has
    // registered it, until its picture covers the primary screen; false when it never does.
    bool captureWithTheHotKey(std::chrono::milliseconds timeout = std::chrono::seconds(40));
    // Presses Escape (the first press may only let go of a new mark) until no picture covers the
    // primary screen; false when one still does after `timeout`.
    bool closeTheEditorWithEscape(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Waits until it has ended by itself; gives its exit code, or -1 when it did not end in
    // time or ended by a signal.
    int waitForExit(std::chrono::milliseconds timeout);
    // Only starts it, for a program on another display than the test's.
    bool launch();
    // Starts it a second time with the same folders and `arguments`, and waits for that start
    // to end; gives its exit code, or -1 when it did not end normally in time.
    int startAgain(const QStringList& arguments);
    // The titles of its windows that show now, and their frames.
    QStringList windows() const;
    QList<QRect> windowFrames() const;
    // The frame of its first shown window whose title begins with `title` (the desktop may add
    // the program's name after a window's own title); none while no such window shows.
    std::optional<QRect> windowFrame(const QString& title) const;
    // Its icon in the desktop's tray: shown and of a usable size; none while it has none.
    std::optional<SeenWindow> trayIcon() const;
    // What its toasts say now: the text read (see textOnScreen) in its wide, low windows, managed
    // or not.
    QString toastText(int scale = 1) const;
    const QString& home() const;
    // Its configuration folder (XDG_CONFIG_HOME), where its settings files go.
    QString configFolder() const;
    // Before start(): starts with no settings at all, as on a new install (otherwise it starts
    // as a user who has seen the welcome and the help page).
    void startsAsNewUser();
    // Before start(): runs this program file instead of the build's (an installed copy).
    void setProgram(const QString& path);
    // Before start(): runs it, when the test runs as the administrator, without the powers to
    // read and write past files' rights, so a folder or file made unreadable or read-only
    // refuses it as it refuses a user; false when that cannot be arranged.
    bool startsWithoutOverridingRights();
    // Changes its environment before start() (for example DISPLAY, for another display).
    void setEnvironment(const QString& name, const QString& value);
    // Its process id while it runs, else 0.
    qint64 processId() const { return m_process.processId(); }

private:
    QString firstStartSettings() const;
    // Presses `key` until a picture covers the primary screen (or, when not `covered`, until
    // none does), giving each press `each` to take effect; false when `timeout` passes first.
    bool pressUntilCovered(const QString& key, bool covered, std::chrono::milliseconds each,
        std::chrono::milliseconds timeout);

    QTemporaryDir m_folder;
    QString m_home;
    QProcessEnvironment m_environment;
    QProcess m_process;
};
// Another program's window with a "Save" button and a focused text field (tests/peers/window),
// started by the test and ended, by its process id, when this goes away.
class PeerWindow {
public:
    ~PeerWindow();
    // Starts it with its window's top-left corner at `at` and finds its window.
    bool start(QPoint at);
    // Raises it and gives it the keyboard, as a click on it would.
    bool bringToFront();

    quint32 id = 0;
    QRect frame;

private:
    QProcess m_process;
};

// The root's child that holds `window`: the frame a window manager put round it, or itself.
xcb_window_t topLevelOf(xcb_window_t window);

// Where a window is in the window manager's stacking list, bottom first; -1 when absent.
int stackingIndex(quint32 window);

// Pointer input through XTest, as a person's mouse gives it: an event of `type` (motion, button
// press or release) with a button number as `detail`, at a point of the root window.
void fake(uint8_t type, uint8_t detail, QPoint at = {});
// Moves the pointer there and lets the program see it.
void pointerTo(QPoint at);
// A click there, as a person gives it: the pointer moves there, presses `button` (1 left, 3
// right) and lets go.
void click(QPoint at, uint8_t button = 1);
// A drag with the left button, as a hand gives it: pressed at `from`, moved to `to` in `steps`
// even steps and let go there; then a moment for the program to take it in.
void drag(QPoint from, QPoint to, int steps = 10);

} // namespace ombrel::test::x11
