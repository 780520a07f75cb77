#include "ExtensionModuleImpl.h"

#include <Core/ErrorCode.h>

#include <dlfcn.h>

#include <stdexcept>

namespace ZR::Extensions::impl {

ExtensionModuleImpl::ExtensionModuleImpl(const std::string& absolutePath) : m_path(absolutePath) {
    if (m_path.empty() || m_path.front() != '/')
        throw std::runtime_error("Extension library path must be absolute! Path: " + m_path);
    dlerror();
    m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error("Failed to load library: " + m_path + ": " +
                                 (reason != nullptr ? reason : "unknown error"));
    }
}

ExtensionModuleImpl::~ExtensionModuleImpl() {
    if (m_handle != nullptr)
        dlclose(m_handle);
}

void* ExtensionModuleImpl::GetSymbol(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> void* {
        Core::CheckNotNull(name);
        std::lock_guard lock(m_symbolsMutex);
        const auto found = m_symbols.find(name);
        if (found != m_symbols.end())
            return found->second;
        dlerror();
        void* address = dlsym(m_handle, name);
        if (address == nullptr) {
            const char* reason = dlerror();
            throw std::runtime_error(reason != nullptr ? reason : std::string("Symbol not found: ") + name);
        }
        m_symbols.emplace(name, address);
        return address;
    });
}

bool ExtensionModuleImpl::HasSymbol(const char* name) {
    if (name == nullptr)
        return false;
    {
        std::lock_guard lock(m_symbolsMutex);
        if (m_symbols.count(name) != 0)
            return true;
    }
    return dlsym(m_handle, name) != nullptr;
}

} // namespace ZR::Extensions::impl
