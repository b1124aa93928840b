#include "platform/Modules.h"

#include <QtGlobal>

#include <filesystem>
#include <string>
#include <system_error>

#include <dlfcn.h>

namespace ombrel::modules {

namespace modules_detail {

std::string findFolder()
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const fs::path beside = program.parent_path();
    for (const fs::path& candidate :
        {beside / ".." / "lib" / "ombrel-capture", beside / "lib" / "ombrel-capture"}) {
        if (fs::is_directory(candidate, error))
            return fs::weakly_canonical(candidate, error).string();
    }
    return {};
}

} // namespace modules_detail

const char* folder()
{
    static const std::string found = modules_detail::findFolder();
    return found.c_str();
}

const void* loadTable(const char* name, const char* entry, std::size_t size)
{
    const std::string where = folder();
    if (where.empty()) {
        qWarning("The program's modules folder (lib/ombrel-capture) was not found: %s is not "
                 "available.",
            name);
        return nullptr;
    }
    const std::string path = where + "/" + name + ".so";
    // Local: each module's libraries stay its own, so the symbols one of them replaces for its
    // libraries (tesseract's OpenMP entries) reach no other.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        qWarning("The module %s could not be loaded: %s", name, dlerror());
        return nullptr;
    }
    using Entry = const void* (*)();
    const auto function = reinterpret_cast<Entry>(dlsym(module, entry));
    const void* table = function ? function() : nullptr;
    // Every table begins with its size: a module of another build of the program is refused.
    if (!table || *static_cast<const std::size_t*>(table) != size) {
        qWarning("The module %s does not belong to this build of the program.", name);
        return nullptr;
    }
    return table;
}

} // namespace ombrel::modules
