#pragma once

#include <mutex>

namespace ombrel {

// A system library that only some commands need, opened on the first call that needs it
// instead of when the program starts: every library the program links is mapped and relocated
// before its first window can show. Declare one per library at namespace scope (a constant
// initialiser, nothing runs at start-up) and ask it for each entry point by name, typed by the
// library's own declaration:
//
//     LazyLibrary sodium("libsodium.so.23");
//     if (auto* init = sodium.entry<decltype(::sodium_init)>("sodium_init")) init();
class LazyLibrary {
public:
    explicit constexpr LazyLibrary(const char* soname)
        : m_soname(soname)
    {
    }
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The library's symbol `name` (a function or a variable), opening the library on first use;
    // null, with the reason logged once, when the library or the symbol is missing. Any thread.
    void* symbol(const char* name);

    template <typename Declared> Declared* entry(const char* name)
    {
        return reinterpret_cast<Declared*>(symbol(name));
    }

    // Whether the library has been opened (tests: what start-up leaves unopened).
    bool isOpen() const { return m_handle != nullptr; }
    const char* soname() const { return m_soname; }

private:
    const char* m_soname;
    std::once_flag m_opened;
    void* m_handle = nullptr;
};

} // namespace ombrel
