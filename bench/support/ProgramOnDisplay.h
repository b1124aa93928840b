#pragma once

// The real program on an X display, seen from outside as a user sees it: its windows drawn
// (through the Damage extension), keys pressed through XTest, and the program started in private
// folders as a returning user. Shared by the benchmarks that drive the built program.
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ombrel::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

fs::path buildFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

inline double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> reply(T* value)
{
    return Reply<T>(value, &std::free);
}

// One window's drawing since it was last mapped, on a grid of 16-pixel cells of its area on
// the screen; with a compositing manager, also the compositor's drawing of that area since the
// window's own drawing was complete, which is when the screen shows it.
struct Drawn {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool overrideRedirect = false;
    std::vector<bool> cells;
    std::vector<bool> composited;

    void reset(int left, int top, int w, int h)
    {
        x = left;
        y = top;
        width = w;
        height = h;
        cells.assign(size_t(columns() * rows()), false);
        composited.assign(cells.size(), false);
    }
    int columns() const { return (width + 15) / 16; }
    int rows() const { return (height + 15) / 16; }
    // A rectangle of the screen drawn by the window's program.
    void add(int rootX, int rootY, int w, int h) { mark(cells, rootX, rootY, w, h); }
    // A rectangle of the screen drawn by the compositing manager: counts once the window's own
    // drawing is complete.
    void addComposited(int rootX, int rootY, int w, int h)
    {
        if (covered() >= 0.95)
            mark(composited, rootX, rootY, w, h);
    }
    double covered() const { return share(cells); }
    double compositedShare() const { return share(composited); }

private:
    void mark(std::vector<bool>& grid, int rootX, int rootY, int w, int h)
    {
        const int left = std::max(0, (rootX - x) / 16);
        const int top = std::max(0, (rootY - y) / 16);
        const int right = std::min(columns(), (rootX - x + w + 15) / 16);
        const int bottom = std::min(rows(), (rootY - y + h + 15) / 16);
        for (int row = top; row < bottom; ++row)
            for (int column = left; column < right; ++column)
                grid[size_t(row * columns() + column)] = true;
    }
    static double share(const std::vector<bool>& grid)
    {
        if (grid.empty())
            return 0;
        return double(std::count(grid.begin(), grid.end(), true)) / double(grid.size());
    }
};

// The display as the user sees it: every top-level window's drawing, through Damage, and keys
// pressed through XTest.
class Display {
public:
    Display()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_screenArea = double(screen->width_in_pixels) * screen->height_in_pixels;
        const xcb_query_extension_reply_t* damage
            = xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!damage || !damage->present)
            return;
        m_damageEvent = damage->first_event;
        std::free(xcb_damage_query_version_reply(
            m_connection, xcb_damage_query_version(m_connection, 1, 1), nullptr));
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_pid = atom("_NET_WM_PID");
        m_symbols = xcb_key_symbols_alloc(m_connection);
        xcb_damage_create(m_connection, xcb_generate_id(m_connection), m_root,
            XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        // With a compositing manager, every window draws into pixels of its own, which the
        // root's damage does not see: each window's own drawing is watched apart, and the
        // root's damage is the compositor's drawing of the screen.
        m_composited = ownedSelection("_NET_WM_CM_S0");
        auto tree = reply(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
                track(children[i], false);
        }
        xcb_flush(m_connection);
        m_usable = true;
    }

    ~Display()
    {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    bool usable() const { return m_usable; }
    // Whether a compositing manager draws the screen.
    bool composited() const { return m_composited; }

    // Presses `key` (a keysym) with Ctrl and Shift held, or alone.
    void press(xcb_keysym_t key, bool withControlShift)
    {
        const xcb_keycode_t control = code(0xffe3);
        const xcb_keycode_t shift = code(0xffe1);
        const xcb_keycode_t pressed = code(key);
        if (withControlShift) {
            fake(XCB_KEY_PRESS, control);
            fake(XCB_KEY_PRESS, shift);
        }
        fake(XCB_KEY_PRESS, pressed);
        fake(XCB_KEY_RELEASE, pressed);
        if (withControlShift) {
            fake(XCB_KEY_RELEASE, shift);
            fake(XCB_KEY_RELEASE, control);
        }
        xcb_flush(m_connection);
    }

    // Forgets which windows are new: the next ones created, or mapped from hidden, count as the
    // press's.
    void markFresh()
    {
        read();
        m_fresh.clear();
        m_shownBefore.clear();
        for (const auto& [window, drawn] : m_windows) {
            if (viewable(window))
                m_shownBefore.insert(window);
        }
    }

    // Waits until the windows of `pid` that markFresh() counts are all drawn, there are at least
    // `count`, and one of them fills the screen; when that was seen.
    std::optional<Clock::time_point> waitDrawn(
        pid_t pid, size_t count, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            read();
            if (drawn(pid, count))
                return Clock::now();
            pollfd fd {xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&fd, 1, 2);
        }
        std::fprintf(stderr, "process %d did not draw its windows; the new ones:\n", int(pid));
        for (const xcb_window_t window : m_fresh) {
            const Drawn& drawn = m_windows[window];
            if (owner(window) == 0)
                continue;
            std::fprintf(stderr, "  window %x of %d unmanaged %d viewable %d %dx%d drawn %.2f\n",
                window, owner(window), drawn.overrideRedirect, viewable(window), drawn.width,
                drawn.height, drawn.covered());
        }
        return std::nullopt;
    }

    // Asks the smallest managed window of `pid` that markFresh() counts to close, as the
    // window manager's close button does (the keyboard may not have reached it yet).
    void closeSmallest(pid_t pid)
    {
        read();
        xcb_window_t smallest = XCB_WINDOW_NONE;
        double area = 0;
        for (const xcb_window_t window : m_fresh) {
            const Drawn& drawn = m_windows[window];
            const double size = double(drawn.width) * drawn.height;
            if (drawn.overrideRedirect || owner(window) != pid || !viewable(window))
                continue;
            if (smallest == XCB_WINDOW_NONE || size < area) {
                smallest = window;
                area = size;
            }
        }
        if (smallest == XCB_WINDOW_NONE)
            return;
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = smallest;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, smallest, XCB_EVENT_MASK_NO_EVENT,
            reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

    // Waits until no window of `pid` that markFresh() counts is mapped.
    bool waitGone(pid_t pid, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            read();
            // Unmanaged windows (the flash, a notice after closing) come and go on their own.
            if (std::none_of(m_fresh.begin(), m_fresh.end(), [&](xcb_window_t w) {
                    return !m_windows[w].overrideRedirect && owner(w) == pid && viewable(w);
                }))
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Waits until no window of `pid` fills the screen (an editor over the screen put aside).
    bool waitUncovered(pid_t pid, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            read();
            if (std::none_of(m_windows.begin(), m_windows.end(), [&](const auto& entry) {
                    const Drawn& drawn = entry.second;
                    return owner(entry.first) == pid && viewable(entry.first)
                        && double(drawn.width) * drawn.height >= 0.9 * m_screenArea;
                }))
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Waits until a window titled by the process `pid` is mapped.
    bool waitMapped(pid_t pid, std::chrono::milliseconds timeout)
    {
        const auto start = Clock::now();
        const auto deadline = start + timeout;
        while (Clock::now() < deadline) {
            read();
            for (const auto& [window, drawn] : m_windows) {
                if (owner(window) == pid && viewable(window) && drawn.covered() > 0.5)
                    return true;
            }
            // A window whose making was not seen (rarely, at start) is looked for on the screen
            // instead, once it has had time to be drawn.
            if (Clock::now() - start > 5s && showsOnScreen(pid))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        std::fprintf(stderr, "no window of process %d was drawn\n", int(pid));
        for (const auto& [window, drawn] : m_windows) {
            const auto [x, y] = origin(window).value_or(std::pair(-1, -1));
            std::fprintf(stderr,
                "  window %x of %d viewable %d %dx%d at %d,%d (now %d,%d) drawn %.2f\n", window,
                owner(window), viewable(window), drawn.width, drawn.height, drawn.x, drawn.y, x, y,
                drawn.covered());
        }
        return false;
    }

private:
    // Whether a window of `pid` shows: among the root's children, or inside a frame of them.
    bool showsOnScreen(pid_t pid)
    {
        auto top = reply(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
        if (!top)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(top.get());
        for (int i = 0; i < xcb_query_tree_children_length(top.get()); ++i) {
            if (!viewable(children[i]))
                continue;
            if (owner(children[i]) == pid)
                return true;
            auto inner = reply(xcb_query_tree_reply(
                m_connection, xcb_query_tree(m_connection, children[i]), nullptr));
            if (!inner)
                continue;
            const xcb_window_t* clients = xcb_query_tree_children(inner.get());
            for (int j = 0; j < xcb_query_tree_children_length(inner.get()); ++j) {
                if (owner(clients[j]) == pid && viewable(clients[j]))
                    return true;
            }
        }
        return false;
    }

    bool ownedSelection(const char* name)
    {
        auto owner = reply(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom(name)), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    xcb_atom_t atom(const char* name)
    {
        auto answer = reply(xcb_intern_atom_reply(m_connection,
            xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
        return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_keycode_t code(xcb_keysym_t symbol)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, symbol);
        const xcb_keycode_t found = codes ? codes[0] : 0;
        std::free(codes);
        return found;
    }

    void fake(uint8_t type, xcb_keycode_t key)
    {
        xcb_test_fake_input(m_connection, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    void track(xcb_window_t window, bool fresh)
    {
        if (m_windows.count(window))
            return;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
        Drawn& drawn = m_windows[window];
        auto attributes = reply(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        drawn.overrideRedirect = attributes && attributes->override_redirect;
        if (m_composited)
            xcb_damage_create(m_connection, xcb_generate_id(m_connection), window,
                XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        place(window);
        if (fresh)
            m_fresh.insert(window);
    }

    // Where a window's top left corner is on the screen now; none for a window gone.
    std::optional<std::pair<int, int>> origin(xcb_window_t window)
    {
        auto translated = reply(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
        if (!translated)
            return std::nullopt;
        return std::pair<int, int>(translated->dst_x, translated->dst_y);
    }

    // Starts a window's drawing afresh where it now is on the screen.
    void place(xcb_window_t window)
    {
        auto found = m_windows.find(window);
        if (found == m_windows.end())
            return;
        auto geometry = reply(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        const auto at = origin(window);
        if (geometry && at)
            found->second.reset(at->first, at->second, geometry->width, geometry->height);
    }

    // Damage is watched on the root window, which reports what is drawn anywhere on the
    // screen; the events come in the server's order, so a window's map comes before its drawing.
    void read()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                if (created->parent == m_root)
                    track(created->window, true);
            } else if (type == XCB_MAP_NOTIFY) {
                // The window itself, or a frame it was put in: every window inside starts
                // afresh. Another window mapped over them (the flash) leaves them as drawn:
                // what it covers is drawn again when it goes.
                auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
                for (const xcb_window_t window : m_fresh) {
                    if (window != mapped->window && isInside(window, mapped->window))
                        place(window);
                }
                place(mapped->window);
                if (m_windows.count(mapped->window) && !m_shownBefore.count(mapped->window))
                    m_fresh.insert(mapped->window);
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                // Resized or moved: drawn again where it now is. Restacked alone, it keeps what
                // was drawn.
                auto* configured = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                if (auto found = m_windows.find(configured->window); found != m_windows.end()
                    && (found->second.width != configured->width
                        || found->second.height != configured->height
                        || origin(configured->window)
                            != std::pair(found->second.x, found->second.y)))
                    place(configured->window);
            } else if (type == XCB_DESTROY_NOTIFY) {
                auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                m_windows.erase(destroyed->window);
                m_fresh.erase(destroyed->window);
                m_owners.erase(destroyed->window);
            } else if (type == m_damageEvent + XCB_DAMAGE_NOTIFY) {
                auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                const xcb_rectangle_t& area = damage->area;
                if (damage->drawable != m_root) {
                    // A window's own drawing, in its own coordinates.
                    if (auto found = m_windows.find(damage->drawable); found != m_windows.end())
                        found->second.add(found->second.x + area.x, found->second.y + area.y,
                            area.width, area.height);
                } else {
                    for (auto& [window, drawn] : m_windows) {
                        if (m_composited)
                            drawn.addComposited(area.x, area.y, area.width, area.height);
                        else
                            drawn.add(area.x, area.y, area.width, area.height);
                    }
                }
            }
            std::free(event);
        }
    }

    // Whether `window` lies inside `outer` (a client in the frame it was put in).
    bool isInside(xcb_window_t window, xcb_window_t outer)
    {
        for (int depth = 0; depth < 8 && window != XCB_WINDOW_NONE; ++depth) {
            auto tree = reply(
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
            if (!tree || tree->parent == m_root || tree->parent == XCB_WINDOW_NONE)
                return false;
            if (tree->parent == outer)
                return true;
            window = tree->parent;
        }
        return false;
    }

    pid_t owner(xcb_window_t window)
    {
        if (auto known = m_owners.find(window); known != m_owners.end() && known->second)
            return known->second;
        auto property = reply(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, m_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        pid_t found = 0;
        if (property && xcb_get_property_value_length(property.get()) >= 4)
            found = pid_t(*static_cast<const uint32_t*>(xcb_get_property_value(property.get())));
        m_owners[window] = found;
        return found;
    }

    bool viewable(xcb_window_t window)
    {
        auto attributes = reply(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    bool drawn(pid_t pid, size_t count)
    {
        size_t shown = 0;
        bool fillsScreen = false;
        for (const xcb_window_t window : m_fresh) {
            const Drawn& drawn = m_windows[window];
            if (drawn.overrideRedirect || owner(window) != pid || !viewable(window))
                continue;
            if (drawn.covered() < 0.95 || (composited() && drawn.compositedShare() < 0.95))
                return false;
            ++shown;
            fillsScreen = fillsScreen || double(drawn.width) * drawn.height >= 0.9 * m_screenArea;
        }
        if (std::getenv("OMBREL_BENCH_VERBOSE")) {
            for (const xcb_window_t window : m_fresh) {
                const Drawn& drawn = m_windows[window];
                std::fprintf(stderr, "%.0f window %x pid %d or %d viewable %d %dx%d covered %.2f\n",
                    milliseconds(Clock::now().time_since_epoch()), window, owner(window),
                    drawn.overrideRedirect, viewable(window), drawn.width, drawn.height,
                    drawn.covered());
            }
        }
        return shown >= count && fillsScreen;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_pid = XCB_ATOM_NONE;
    xcb_key_symbols_t* m_symbols = nullptr;
    bool m_composited = false;
    uint8_t m_damageEvent = 0;
    double m_screenArea = 0;
    bool m_usable = false;
    std::map<xcb_window_t, Drawn> m_windows;
    std::map<xcb_window_t, pid_t> m_owners;
    std::set<xcb_window_t> m_fresh;
    std::set<xcb_window_t> m_shownBefore;
};

// A process started in private folders (a returning user's settings), ended when this goes.
class Started {
public:
    Started(const fs::path& program, std::vector<std::string> arguments)
    {
        char pattern[] = "/tmp/ombrel-capturebench.XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_base = pattern;
        for (const char* name : {"home", "config/Ombrel", "data", "cache", "state", "runtime"})
            fs::create_directories(m_base / name);
        chmod((m_base / "runtime").c_str(), 0700);
        // Has seen this version's release notes too, so no "What's New" stands open.
        std::ofstream(m_base / "config/Ombrel/com.ombrel.capture.json")
            << R"({"welcomeShown": true, "hasSeenHelp": true, "whatsNewSeenVersion": ")"
            << OMBREL_VERSION << R"("})";
        const std::vector<std::pair<std::string, std::string>> folders = {{"HOME", "home"},
            {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
            {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}};
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text(*entry);
            const std::string name = text.substr(0, text.find('='));
            if (name != "QT_QPA_PLATFORM"
                && std::none_of(folders.begin(), folders.end(),
                    [&](const auto& folder) { return folder.first == name; }))
                environment.push_back(text);
        }
        for (const auto& [name, folder] : folders)
            environment.push_back(name + "=" + (m_base / folder).string());
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        std::vector<char*> argv {path.data()};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
    }

    ~Started()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        std::error_code ignored;
        if (!m_base.empty())
            fs::remove_all(m_base, ignored);
    }

    pid_t pid() const { return m_pid; }

private:
    fs::path m_base;
    pid_t m_pid = 0;
};

inline double loadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

} // namespace ombrel::bench
