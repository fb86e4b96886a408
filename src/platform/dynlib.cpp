/*
 * Opens a library with dlopen, resolving its symbols at once and keeping them local.
 */
#include "platform/dynlib.hpp"

#include <dlfcn.h>

namespace velkin::platform {

DynLib::DynLib(const char* soname, bool only_if_loaded) : soname_(soname) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | (only_if_loaded ? RTLD_NOLOAD : 0));
    if (!handle_) {
        const char* why = ::dlerror();
        // Falls back to naming the soname when dlerror has no text.
        failure_ = why ? why : soname_ + " not found";
    }
}

void* DynLib::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace velkin::platform
