#pragma once

#include <Core/ObjectImpl.h>
#include <Platform/Interfaces/IDll.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace ZR::Extensions::impl {

// An extension library opened by its absolute path with dlopen (RTLD_NOW | RTLD_LOCAL),
// without the search fallbacks of the platform's loader: the file named is the file
// loaded. The module handle is the dlopen handle; the destructor closes it.
class ExtensionModuleImpl final : public Core::impl::ObjectImpl<Platform::Interfaces::IDll> {
public:
    explicit ExtensionModuleImpl(const std::string& absolutePath);

    const char* GetPath() override { return m_path.c_str(); }
    void* GetHandle() override { return m_handle; }
    void* GetSymbol(const char* name, Core::IErrorCode** error) override;
    bool HasSymbol(const char* name) override;

private:
    ~ExtensionModuleImpl() override;

    std::string m_path;
    void* m_handle = nullptr;
    std::mutex m_symbolsMutex;
    std::unordered_map<std::string, void*> m_symbols;
};

} // namespace ZR::Extensions::impl
