#pragma once

#include "sending/ChatSender.h"
#include "sending/HandOffFolder.h"

#include <set>
#include <utility>

namespace ombrel {

// What the chat sender keeps between calls; private to the sending subsystem.
struct ChatSenderState {
    ChatSender::World world;
    std::optional<ChatSender::App> target;
    std::optional<ChatSender::Seen> lastSeen;
    // Processes (number, start time) whose accessibility tree was already woken.
    std::set<std::pair<qint32, qint64>> woken;
    bool tracking = false;
    // The send under way (0: none), and the last number handed out.
    quint64 sending = 0;
    quint64 sends = 0;
    QString tarnelFolder;

    static ChatSenderState& get();
};

} // namespace ombrel
