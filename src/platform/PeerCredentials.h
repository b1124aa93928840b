#pragma once

#include <QtGlobal>

#include <optional>

namespace ombrel {

// Who is at the other end of a local (Unix-domain) socket, as the kernel recorded it when the
// connection was made: the process, its user and its group. The process may have ended, and its
// number may name another process by now; pair it with the process's start time to be sure.
struct PeerCredentials {
    qint64 processID = 0;
    uint userID = 0;
    uint groupID = 0;
    bool operator==(const PeerCredentials&) const = default;

    // The credentials of the connected socket `descriptor`; nothing when it has none.
    static std::optional<PeerCredentials> ofSocket(int descriptor);
    // This process's own user.
    static uint ownUserID();
};

} // namespace ombrel
