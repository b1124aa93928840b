#pragma once

#include "sending/ChatSender.h"

#include <coroutine>

namespace ombrel {

// `co_await WorldSleep {ms}` gives the main thread back for `ms` milliseconds of the chat
// sender's world clock, so tests play the wait on their virtual clock.
struct WorldSleep {
    int ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        ChatSender::world().after(ms, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept { }
};

} // namespace ombrel
