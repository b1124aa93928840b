#pragma once

#include <cstddef>

namespace ombrel::modules {

// The program's heavy libraries (FFmpeg, tesseract, pocketsphinx, hunspell, exttextcat) are
// reached through modules of our own, loaded on first use, so that starting the program loads
// none of them. A module is "<name>.so" in "lib/ombrel-capture" beside the program's folder (as
// installed) or inside it (a build folder), and gives one table of functions from an entry
// named "ombrel_<name>_table".

// Opens the module and returns its table, checking that it was built with this program's shape
// of the table. Nothing, with the reason logged, when it cannot be loaded. Any thread.
const void* loadTable(const char* name, const char* entry, std::size_t size);

// The table of a module, loaded once on the first call. A table type names its module
// (`moduleName`), its entry (`entryName`), and begins with its own size.
template <typename Table> const Table* table()
{
    static const Table* const loaded
        = static_cast<const Table*>(loadTable(Table::moduleName, Table::entryName, sizeof(Table)));
    return loaded;
}

// The folder the modules are loaded from; empty when none is found.
const char* folder();

} // namespace ombrel::modules
