#pragma once

#include "sending/ChatElement.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace ombrel {

// Puts finished pictures into another application's chat: it follows the chat application
// that was last in front, reads where that application's keyboard focus sits, pastes one
// picture at a time with posted keys and watches it land, or hands the pictures to the sibling
// chat app. Every outside operation goes through `world()`, so the decisions can be tried
// against a stand-in desktop. Everything runs on the main thread; waits are timers, never
// blocking sleeps.
class ChatSender {
public:
    using Files = QList<QUrl>;

    // A running application, as the desktop names it.
    struct App {
        qint32 processID = 0;
        // The canonical identifier (see AppIdentity); empty when the app has none.
        QString identifier;
        // The name a person knows it by; may be empty.
        QString name;
        // When the process started (clock ticks since boot), so a reused process number is
        // not taken for the same application.
        qint64 startTime = 0;
        // Shows ordinary windows; panels, daemons and helpers without windows do not.
        bool isRegular = true;
        // Its icon's name in the icon theme, from its desktop entry; may be empty.
        QString iconName;

        bool sameProcess(const App& other) const
        {
            return processID == other.processID && startTime == other.startTime;
        }
        bool operator==(const App&) const = default;
    };

    // Where another application's keyboard focus sits.
    enum class CursorSpot { chatBox, elsewhere, unknown };

    // A window of another application, for the chat window list.
    struct WindowEntry {
        quint32 windowID = 0;
        qint32 ownerPID = 0;
        // The running application that owns it, when the desktop knows one.
        std::optional<App> owner;
        QString title;
        // Screen pixels, top-left origin.
        QRect bounds;
        // An ordinary application window (not a menu, dock, panel or desktop).
        bool isNormal = true;
        // Shown on the current desktop and not minimised.
        bool isOnScreen = true;
        bool operator==(const WindowEntry&) const = default;
    };

    // What reading an application's focused element found.
    struct Focus {
        enum class Status { found, none, failed };
        Status status = Status::failed;
        ChatElementRef element;
    };

    // Stops a watch started through the world.
    using StopWatching = std::function<void()>;

    // The real desktop's operations: the defaults of `World`.
    struct Standard {
        static std::optional<App> frontmost();
        static void activate(const App& app);
        static bool isTrusted();
        static void putOnClipboard(const Files& files);
        static bool press(quint16 keyCode, quint64 flags, const App& app);
        static void toast(const QString& text, const QString& symbol);
        static void ask(const Files& files, std::function<void(const App&)> onSend);
        static void explainAccessibility(const Files& files);
        static void noteSent(int count, const App& app);
        static bool tarnelInstalled();
        static bool openLink(const QUrl& link);
        static bool isTarnel(const App& app);
        static bool isRunning(const App& app);
        static void watchFront(std::function<void(const std::optional<App>&)> onActivate);
        static Focus focusedElement(const App& app, int timeoutMs);
        static void turnOnReading(const App& app, bool enhanced);
        static void after(int ms, std::function<void()> work);
        static qint64 now();
        static std::vector<WindowEntry> windows();
        static std::optional<std::vector<ChatElementRef>> appWindows(const App& app);
        static ChatElementRef focusedWindow(const App& app);
        static bool raiseWindow(const WindowEntry& window);
        static StopWatching watchClicks(std::function<void()> onClick);
        static StopWatching watchDesktops(std::function<void()> onChange);
    };

    // Every outside operation the sender performs, replaceable as a whole or one by one
    // (`World {.pace = 0.01}` keeps every other default). The first seventeen are the sending
    // operations proper; the rest are what reading, waiting and the chat window list need of
    // the desktop. All are called on the main thread.
    struct World {
        // The application that has the keyboard now.
        std::function<std::optional<App>()> frontmost = Standard::frontmost;
        // Whether the application may receive pictures.
        std::function<bool(const App&)> isChat = isChatApp;
        // Where its keyboard focus sits now.
        std::function<CursorSpot(const App&)> cursorSpot = readCursorSpot;
        // Asks it to come to the front; it may come later or not at all.
        std::function<void(const App&)> activate = Standard::activate;
        // Whether other applications may be read and keys pressed in them.
        std::function<bool()> isTrusted = Standard::isTrusted;
        // The clipboard afterwards holds exactly these files, as a paste into a chat expects.
        std::function<void(const Files&)> putOnClipboard = Standard::putOnClipboard;
        // One key press and release with these modifiers reaches the front application; false
        // when nothing was pressed (the application had lost the keyboard, or no key could be
        // sent). Key codes and flags use `keyV`, `keyReturn` and `commandFlag`.
        std::function<bool(quint16 keyCode, quint64 flags, const App&)> press = Standard::press;
        std::function<void(const QString& text, const QString& symbol)> toast = Standard::toast;
        // Asks the user to click into a chat; calls onSend with the chosen application when
        // the user confirms, or never.
        std::function<void(const Files&, std::function<void(const App&)> onSend)> ask
            = Standard::ask;
        // Tells the user that reading and pressing keys is not allowed yet.
        std::function<void(const Files&)> explainAccessibility = Standard::explainAccessibility;
        // A number that changes when a pasted picture lands in the focused message box.
        std::function<std::optional<qint64>(const App&)> attachments = readAttachments;
        // Makes the application's accessibility tree readable; again for the same process
        // does nothing.
        std::function<void(const App&)> wake = wakeReading;
        // Records that `count` pictures went to the application.
        std::function<void(int count, const App&)> noteSent = Standard::noteSent;
        std::function<bool()> tarnelInstalled = Standard::tarnelInstalled;
        // Hands a link to the sibling app's own registered handler; true when it was taken.
        std::function<bool(const QUrl&)> openLink = Standard::openLink;
        std::function<bool(const App&)> isTarnel = Standard::isTarnel;
        // Multiplies every wait of a delivery; budgets and limits count nominal milliseconds.
        double pace = 1.0;

        // Whether the application is still running.
        std::function<bool(const App&)> isRunning = Standard::isRunning;
        // Calls back on the main thread whenever an application comes to the front.
        std::function<void(std::function<void(const std::optional<App>&)>)> watchFront
            = Standard::watchFront;
        // The application's focused element, read with this time-out for it and for every
        // later read of the element.
        std::function<Focus(const App&, int timeoutMs)> focusedElement = Standard::focusedElement;
        // Turns the application's accessibility tree on; `enhanced` for browsers that need it.
        std::function<void(const App&, bool enhanced)> turnOnReading = Standard::turnOnReading;
        // Runs `work` on the main thread after `ms` milliseconds.
        std::function<void(int ms, std::function<void()> work)> after = Standard::after;
        // A monotonic clock in milliseconds.
        std::function<qint64()> now = Standard::now;
        // Other applications' windows, front to back, desktop elements left out.
        std::function<std::vector<WindowEntry>()> windows = Standard::windows;
        // The application's windows as accessibility elements; nothing when unreadable.
        std::function<std::optional<std::vector<ChatElementRef>>(const App&)> appWindows
            = Standard::appWindows;
        // Its focused window, else its main window; null when neither can be read.
        std::function<ChatElementRef(const App&)> focusedWindow = Standard::focusedWindow;
        // Raises that very window through the window manager; true when it was raised.
        std::function<bool(const WindowEntry&)> raiseWindow = Standard::raiseWindow;
        // Calls back on every mouse press anywhere on the screen until stopped.
        std::function<StopWatching(std::function<void()>)> watchClicks = Standard::watchClicks;
        // Calls back whenever the current desktop (workspace) changes until stopped.
        std::function<StopWatching(std::function<void()>)> watchDesktops = Standard::watchDesktops;
    };

    static constexpr const char* didChangeTarget = "ChatSenderDidChangeTarget";
    static constexpr const char* pasteWithoutEnterKey = "pasteWithoutEnter";
    static constexpr const char* tarnelID = "com.ombrel.tarnel";
    // The keys a delivery presses: V with the paste modifier, then Return.
    static constexpr quint16 keyV = 9;
    static constexpr quint16 keyReturn = 36;
    static constexpr quint64 commandFlag = 0x100000;

    // The outside world; replaced as a whole by tests and by the desktop layer.
    static World& world();
    static void setWorld(World world);

    // The chat application pictures go to: the last chat application that came to the front,
    // or the one the user picked. May have quit since; see `isRunning`.
    static std::optional<App> target();
    // Posts `didChangeTarget` when the target changes process.
    static void setTarget(const std::optional<App>& app);

    struct Seen {
        App app;
        CursorSpot spot = CursorSpot::unknown;
        bool operator==(const Seen&) const = default;
    };
    // The last focus reading taken while the read application was in front.
    static std::optional<Seen> lastSeen();

    static std::optional<App> frontmost();
    static bool isFront(const App& app);
    static bool isRunning(const App& app);

    // Whether a delivery presses Return after pasting; stored inverted under
    // "pasteWithoutEnter", so an absent key means on.
    static bool pressesEnter();
    static void setPressesEnter(bool on);

    // Once at launch: remembers the chat application in front and every one that comes to
    // the front later.
    static void startTracking();
    // Makes a chat application the target; anything else leaves the target as it was.
    static void remember(const std::optional<App>& app);
    static void forget();

    static bool canBeChat(const App& app);
    static bool canBeChat(const std::optional<QString>& identifier);
    // The default chat test: a regular application of another process with an identity that
    // is not the file manager or a system pop-up.
    static bool isChatApp(const App& app);

    // The target's name when its keyboard focus is known to be in a chat box.
    static std::optional<QString> chatWithCursor();
    // Whether pictures can go to the target without asking where.
    static bool canSendStraightAway();
    // The front application when it is a chat whose focus is in a chat box.
    static std::optional<App> chatBoxInFront();
    static bool isTarnel(const App& app);

    // Reading the chat through accessibility.
    static CursorSpot classify(const std::optional<QString>& role,
        const std::optional<QString>& subrole, const QString& words, bool isEditable);
    // The rule for the element to focus in a picked chat window: a chat box, or an editable
    // multi-line text even where its words mention searching; never a password field or a
    // terminal.
    static bool isMessageBox(const std::optional<QString>& role,
        const std::optional<QString>& subrole, const QString& words, bool isEditable);
    // The telling words of an element: its description, title, placeholder, help and
    // identifier, joined with spaces (empty ones kept or skipped as asked).
    static QString words(ChatElement& element, bool keepEmpty);
    static CursorSpot readCursorSpot(const App& app);
    static std::optional<qint64> readAttachments(const App& app);
    static void wakeReading(const App& app);
    // Wakes, reads through the world and remembers the reading when the app is in front.
    static CursorSpot cursorSpot(const App& app);
    // A fresh reading when the app is in front, else its remembered one.
    static std::optional<CursorSpot> knownSpot(const App& app);

    // Starts a send to the target. False for an empty list, a missing permission or while
    // another send is under way; true means under way, and the outcome comes as a toast.
    static bool send(const Files& files);
    // Whether a send is bringing a chat forward or pasting into it. One send goes at a time: a
    // second would interleave its clipboard writes and keys with the first's.
    static bool isSending();
    // While a send is under way: tells the user that these pictures were not sent, and answers
    // true. Otherwise answers false and does nothing.
    static bool refuseWhileSending(const Files& files);
    // Delivers into `app`; with `tarnel`, tries the sibling chat app's hand-off first.
    static void deliver(const Files& files, const App& app, bool tarnel);
    // A send held back until the accessibility permission arrived: it asks again where the
    // pictures go instead of pasting into whatever is in front by then.
    static bool sendAfterPermission(const Files& files);
    // Delivers into a window the user picked from the list. When the window could not be
    // raised or its message box not focused (`reached` false), nothing is pasted blindly:
    // the user is asked to click into the chat instead.
    static void deliverToPicked(const Files& files, const App& app, bool reached);

    // Copies the pictures into a private folder and hands one link per copy to the sibling
    // chat app; false when nothing was handed over.
    static bool handToTarnel(const Files& files, const App& app);
    // The hand-off folder; settable for tests.
    static QString tarnelFolder();
    static void setTarnelFolder(const QString& path);

    // Tests: forgets the target, readings, tracking and the world.
    static void resetForTesting();
};

} // namespace ombrel
