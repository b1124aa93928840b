#pragma once

namespace ombrel {

// The window that signs the user in to an Ombrel account. Not available yet: presenting it
// does nothing.
class SignInWindow {
public:
    static void present() { }
};

} // namespace ombrel
