#pragma once

namespace ombrel::Memory {

// Sets the C library's allocator up for a program that holds a few large pictures at a time:
// two arenas instead of one per thread (up to eight per core), and a fixed size above which a
// block gets memory of its own from the system. With one arena per thread, the full-size
// pictures that workers read, encode and free leave freed memory spread over dozens of arenas
// that the process keeps; with the allocator's own moving threshold, a picture freed once raises
// it so that every later picture is cut from an arena and, freed, stays there between smaller
// blocks. Call it first thing, before any thread starts.
void limitArenas();

// Gives the memory freed since to the system, a second from now (after the deletions left for
// later and a turn of the event loop): after an editor has closed and its pages are written, or
// a page's reading has ended. Calls close together give it back once, a second after the last.
// Any thread may call it.
void giveBackFreedSoon();

} // namespace ombrel::Memory
