#include "sending/ChatSender.h"

namespace ombrel {

void ChatSender::startTracking() { }

std::optional<ChatSender::App> ChatSender::target()
{
    return std::nullopt;
}

bool ChatSender::send(const QList<QUrl>&)
{
    return false;
}

} // namespace ombrel
