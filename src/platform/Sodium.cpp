/*
 * Opens libsodium on first use and initialises it once, keeping the answer.
 */
#include "platform/Sodium.h"

#include <sodium.h>

namespace ombrel {

LazyLibrary& sodium()
{
    static LazyLibrary library(OMBREL_SODIUM_SONAME);
    return library;
}

bool sodiumReady()
{
    static const bool ready = [] {
        auto* init = sodium().entry<decltype(::sodium_init)>("sodium_init");
        // sodium_init gives 1 when already initialised, so only a negative value means failure.
        return init && init() >= 0;
    }();
    return ready;
}

} // namespace ombrel
