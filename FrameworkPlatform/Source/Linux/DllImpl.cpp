/*
 * Loads shared libraries behind the IDll interface and looks up their symbols, accepting module
 * names that end in ".dll". The constructor tries several places in turn and throws when all fail,
 * so an existing object has a handle, which its destructor closes. Symbol addresses are cached
 * under a mutex. The factory functions differ only in whether a library that is already loaded may
 * be taken.
 */
#include "DllImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Platform/Logger.h>
#include <Platform/Module.h>
#include <Platform/RichError.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <system_error>

namespace Platform::Windows::Module {

namespace impl {

namespace {

// A bare module name of the other platform ("ZR.Core.dll") names its shared library here.
std::string LibraryFileName(const std::string& name) {
    // A name with a slash is a path and stays as it is. Otherwise the ending decides, in any case:
    // "Core.DLL" becomes "libCore.so", while "libm.so.6" is kept.
    if (name.find('/') != std::string::npos || name.size() <= 4)
        return name;
    return Core::ToLower(name.substr(name.size() - 4)) == ".dll" ? ToSharedLibraryName(name) : name;
}

} // namespace

DllImpl::DllImpl(const char* name, bool takeExisting) : m_path(name) {
    const std::string library = LibraryFileName(name);
    // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the process,
    // and null leads on to the normal load.
    if (takeExisting)
        m_handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (m_handle == nullptr) {
        m_ownsHandle = true;
        m_handle = Open(library);
    }
    if (m_handle == nullptr) {
        Logger::LogRecord(Logger::LevelDebug, "Platform::Windows::Module::impl::DllImpl::DllImpl", __FILE__, 305,
                          "Failed to load dll [%s] directly. Trying with LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR", name);
        // The program's own folder, where the libraries of a deliverable sit side by side.
        const std::filesystem::path fileName = std::filesystem::path(library).filename();
        // Uses the file name alone, so a path that failed is looked for again beside the program.
        m_handle = Open(GetProgramFolder() + fileName.string());
    }
    if (m_handle == nullptr) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(std::filesystem::path(name), ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw std::filesystem::filesystem_error("exists", std::filesystem::path(name), ec);
        if (exists) {
            Logger::LogRecord(Logger::LevelDebug, "Platform::Windows::Module::impl::DllImpl::DllImpl", __FILE__, 313,
                              "Failed to load dll [%s] on 2nd attempt. Trying with LOAD_WITH_ALTERED_SEARCH_PATH",
                              name);
            // Tries the name as it was given, without the conversion to a library name. The
            // absolute path contains a slash, which makes dlopen open that file instead of
            // searching.
            m_handle = Open(std::filesystem::absolute(std::filesystem::path(name), ec).string());
        }
    }
    if (m_handle == nullptr) {
        // dlopen reports through dlerror; a missing file leaves ENOENT, anything else a bad library.
        const int code = m_lastError != 0 ? m_lastError : ELIBBAD;
        RichError::ThrowWin32(code, std::string("Failed to load library: ") + name);
    }
}

void* DllImpl::Open(const std::string& name) {
    ++m_loadAttempts;
    // Cleared first, so that m_lastError holds what this dlopen left and not an older error; the
    // constructor reports the value of the last attempt.
    errno = 0;
    dlerror();
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    m_lastError = errno;
    return handle;
}

DllImpl::~DllImpl() {
    // Right for a library that was already loaded too, since dlopen with RTLD_NOLOAD also adds a
    // reference.
    if (m_handle != nullptr)
        dlclose(m_handle);
}

void* DllImpl::GetSymbol(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> void* {
        Core::CheckNotNull(name);
        // Held over lookup and insertion, so that two threads asking for the same name do not get
        // in each other's way.
        std::lock_guard lock(m_symbolsMutex);
        const auto found = m_symbols.find(name);
        if (found != m_symbols.end())
            return found->second;
        dlerror();
        void* address = dlsym(m_handle, name);
        // A symbol whose address is null counts as missing. Failures are not cached, so the next
        // call looks again.
        if (address == nullptr)
            RichError::ThrowWin32(ENOENT, std::string());
        m_symbols.emplace(name, address);
        return address;
    });
}

// Answers false for null instead of failing, and leaves the cache unchanged; the lock covers just
// the look into the map.
bool DllImpl::HasSymbol(const char* name) {
    if (name == nullptr)
        return false;
    {
        std::lock_guard lock(m_symbolsMutex);
        if (m_symbols.count(name) != 0)
            return true;
    }
    return dlsym(m_handle, name) != nullptr;
}

} // namespace impl

namespace {

// The out pointer is checked before the name, and it is filled last, so a failed load hands out no
// object.
bool CreateDll(const char* name, bool takeExisting, Interfaces::IDll** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::CheckNotNull(name);
        Core::Ptr<Interfaces::IDll> dll = Core::MakeObject<impl::DllImpl>(name, takeExisting);
        dll.MoveTo(out);
        return true;
    });
}

} // namespace

// Takes a library that is already in the process and loads it otherwise.
bool GetOrLoadDll(const char* name, Interfaces::IDll** out, Core::IErrorCode** error) {
    return CreateDll(name, true, out, error);
}

bool LoadDll(const char* name, Interfaces::IDll** out, Core::IErrorCode** error) {
    return CreateDll(name, false, out, error);
}

std::string GetProgramFolder() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and cuts silently, so a completely filled buffer may be a cut
    // path and is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return std::string();
    path.resize(static_cast<std::size_t>(length));
    const auto slash = path.rfind('/');
    // Keeps the slash, so a file name can be appended directly: "/opt/app/tool" gives "/opt/app/".
    // An empty result means the folder is unknown.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ToSharedLibraryName(const std::string& moduleName) {
    std::string name = moduleName;
    // "Core.dll" and "Core" both give "libCore.so". The name must be longer than the ending, so
    // ".dll" alone is not cut down to nothing.
    if (name.size() > 4) {
        if (Core::ToLower(name.substr(name.size() - 4)) == ".dll")
            name.resize(name.size() - 4);
    }
    return "lib" + name + ".so";
}

} // namespace Platform::Windows::Module
