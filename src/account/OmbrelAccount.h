#pragma once

#include "account/OmbrelBarSSO.h"

namespace ombrel {

// The maker's account. Not available yet: always signed out.
class OmbrelAccount {
public:
    // Re-announces the stored sign-in, or its absence, to the companion.
    static void tellBar() { }
    // What single sign-on may use of the stored account.
    static OmbrelBarSSO::Hooks barHooks() { return {}; }
};

} // namespace ombrel
