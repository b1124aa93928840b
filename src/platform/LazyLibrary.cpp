#include "platform/LazyLibrary.h"

#include <QtGlobal>

#include <dlfcn.h>

namespace ombrel {

void* LazyLibrary::symbol(const char* name)
{
    std::call_once(m_opened, [this] {
        // Global, as a linked library would be: other libraries (xcb's extensions) find each
        // other's symbols through it.
        m_handle = dlopen(m_soname, RTLD_NOW | RTLD_GLOBAL);
        if (!m_handle)
            qWarning("The library %s could not be loaded: %s", m_soname, dlerror());
    });
    if (!m_handle)
        return nullptr;
    void* found = dlsym(m_handle, name);
    if (!found)
        qWarning("The library %s has no %s: %s", m_soname, name, dlerror());
    return found;
}

} // namespace ombrel
