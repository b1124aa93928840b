#pragma once

#include <QRectF>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace ombrel {

// Other programs' windows and controls, read through the desktop's accessibility interface
// (AT-SPI2 on its own D-Bus bus). Programs expose their controls only while the desktop's
// accessibility is on, and this program turns it on only through `enable`, which the permission
// path alone calls after the user agreed.
//
// Every read talks to another program and may wait: each waits at most `Limits::perCall` and
// never past `Limits::deadline`; a read that fails, times out or finds a value of the wrong type
// gives nothing. The reads block their thread, so callers run them off the main thread; any
// number of threads may read at once. The real bus is `AccessibilityBus::current()`; tests
// install a fake with `setCurrent`.
class AccessibilityBus {
public:
    using Clock = std::chrono::steady_clock;

    // How long the reads of one task may take.
    struct Limits {
        std::chrono::milliseconds perCall {250};
        Clock::time_point deadline = Clock::time_point::max();

        // What one read may wait now: `perCall`, cut to what is left before the deadline.
        std::chrono::milliseconds wait() const;
        bool expired() const { return Clock::now() >= deadline; }
    };

    // One accessible object of another program: the program's name on the bus and the object's
    // path there.
    struct Node {
        QString service;
        QString path;
        bool operator==(const Node&) const = default;
    };

    // The texts an object may carry.
    enum class Text {
        name, // what the object is called
        description,
        help, // its help text
        content, // the text it shows: a label's words, a field's typed value
        placeholder, // the hint an empty field shows
        identifier, // the program's own id for the object
        documentAddress, // the address of the document it shows (web pages)
    };

    enum class State {
        active, // a window that has the keyboard
        focused, // the control that has the keyboard
        showing,
        editable, // text that can be typed into
        multiLine, // text of several lines
    };

    virtual ~AccessibilityBus() = default;

    // Whether the desktop's accessibility is on, asked without turning anything on.
    virtual bool isEnabled() = 0;
    // Turns the desktop's accessibility on. Only the permission path calls this.
    virtual void enable() = 0;

    // The root object of the program with this process id; none when it has none on the bus.
    virtual std::optional<Node> application(qint64 processID, const Limits& limits) = 0;
    // The object's role by its name on the bus ("push button", "label", "document web", ...).
    virtual std::optional<QString> role(const Node& node, const Limits& limits) = 0;
    virtual std::optional<QString> text(const Node& node, Text which, const Limits& limits) = 0;
    // Its frame in global screen coordinates (top-left origin).
    virtual std::optional<QRectF> frame(const Node& node, const Limits& limits) = 0;
    virtual std::optional<bool> hasState(const Node& node, State state, const Limits& limits) = 0;
    // Its children in the program's order; an application's children are its windows.
    virtual std::optional<std::vector<Node>> children(const Node& node, const Limits& limits) = 0;
    // Its parent; none for an application or when it cannot be read.
    virtual std::optional<Node> parent(const Node& node, const Limits& limits) = 0;
    // Moves the program's keyboard focus to the object; true when the program took it.
    virtual bool grabFocus(const Node&, const Limits&) { return false; }

    // Starts listening to the programs' own reports of where their keyboard focus went; calling
    // it again does nothing. Programs report only while someone listens, so until this ran (or
    // where the bus cannot be reached) `reportedFocus` knows nothing.
    virtual void followFocus() { }
    // The control that last reported taking the keyboard focus in the program with this name on
    // the bus; none when none did since following began, or it reported losing it since. A
    // report may be stale (the control may be gone): callers check it before trusting it.
    virtual std::optional<Node> reportedFocus(const QString& /*service*/) { return std::nullopt; }

    // Searches made of the reads above, under the same limits.

    // The application's window that has the keyboard, else the first of its windows showing.
    std::optional<Node> activeWindow(const Node& application, const Limits& limits);
    // The control that has the keyboard in the application's active window: a breadth-first
    // search of at most `maxNodes` objects; none when nothing there has the focus.
    std::optional<Node> focusedControl(
        const Node& application, const Limits& limits, int maxNodes = 2000);

    // The bus in use: AT-SPI2 on the desktop's accessibility bus.
    static AccessibilityBus& current();
    // Tests: replaces the bus (nullptr goes back to the real one). Not owned.
    static void setCurrent(AccessibilityBus* bus);
};

} // namespace ombrel
