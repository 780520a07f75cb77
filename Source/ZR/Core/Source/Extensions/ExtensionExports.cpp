/*
 * Gives users of the library their extension contexts: new ones, empty or filled from folders, and
 * one global context shared by the process. It also creates hot reload objects for a context.
 * Folder loading goes through ZR::Extensions::AddModulesFromPath, and a new context is handed out
 * only once its loading has finished. The shared state is g_contexts, which holds a default
 * context and the current global pointer.
 */
#include "ExtensionContextImpl.h"
#include "ExtensionHotReloadImpl.h"
#include "HostReads.h"
#include "ModuleSearch.h"

#include <Core/ErrorCode.h>
#include <Data/String.h>
#include <Platform/Logger.h>
#include <ZR/Core/Exports.h>

#include <sys/stat.h>

#include <mutex>

namespace {

using ZR::Interfaces::IExtensionContext;

// The default context exists from the library's load to its unload; the global pointer
// starts at it. Reads and swaps of the global pointer are serialised, so that a reader
// never adds a reference to a context another thread has just released.
class GlobalContexts {
public:
    GlobalContexts() : m_default(Core::MakeObject<ZR::Extensions::impl::ExtensionContextImpl>()) {
        // The global pointer counts a reference of its own beside that of m_default, so the
        // Release in Set and in the destructor is balanced even while both name the same context.
        m_global = m_default.GetRaw();
        m_global->AddReference();
    }
    ~GlobalContexts() {
        if (m_global != nullptr)
            m_global->Release();
    }
    // A copy would release the raw pointer's reference twice.
    GlobalContexts(const GlobalContexts&) = delete;
    GlobalContexts& operator=(const GlobalContexts&) = delete;

    Core::Ptr<IExtensionContext> Get() {
        std::lock_guard lock(m_mutex);
        // The returned pointer takes its reference before the lock is released, so a concurrent
        // Set cannot drop the context in between.
        return Core::Ptr<IExtensionContext>(m_global);
    }

    void Set(IExtensionContext* context) {
        // Null restores the default context, so m_global is never null after construction and
        // previous can be released without a test.
        IExtensionContext* incoming = context != nullptr ? context : m_default.GetRaw();
        // Referenced before the swap: setting the context that is already global goes one up and
        // one down, and its count never reaches zero.
        incoming->AddReference();
        IExtensionContext* previous = nullptr;
        {
            std::lock_guard lock(m_mutex);
            previous = std::exchange(m_global, incoming);
        }
        // Done outside the lock, because the last release destroys the context and its hosts; code
        // run there that asks for the global context would otherwise wait on a mutex its own
        // thread holds.
        previous->Release();
    }

private:
    Core::Ptr<IExtensionContext> m_default;
    std::mutex m_mutex;
    IExtensionContext* m_global = nullptr;
};

GlobalContexts g_contexts;

Core::Ptr<IExtensionContext> NewContext() { return Core::MakeObject<ZR::Extensions::impl::ExtensionContextImpl>(); }

// True for whatever stat can reach, a plain file as well as a folder; a path that cannot be
// examined counts as missing.
bool PathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

bool ZRCore_CreateExtensionContext(IExtensionContext** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        NewContext().MoveTo(out);
        return true;
    });
}

bool ZRCore_GetGlobalExtensionContext(IExtensionContext** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        g_contexts.Get().MoveTo(out);
        return true;
    });
}

// The error parameter is left untouched; a null context is a valid argument and selects the
// default.
void ZRCore_SetGlobalExtensionContext(IExtensionContext* context, Core::IErrorCode** /*error*/) {
    g_contexts.Set(context);
}

bool ZRCore_AddModulesFromPath(IExtensionContext* context, const char* folder, const char* reserved,
                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        ZR::Extensions::AddModulesFromPath(context, folder, reserved);
        return true;
    });
}

bool ZRCore_CreateExtensionContextFromPath(const char* folder, const char* reserved, IExtensionContext** out,
                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::Ptr<IExtensionContext> context = NewContext();
        // If loading throws, the smart pointer releases the half-filled context and the caller is
        // given none.
        ZR::Extensions::AddModulesFromPath(context.GetRaw(), folder, reserved);
        context.MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateExtensionContextFromPaths(Data::Interfaces::IObjectList* folders, const char* reserved,
                                            IExtensionContext** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::Ptr<IExtensionContext> context = NewContext();
        if (folders == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IObjectList>());
        const std::size_t count = folders->GetCount();
        for (std::size_t i = 0; i < count; ++i) {
            // The cast gives null both for an empty item and for an object that is not a string;
            // either one fails the whole call.
            auto* text = dynamic_cast<Data::Interfaces::IString*>(folders->GetAt(i));
            if (text == nullptr)
                Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
            const std::string folder = Data::String::ToStdString(text);
            // A missing folder only causes a warning, and the remaining folders are still loaded.
            if (PathExists(folder)) {
                ZR::Extensions::AddModulesFromPath(context.GetRaw(), folder.c_str(), reserved);
            } else {
                Platform::Logger::LogRecord(Platform::Logger::LevelWarn, __func__, __FILE__, __LINE__, "%s",
                                            ("Path " + folder + " doesn't exists").c_str());
            }
        }
        context.MoveTo(out);
        return true;
    });
}

namespace {

// Converts the list to strings, keeping order and duplicates. Folders are not checked for
// existence here, unlike in the creation from paths above.
std::vector<std::string> FolderTexts(Data::Interfaces::IObjectList* folders) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < folders->GetCount(); ++i) {
        auto* text = dynamic_cast<Data::Interfaces::IString*>(folders->GetAt(i));
        if (text == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
        texts.push_back(Data::String::ToStdString(text));
    }
    return texts;
}

// The cache folder must not be null, since a std::string is built from it; both exports check that
// first.
void CreateHotReload(IExtensionContext* context, const std::vector<std::string>& folders, const char* cacheFolder,
                     ZR::Interfaces::IExtensionHotReload** out) {
    Core::Ptr<ZR::Interfaces::IExtensionHotReload> reload =
        Core::MakeObject<ZR::Extensions::impl::ExtensionHotReloadImpl>(context, folders, std::string(cacheFolder));
    reload.MoveTo(out);
}

} // namespace

bool ZRCore_CreateExtensionHotReload(IExtensionContext* context, const char* sourceFolder, const char* cacheFolder,
                                     void* /*reserved*/, ZR::Interfaces::IExtensionHotReload** out,
                                     Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(sourceFolder);
        Core::CheckNotNull(cacheFolder);
        // The single folder becomes a list of one, so both exports share the same construction.
        CreateHotReload(context, {std::string(sourceFolder)}, cacheFolder, out);
        return true;
    });
}

bool ZRCore_CreateExtensionHotReload1(IExtensionContext* context, Data::Interfaces::IObjectList* sourceFolders,
                                      const char* cacheFolder, void* /*reserved*/,
                                      ZR::Interfaces::IExtensionHotReload** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(sourceFolders);
        Core::CheckNotNull(cacheFolder);
        // The folder texts are read before the object is made, so a bad list item throws with
        // nothing created.
        CreateHotReload(context, FolderTexts(sourceFolders), cacheFolder, out);
        return true;
    });
}
