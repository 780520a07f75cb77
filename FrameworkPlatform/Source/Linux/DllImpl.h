#pragma once

#include <Core/ObjectImpl.h>
#include <Platform/Interfaces/IDll.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace Platform::Windows::Module::impl {

// One shared library opened with dlopen. Every handle from dlopen holds one count of
// the loader, so the destructor always closes it; a library found already loaded
// stays loaded through the count of whoever loaded it first.
class DllImpl final : public Core::impl::ObjectImpl<Interfaces::IDll> {
public:
    DllImpl(const char* name, bool takeExisting);

    const char* GetPath() override { return m_path.c_str(); }
    void* GetHandle() override { return m_handle; }
    void* GetSymbol(const char* name, Core::IErrorCode** error) override;
    bool HasSymbol(const char* name) override;

    bool OwnsHandle() const noexcept { return m_ownsHandle; }
    // Number of dlopen calls the construction made (for diagnostics and tests).
    int GetLoadAttempts() const noexcept { return m_loadAttempts; }

private:
    ~DllImpl() override;
    void* Open(const std::string& name);

    void* m_handle = nullptr;
    std::string m_path;
    bool m_ownsHandle = false;
    int m_loadAttempts = 0;
    int m_lastError = 0;
    std::mutex m_symbolsMutex;
    std::unordered_map<std::string, void*> m_symbols;
};

} // namespace Platform::Windows::Module::impl
