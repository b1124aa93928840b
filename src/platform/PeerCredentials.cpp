/*
 * Asks the kernel which process, user and group hold the other end of a local socket.
 */
#include "platform/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace ombrel {

std::optional<PeerCredentials> PeerCredentials::ofSocket(int descriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    // An unconnected socket can answer successfully with process 0, so that counts as none.
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials || credentials.pid <= 0)
        return std::nullopt;
    return PeerCredentials {credentials.pid, credentials.uid, credentials.gid};
}

uint PeerCredentials::ownUserID()
{
    return uint(getuid());
}

} // namespace ombrel
