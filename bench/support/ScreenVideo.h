#pragma once

// A 60 fps video of the display, as a person would see it: FFmpeg's x11grab reads the screen as
// the X server shows it, which with a compositing manager is what the compositor drew. Each frame
// comes with the time it was read (the wall clock, in microseconds), a quarter of the screen's
// size in grey, which is enough to tell windows and pictures apart and light to carry.
#include "support/TickingStrip.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ombrel::bench {

class ScreenVideo {
public:
    static constexpr int scale = 4;

    struct Frame {
        int64_t index = 0;
        int64_t pts = 0; // microseconds of the wall clock
        std::vector<uint8_t> pixels;
    };

    // Starts recording a `width` x `height` display ($DISPLAY); false when FFmpeg can't start.
    bool start(int width, int height)
    {
        m_width = width / scale;
        m_height = height / scale;
        m_screenWidth = width;
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return false;
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string filter = "scale=" + std::to_string(m_width) + ":"
            + std::to_string(m_height) + ":flags=area,format=gray,showinfo";
        const char* display = std::getenv("DISPLAY");
        std::vector<std::string> arguments {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel",
            "info", "-copyts", "-f", "x11grab", "-framerate", "60", "-draw_mouse", "0",
            "-video_size", size, "-i", display ? display : ":0", "-vf", filter, "-fps_mode",
            "passthrough", "-f", "rawvideo", "pipe:1"};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        const bool spawned
            = posix_spawnp(&m_pid, "ffmpeg", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        if (!spawned) {
            close(out[0]);
            close(err[0]);
            m_pid = 0;
            return false;
        }
        m_frames = std::thread([this, fd = out[0]] { readFrames(fd); });
        m_times = std::thread([this, fd = err[0]] { readTimes(fd); });
        // Running once its first frame is in.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!between(0, INT64_MAX).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    ~ScreenVideo()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_frames.joinable())
            m_frames.join();
        if (m_times.joinable())
            m_times.join();
    }

    int width() const { return m_width; }
    int height() const { return m_height; }

    static int64_t now()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // The frames read between two times, with their times known, in order.
    std::vector<Frame> between(int64_t from, int64_t to) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Frame> found;
        for (const Frame& frame : m_list) {
            const auto time = m_pts.find(frame.index);
            if (time == m_pts.end() || time->second < from || time->second > to)
                continue;
            found.push_back(frame);
            found.back().pts = time->second;
        }
        return found;
    }

    // The time the screen of text's clock shows in `frame`; none where no clock shows.
    std::optional<uint16_t> clock(const Frame& frame) const
    {
        using namespace ticking;
        // Dark and light told apart by the middle of what shows, so that a white flash over
        // the screen, which lightens both alike, leaves the clock readable.
        int levels[bits];
        for (int i = 0; i < bits; ++i)
            levels[i] = at(frame, centreX(m_screenWidth, i) / scale, centreY() / scale);
        const auto [lowest, highest] = std::minmax_element(levels, levels + bits);
        if (*highest - *lowest < 30)
            return std::nullopt;
        const int middle = (*lowest + *highest) / 2;
        uint16_t value = 0;
        for (int i = 0; i < bits; ++i)
            value = uint16_t(value << 1) | (levels[i] < middle ? 1 : 0);
        return value;
    }

    // Whether the point (in the video's pixels) lies on the clock.
    bool onClock(int x, int y) const
    {
        using namespace ticking;
        return x * scale >= left(m_screenWidth) - 8 && y * scale <= top + square + 8;
    }

    int at(const Frame& frame, int x, int y) const
    {
        return frame.pixels[size_t(y) * size_t(m_width) + size_t(x)];
    }

private:
    void readFrames(int fd)
    {
        const size_t size = size_t(m_width) * size_t(m_height);
        for (int64_t index = 0;; ++index) {
            Frame frame;
            frame.index = index;
            frame.pixels.resize(size);
            size_t got = 0;
            while (got < size) {
                const ssize_t read = ::read(fd, frame.pixels.data() + got, size - got);
                if (read <= 0) {
                    close(fd);
                    return;
                }
                got += size_t(read);
            }
            std::lock_guard lock(m_mutex);
            m_list.push_back(std::move(frame));
            // Ten seconds of video are plenty for one capture.
            while (m_list.size() > 600) {
                m_pts.erase(m_list.front().index);
                m_list.pop_front();
            }
        }
    }

    // FFmpeg's showinfo tells each frame's number and time on its error output.
    void readTimes(int fd)
    {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t read = ::read(fd, buffer, sizeof buffer);
            if (read <= 0) {
                close(fd);
                return;
            }
            pending.append(buffer, size_t(read));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                const size_t n = line.find(" n:");
                const size_t pts = line.find(" pts:");
                if (n == std::string::npos || pts == std::string::npos)
                    continue;
                std::lock_guard lock(m_mutex);
                m_pts[std::atoll(line.c_str() + n + 3)] = std::atoll(line.c_str() + pts + 5);
            }
        }
    }

    pid_t m_pid = 0;
    int m_width = 0;
    int m_height = 0;
    int m_screenWidth = 0;
    mutable std::mutex m_mutex;
    std::deque<Frame> m_list;
    std::map<int64_t, int64_t> m_pts;
    std::thread m_frames;
    std::thread m_times;
};

} // namespace ombrel::bench
