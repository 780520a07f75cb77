/*
 * Opens GDAL with dlopen at the first lookup and finds function addresses in it with dlsym,
 * turning a failure of either into a std::runtime_error.
 */
#include "GdalLibrary.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace Pixmill::impl::gdal {

namespace {

void* Library() {
    // A throw leaves the static unset, so the next lookup tries to load again.
    static void* const handle = [] {
        void* opened = ::dlopen(PIXMILL_GDAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (opened == nullptr) {
            const char* reason = ::dlerror();
            throw std::runtime_error(std::string("GDAL cannot be loaded: ") + (reason != nullptr ? reason : ""));
        }
        return opened;
    }();
    return handle;
}

} // namespace

void* Symbol(const char* name) {
    void* address = ::dlsym(Library(), name);
    if (address == nullptr)
        throw std::runtime_error(std::string("GDAL has no function ") + name);
    return address;
}

} // namespace Pixmill::impl::gdal
