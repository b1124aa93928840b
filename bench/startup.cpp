// Start-up time: from the process start to its first window mapped on the display, for the real
// program (its floating buttons) against a minimal Qt Widgets program showing one window,
// alternating in the same run so both see the same machine; and, for the same starts, to the
// moment that window's first drawing showed on the screen (the screen where it stands has
// reached what it shows once settled). Every start gets a fresh, empty home and XDG folders, as
// a new user's first start would.
//
// Runs on $DISPLAY, or on a private virtual display (scripts/virtual-display) that it starts
// when none is set. Run it inside `dbus-run-session --`, as the desktop has a session bus.
// Reports the medians in milliseconds, their ratios (program over minimal) and the load average
// seen.
#include "support/AgainstMinimal.h"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path buildFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// A private display of scripts/virtual-display, ended when this goes away.
class VirtualDisplay {
public:
    bool start()
    {
        const std::string script = OMBREL_SOURCE_DIR "/scripts/virtual-display";
        FILE* output = popen(script.c_str(), "r");
        if (!output)
            return false;
        char line[512];
        while (fgets(line, sizeof line, output)) {
            std::string text(line);
            text.erase(text.find_last_not_of("\n\r") + 1);
            if (text.rfind("DISPLAY=", 0) == 0)
                m_display = text.substr(8);
            else if (text.rfind("OMBREL_VD_PIDS=", 0) == 0)
                m_pids = text.substr(15);
        }
        if (pclose(output) != 0 || m_display.empty())
            return false;
        m_pids.erase(std::remove(m_pids.begin(), m_pids.end(), '"'), m_pids.end());
        setenv("DISPLAY", m_display.c_str(), 1);
        return true;
    }

    ~VirtualDisplay()
    {
        if (m_pids.empty())
            return;
        const std::string stop
            = std::string(OMBREL_SOURCE_DIR "/scripts/virtual-display stop \"") + m_pids + "\"";
        if (std::system(stop.c_str()) != 0)
            std::fprintf(stderr, "the virtual display did not stop cleanly\n");
    }

private:
    std::string m_display;
    std::string m_pids;
};

// Watches the display for a window of one process, with one title, becoming viewable.
class MapWatch {
public:
    MapWatch()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Frames and override-redirect windows map as children of the root; the window
        // manager announces the windows it manages in a root property.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_clientList = atom("_NET_CLIENT_LIST");
        m_pid = atom("_NET_WM_PID");
        m_name = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        xcb_flush(m_connection);
    }

    ~MapWatch() { xcb_disconnect(m_connection); }

    bool usable() const { return !xcb_connection_has_error(m_connection); }

    struct Seen {
        Clock::time_point when;
        xcb_window_t window;
    };

    // Waits until process `pid` shows a window titled `title`; the moment it was seen.
    std::optional<Seen> waitFor(
        pid_t pid, const std::string& title, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (const std::optional<xcb_window_t> window = shows(pid, title))
                return Seen {Clock::now(), *window};
            // Look again on any change the display reports, and every few milliseconds.
            pollfd fd {xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&fd, 1, 4);
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
                std::free(event);
        }
        return std::nullopt;
    }

    // When the screen where `window` stands first showed what it shows once `settle` has passed:
    // the moment its first drawing was there to see, whatever the window manager or a
    // compositor did before. Looks every few milliseconds until then.
    std::optional<Clock::time_point> drawnAt(xcb_window_t window, std::chrono::milliseconds settle)
    {
        xcb_get_geometry_reply_t* geometry
            = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
        std::optional<Clock::time_point> drawn;
        if (geometry && place && geometry->width > 0 && geometry->height > 0) {
            const int16_t x = place->dst_x;
            const int16_t y = place->dst_y;
            const uint16_t width = geometry->width;
            const uint16_t height = geometry->height;
            std::vector<std::pair<Clock::time_point, std::vector<uint8_t>>> looks;
            const auto until = Clock::now() + settle;
            while (Clock::now() < until) {
                const auto now = Clock::now();
                xcb_get_image_reply_t* image = xcb_get_image_reply(m_connection,
                    xcb_get_image(
                        m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, x, y, width, height, ~0u),
                    nullptr);
                if (image) {
                    const uint8_t* data = xcb_get_image_data(image);
                    looks.emplace_back(
                        now, std::vector<uint8_t>(data, data + xcb_get_image_data_length(image)));
                }
                std::free(image);
                pollfd fd {xcb_get_file_descriptor(m_connection), POLLIN, 0};
                poll(&fd, 1, 2);
                while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
                    std::free(event);
            }
            if (!looks.empty()) {
                const std::vector<uint8_t>& last = looks.back().second;
                for (const auto& [when, pixels] : looks) {
                    if (alike(pixels, last)) {
                        drawn = when;
                        break;
                    }
                }
            }
        }
        std::free(geometry);
        std::free(place);
        return drawn;
    }

private:
    // Two pictures of 32-bit pixels that differ in at most one pixel in a hundred.
    static bool alike(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        if (a.size() != b.size())
            return false;
        size_t differing = 0;
        for (size_t i = 0; i + 3 < a.size(); i += 4) {
            for (size_t channel = 0; channel < 3; ++channel) {
                if (std::abs(int(a[i + channel]) - int(b[i + channel])) > 8) {
                    ++differing;
                    break;
                }
            }
        }
        return differing * 100 <= a.size() / 4;
    }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    std::vector<uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        std::vector<uint32_t> values;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, property, type, 0, 4096), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    std::optional<xcb_window_t> shows(pid_t pid, const std::string& title)
    {
        for (const uint32_t window : cardinals(m_root, m_clientList, XCB_ATOM_WINDOW)) {
            const auto owner = cardinals(window, m_pid, XCB_ATOM_CARDINAL);
            if (owner.empty() || owner[0] != uint32_t(pid))
                continue;
            xcb_get_property_reply_t* name = xcb_get_property_reply(m_connection,
                xcb_get_property(m_connection, 0, window, m_name, m_utf8, 0, 256), nullptr);
            const bool titled = name
                && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                       size_t(xcb_get_property_value_length(name)))
                    == title;
            std::free(name);
            if (!titled)
                continue;
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable)
                return window;
        }
        return std::nullopt;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
    xcb_atom_t m_pid = XCB_ATOM_NONE;
    xcb_atom_t m_name = XCB_ATOM_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
};

// A home, configuration, data, cache, state and runtime folder made empty for one start.
class FreshHome {
public:
    FreshHome()
    {
        char pattern[] = "/tmp/ombrel-startup.XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_base = pattern;
        for (const char* name : {"home", "config", "data", "cache", "state", "runtime"})
            fs::create_directories(m_base / name);
        chmod((m_base / "runtime").c_str(), 0700);
    }

    ~FreshHome()
    {
        std::error_code ignored;
        if (!m_base.empty())
            fs::remove_all(m_base, ignored);
    }

    // This process's environment with the folders replaced.
    std::vector<std::string> environment() const
    {
        const std::vector<std::pair<std::string, std::string>> folders = {{"HOME", "home"},
            {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
            {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}};
        std::vector<std::string> result;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text(*entry);
            const std::string name = text.substr(0, text.find('='));
            const bool replaced = name == "QT_QPA_PLATFORM"
                || std::any_of(folders.begin(), folders.end(),
                    [&](const auto& folder) { return folder.first == name; });
            if (!replaced)
                result.push_back(text);
        }
        for (const auto& [name, folder] : folders)
            result.push_back(name + "=" + (m_base / folder).string());
        return result;
    }

private:
    fs::path m_base;
};

// How long a start took until its first window was on the display, and until that window's
// first drawing showed there.
struct StartTimes {
    double mappedMs = 0;
    double drawnMs = 0;
};

// Starts `program`, waits for its window titled `title` and its drawing, ends it.
std::optional<StartTimes> timeStart(
    MapWatch& watch, const fs::path& program, const std::string& title)
{
    const FreshHome home;
    std::vector<std::string> environment = home.environment();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};

    const auto started = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return std::nullopt;
    const auto shown = watch.waitFor(pid, title, std::chrono::seconds(20));
    const auto drawn
        = shown ? watch.drawnAt(shown->window, std::chrono::milliseconds(700)) : std::nullopt;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!shown || !drawn)
        return std::nullopt;
    const auto ms = [&](Clock::time_point at) {
        return std::chrono::duration<double, std::milli>(at - started).count();
    };
    return StartTimes {ms(shown->when), ms(std::max(*drawn, shown->when))};
}

void BM_StartUpToFirstWindow(benchmark::State& state)
{
    MapWatch watch;
    if (!watch.usable()) {
        state.SkipWithError("no X display");
        return;
    }
    const fs::path program = buildFolder() / "ombrel-capture";
    const fs::path minimal = buildFolder() / "startup_minimal_window";
    // One untimed start of each first, so both are measured with a warm cache.
    if (!timeStart(watch, minimal, "Minimal") || !timeStart(watch, program, "Ombrel Capture")) {
        state.SkipWithError("a program did not show its window");
        return;
    }
    double load = 0;
    std::vector<double> minimalDrawn;
    std::vector<double> programDrawn;
    const auto mapped = [](const std::optional<StartTimes>& times) {
        return times ? std::optional(times->mappedMs) : std::nullopt;
    };
    const bool timed = ombrel::bench::timeAgainstMinimal(
        state,
        [&] {
            double now = 0;
            std::ifstream("/proc/loadavg") >> now;
            load = std::max(load, now);
            const auto minimalTimes = timeStart(watch, minimal, "Minimal");
            const auto programTimes = timeStart(watch, program, "Ombrel Capture");
            if (minimalTimes && programTimes) {
                minimalDrawn.push_back(minimalTimes->drawnMs);
                programDrawn.push_back(programTimes->drawnMs);
            }
            return std::pair(mapped(minimalTimes), mapped(programTimes));
        },
        "a program did not show its window");
    if (timed) {
        state.counters["load"] = load;
        // The same starts, until the first window's drawing showed on the screen.
        state.counters["minimal_drawn_ms"] = ombrel::bench::median(minimalDrawn);
        state.counters["program_drawn_ms"] = ombrel::bench::median(programDrawn);
        state.counters["drawn_ratio"]
            = ombrel::bench::median(programDrawn) / ombrel::bench::median(minimalDrawn);
    }
}
BENCHMARK(BM_StartUpToFirstWindow)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::optional<VirtualDisplay> display;
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        display.emplace();
        if (!display->start()) {
            std::fprintf(stderr, "no DISPLAY, and no virtual display could be started\n");
            return 1;
        }
    }
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        std::fprintf(stderr,
            "no session bus: run this inside dbus-run-session, as a desktop has "
            "one\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
