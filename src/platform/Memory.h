#pragma once

namespace ombrel::Memory {

// Holds the C library's allocator to two arenas. With one arena per thread (up to eight per
// core), the full-size pictures that workers read, encode and free leave freed memory spread
// over dozens of arenas that the process keeps: an editor opened and closed again and again then
// grows. Call it first thing, before any thread starts.
void limitArenas();

// Gives the memory freed so far to the system now: before work that needs much of it, once work
// that used much has ended.
void giveBackFreed();

// Gives the memory freed since to the system, a second from now (after the deletions left for
// later and a turn of the event loop): after an editor has closed and its pages are written.
void giveBackFreedSoon();

} // namespace ombrel::Memory
