#pragma once

#include "platform/LazyLibrary.h"

namespace ombrel {

// libsodium, opened on first use (the upload server, the family-app check and update
// signatures need it; start-up does not). Ask `sodium()` for entry points typed by
// <sodium.h>'s own declarations, after `sodiumReady()`.
LazyLibrary& sodium();
// Whether the library is open and initialised; initialises it once. Any thread.
bool sodiumReady();

} // namespace ombrel
