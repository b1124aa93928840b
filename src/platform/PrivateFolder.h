#pragma once

#include <QString>

namespace ombrel {

// Folders and files of ours that no other user may read or replace: sockets, temporary sound.
class PrivateFolder {
public:
    // "$XDG_RUNTIME_DIR/ombrel-capture", or without a runtime directory a folder in the user's
    // own cache ("~/.cache/ombrel-capture"): a shared folder such as /tmp would let another user
    // take the name first.
    static QString root();

    // Makes `path` a folder that only this user may enter (0700); its parent must exist. A
    // folder that is not a real folder of this user's (a link, or one planted by someone else in
    // a shared place) is refused; one of ours with looser rights is tightened.
    static bool prepare(const QString& path);

    // Creates the new, empty file `path`, readable and writable by this user only (0600). Fails
    // when anything already has that name, links included, so an existing file is never reused.
    static bool createFile(const QString& path);
};

} // namespace ombrel
