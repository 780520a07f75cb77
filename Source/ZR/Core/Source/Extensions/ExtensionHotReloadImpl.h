#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IFileEvents.h>
#include <Platform/Interfaces/ITimer.h>
#include <ZR/Interfaces/IExtensionHotReload.h>
#include <chrono>

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZR::Extensions::impl {

// Reload of extension libraries through a cache folder (see IExtensionHotReload). A
// pass copies the new libraries into a folder of their own beside the old copy (through
// temporary files and renames), checks their digest, loads them and adds them to the
// context; only then does the old version leave the context, go through the unload
// handlers and get unloaded, and the new copy take the cache folder's name. A new build
// that cannot be copied, loaded or added leaves the old version as it was.
class ExtensionHotReloadImpl final : public Core::impl::ObjectImpl<Interfaces::IExtensionHotReload> {
public:
    ExtensionHotReloadImpl(Interfaces::IExtensionContext* context, const std::vector<std::string>& sourceFolders,
                           const std::string& cacheFolder);

    bool GetExtensionContext(Interfaces::IExtensionContext** out, Core::IErrorCode** error) override;
    bool EnableHotReload(Core::IErrorCode** error) override;
    bool DisableHotReload(Core::IErrorCode** error) override;
    bool IsHotReloadEnabled() override { return m_enabled; }
    bool RequestHotReload(const char* extensionName, Core::IErrorCode** error) override;
    bool PerformHotReload(Core::IErrorCode** error) override;
    std::int32_t RegisterLoadHandler(Core::IObject* context, Interfaces::ExtensionReloadHandler handler,
                                     Core::IErrorCode** error) override;
    std::int32_t RegisterUnloadHandler(Core::IObject* context, Interfaces::ExtensionReloadHandler handler,
                                       Core::IErrorCode** error) override;
    bool UnregisterLoadHandler(std::int32_t id, Core::IErrorCode** error) override;
    bool UnregisterUnloadHandler(std::int32_t id, Core::IErrorCode** error) override;

    // Seconds of quiet after the last request before the timer starts a pass.
    static constexpr double QuietSeconds = 2.0;
    static constexpr std::uint32_t CheckPeriodMs = 1000;

private:
    struct SourceFolder {
        std::string text;
    };
    struct Handler {
        Core::Ptr<Core::IObject> context;
        Interfaces::ExtensionReloadHandler function;
    };
    struct WatchTarget {
        ExtensionHotReloadImpl* owner;
        std::weak_ptr<SourceFolder> folder;
    };
    using Module = Core::Ptr<Platform::Interfaces::IDll>;

    ~ExtensionHotReloadImpl() override;

    void Disable() noexcept;
    void Request(std::string name);
    void OnFileEvent(const std::shared_ptr<SourceFolder>& folder, int event, const std::string& path);
    void DebounceCheck();
    void RunPass();
    // False when the name was handled (or skipped); modules reloaded are appended.
    void ReloadOne(const std::string& name, std::vector<Module>& reloaded);
    std::shared_ptr<SourceFolder> Bind(const std::string& name, const std::shared_ptr<SourceFolder>& folder,
                                       bool* isNew);
    std::shared_ptr<SourceFolder> SearchForModule(const std::string& name);
    // Copies the extension's libraries into the cache folder's sub-folder cacheName;
    // returns the digest of the main library's copy.
    std::string CopyIntoCache(const std::filesystem::path& extensionFolder, const std::string& name,
                              const std::string& cacheName);
    Module LoadCopy(const std::string& library, const std::string& expectedDigest);
    // Out of the context (unless told otherwise) and through the unload handlers; a
    // failing handler puts it back and throws.
    void UnloadModule(const std::string& name, const Module& module, bool removeFromContext = true);
    // Drops the reference and reports a library that stays mapped.
    void ReleaseUnloaded(const std::string& name, Module& module);
    // Renames the cache copy aside and deletes it; false when there was none or it stays.
    bool MoveAsideAndDelete(const std::string& name, const std::string& cache);
    void CallHandlers(const std::map<std::int32_t, Handler>& handlers, Platform::Interfaces::IDll* module,
                      bool stopOnError);
    bool RemoveTree(const std::string& path);
    bool RenamePath(const std::string& from, const std::string& to, bool logFailures);
    std::int32_t Register(std::map<std::int32_t, Handler>& handlers, Core::IObject* context,
                          Interfaces::ExtensionReloadHandler handler);

    std::vector<Core::Ptr<Platform::Interfaces::IFileEvents>> m_watchers;
    std::vector<std::unique_ptr<WatchTarget>> m_watchTargets;
    Core::Ptr<Platform::Interfaces::ITimer> m_timer;
    Core::Ptr<Interfaces::IExtensionContext> m_context;
    std::vector<std::shared_ptr<SourceFolder>> m_sourceFolders;
    std::string m_cacheFolder;

    std::mutex m_queueMutex;
    std::deque<std::string> m_pending;
    std::mutex m_sourcesMutex;
    std::map<std::string, std::weak_ptr<SourceFolder>> m_sources;
    std::atomic<bool> m_reloadPending{false};

    // Guards the module list and both handler maps; never held while handlers run.
    std::mutex m_stateMutex;
    std::vector<Module> m_modules;
    std::int32_t m_lastHandlerId = 0;
    std::map<std::int32_t, Handler> m_loadHandlers;
    std::map<std::int32_t, Handler> m_unloadHandlers;
    // Digest of each cache copy's main library, taken when it was copied in.
    std::map<std::string, std::string> m_digests;
    // One pass at a time, whoever starts it.
    std::mutex m_passMutex;

    bool m_enabled = false;
    std::chrono::steady_clock::time_point m_lastChange = std::chrono::steady_clock::now();
};

// Refuses extension names that could leave the cache folder: empty, ".", "..", or
// holding "/" or NUL.
void CheckExtensionName(const std::string& name);

} // namespace ZR::Extensions::impl
