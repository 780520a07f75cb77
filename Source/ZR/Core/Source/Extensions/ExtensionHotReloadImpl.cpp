/*
 * Source folders are watched for changed extension libraries, and each change ends in a fresh copy
 * being loaded from a cache folder in place of the old one. File events and explicit requests put
 * names in a queue; a timer waits until requests have been quiet for a while, then runs a pass,
 * which can also be started directly. A pass empties the queue, reloads name by name and finally
 * tells the load handlers about the modules that were replaced or added. The queue, the
 * name-to-folder bindings and the module and handler lists have separate mutexes, and one more
 * mutex lets passes run one at a time.
 */
#include "ExtensionHotReloadImpl.h"

#include "ExtensionModuleImpl.h"
#include "ModuleSearch.h"

#include <Core/ErrorCode.h>
#include <Core/ReplaceFile.h>
#include <Data/ObjectList.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Platform/File.h>
#include <Platform/FileEvents.h>
#include <Platform/Logger.h>
#include <Platform/Threading/Timer.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>

namespace ZR::Extensions::impl {

namespace fs = std::filesystem;

namespace {

constexpr const char* LibrarySuffix = ".so";
constexpr int Attempts = 20;

// The text goes through "%s" and is never used as the format itself, so a path or error message
// holding a percent sign is logged as it is.
void Log(std::int32_t level, const std::string& text) {
    Platform::Logger::LogRecord(level, "ZR::Extensions::impl::ExtensionHotReloadImpl", __FILE__, __LINE__, "%s",
                                text.c_str());
}

// Status following links: false when missing, other failures raised with the operation.
bool Exists(const fs::path& path, const char* operation, fs::file_status* status = nullptr) {
    // A link whose target is gone counts as missing, because the status is that of the target. A
    // failure such as denied access is thrown, so callers do not mistake an unreadable path for a
    // removed extension and unload it.
    std::error_code ec;
    const fs::file_status found = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw fs::filesystem_error(operation, path, ec);
    if (status != nullptr)
        *status = found;
    return !ec && fs::exists(found);
}

// The wait grows with the attempt: 100 ms after the first, 200 ms after the second, 2 s after the
// twentieth. A loop that uses up all 20 attempts has slept 100 * (1 + 2 + ... + 20) ms, which is
// 21 s.
void WaitBeforeRetry(int attempt) { std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt)); }

std::string NewUuidText() {
    Data::Structures::_UUID id{};
    if (!Data_NewUuid(&id))
        throw std::runtime_error("Cannot create a UUID");
    return Data::Uuid(id).ToString();
}

// Refuses a cache folder that others can write or that belongs to another user.
void CheckCacheFolder(const std::string& folder) {
    // stat follows links, so for a linked cache folder the owner and mode tested are those of the
    // folder it points to.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        throw fs::filesystem_error("stat", folder, std::error_code(errno, std::generic_category()));
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        throw std::runtime_error("Cache path " + folder + " is refused: it is not owned by root or the current user");
    // Either write bit is enough to refuse: mode 0755 passes, 0775 fails on the group bit and 0757
    // on the bit for others.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw std::runtime_error("Cache path " + folder + " is refused: it is writable by group or others");
}

// Copies one regular file (never through a link) to a temporary file beside the target
// and renames it into place, so that a mapped copy is never rewritten; returns the
// digest of what was written.
std::string CopyLibrary(const fs::path& source, const fs::path& target) {
    // With O_NOFOLLOW the open fails when the last path component is a link, which also covers a
    // file replaced by a link after the caller looked at its type. O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile.
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        throw fs::filesystem_error("copy", source, std::error_code(errno, std::generic_category()));
    try {
        Core::FileBeside file(target, 0600);
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(in, buffer, sizeof buffer);
            // A read interrupted by a signal has transferred nothing, so it is simply repeated.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw std::system_error(errno, std::generic_category(), "read");
            if (got == 0)
                break;
            file.Write(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
        // Commit comes after the last read has reported end of file, so a read or write error
        // leaves this function before the target name is touched.
        file.Commit();
    } catch (const std::system_error& error) {
        ::close(in);
        // The error is raised again with both paths but the same code, so the caller still sees
        // the original cause.
        throw fs::filesystem_error("copy", source, target, error.code());
    }
    ::close(in);
    // The digest is computed by reading the finished target back, not from the bytes passing
    // through the buffer. LoadCopy compares against it just before loading.
    return FileSha256(target);
}

} // namespace

// Names become path components below the cache folder, so "." would mean that folder itself and
// ".." its parent. A NUL would cut the path short wherever it is passed on as a C string.
void CheckExtensionName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw std::runtime_error("Invalid extension name: '" + name + "'");
}

ExtensionHotReloadImpl::ExtensionHotReloadImpl(Interfaces::IExtensionContext* context,
                                               const std::vector<std::string>& sourceFolders,
                                               const std::string& cacheFolder)
    : m_context(context), m_cacheFolder(cacheFolder) {
    // The list is filled here and not changed afterwards. These shared pointers keep the folders
    // alive for the life of the object, while m_sources and the watch targets hold weak ones.
    for (const std::string& folder : sourceFolders)
        m_sourceFolders.push_back(
            std::make_shared<SourceFolder>(SourceFolder{Platform::IO::ToAbsoluteLongPath(folder)}));
    Platform::IO::ToAbsoluteLongPath(m_cacheFolder);

    if (!Exists(m_cacheFolder, "exists")) {
        const std::string text =
            "Cache path " + m_cacheFolder + " does not exists! You must create it before hot reload can be used";
        Log(Platform::Logger::LevelFatal, text);
        throw std::runtime_error(text);
    }
    CheckCacheFolder(m_cacheFolder);

    // Names are bound first and copied after all folders have been scanned, so a missing source
    // folder stops construction before anything is written to the cache.
    std::vector<std::pair<fs::path, std::string>> marked;
    for (const auto& folder : m_sourceFolders) {
        if (!Exists(folder->text, "exists")) {
            const std::string text =
                "Path " + folder->text + " does not exists! You must create it before hot reload can be used";
            Log(Platform::Logger::LevelFatal, text);
            throw std::runtime_error(text);
        }
        // A sub-folder counts as an extension when it holds a library of its own name: Foo is
        // taken if Foo/Foo.so exists. When two source folders offer the same name, the one listed
        // first keeps it and the other is logged and skipped.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder->text)) {
            fs::file_status status;
            if (!Exists(entry.path(), "directory_entry::status", &status) || !fs::is_directory(status))
                continue;
            const std::string name = entry.path().filename().string();
            if (name.empty() || !Exists(entry.path() / (name + LibrarySuffix), "exists"))
                continue;
            bool isNew = false;
            const std::shared_ptr<SourceFolder> bound = Bind(name, folder, &isNew);
            if (isNew)
                marked.emplace_back(entry.path(), name);
            else
                Log(Platform::Logger::LevelInfo, "Skipping extension '" + name + "' from '" + folder->text +
                                                     "'. It's already loaded from '" + bound->text + "'.");
        }
    }
    for (const auto& [path, name] : marked)
        CopyIntoCache(path, name, name);

    // This has to follow the copying, since it is given the cache folder and not the source
    // folders. The module list is then read back from the context, so it starts with whatever the
    // context holds at that point.
    AddModulesFromPath(m_context.GetRaw(), m_cacheFolder.c_str(), "");
    Core::Ptr<Data::Interfaces::IObjectList> modules;
    Core::CallChecked([&](Core::IErrorCode** error) { return m_context->GetModules(modules.GetAddressOf(), error); });
    for (std::size_t i = 0; i < modules->GetCount(); ++i) {
        auto* module = dynamic_cast<Platform::Interfaces::IDll*>(modules->GetAt(i));
        if (module == nullptr)
            throw std::runtime_error("Cannot cast to desired interface: struct Platform::Interfaces::IDll");
        m_modules.emplace_back(module);
    }
}

ExtensionHotReloadImpl::~ExtensionHotReloadImpl() { Disable(); }

// Ties a name to the first source folder that claims it and returns the folder that owns it. A
// live binding is kept and isNew is false, even if the caller passed that same folder; callers
// therefore compare the result with their own folder. A missing or expired binding is replaced.
// Lookup and insertion share one lock, so two threads cannot both claim a name.
std::shared_ptr<ExtensionHotReloadImpl::SourceFolder>
ExtensionHotReloadImpl::Bind(const std::string& name, const std::shared_ptr<SourceFolder>& folder, bool* isNew) {
    std::lock_guard lock(m_sourcesMutex);
    auto found = m_sources.find(name);
    if (found != m_sources.end()) {
        if (std::shared_ptr<SourceFolder> bound = found->second.lock()) {
            *isNew = false;
            return bound;
        }
    }
    m_sources[name] = folder;
    *isNew = true;
    return folder;
}

// Walks the extension folder and rebuilds its tree of libraries under cacheName. The constructor
// passes the extension's own name for the first copy, while ReloadOne passes a unique staging name
// so that the copy in use is not touched. The result is empty when the walk met no regular file at
// the main library's path.
std::string ExtensionHotReloadImpl::CopyIntoCache(const fs::path& extensionFolder, const std::string& name,
                                                  const std::string& cacheName) {
    CheckExtensionName(name);
    CheckExtensionName(cacheName);
    const fs::path base = fs::weakly_canonical(extensionFolder.parent_path());
    const fs::path mainLibrary = extensionFolder / (name + LibrarySuffix);
    CheckModuleIsTrusted(base, mainLibrary);
    std::string mainDigest;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(extensionFolder); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec)
            throw fs::filesystem_error("recursive_directory_iterator::operator++", extensionFolder, ec);
        // Links are neither followed nor copied: only regular files of the folder itself.
        const fs::file_status status = it->symlink_status();
        // The extension is the part after the last dot, so Foo.so is copied while Foo.so.1, whose
        // extension is ".1", is not.
        if (!fs::is_regular_file(status) || it->path().extension() != LibrarySuffix)
            continue;
        CheckModuleIsTrusted(base, it->path());
        // Below the copy's own folder, with the layout the extension has below its folder.
        const fs::path relative =
            fs::weakly_canonical(it->path()).lexically_relative(fs::weakly_canonical(extensionFolder));
        if (relative.empty() || *relative.begin() == "..")
            throw std::runtime_error("Module " + it->path().string() + " lies outside its extension folder " +
                                     extensionFolder.string());
        const fs::path target = Platform::IO::ToLongPath(m_cacheFolder + "/" + cacheName + "/" + relative.string());
        if (!Exists(target.parent_path(), "exists")) {
            fs::create_directories(target.parent_path());
            // Owner-only access is set on the top folder of the copy and so also bars other users
            // from the folders nested in it. It is applied again whenever a nested folder has to
            // be created.
            fs::permissions(fs::path(m_cacheFolder) / cacheName, fs::perms::owner_all, fs::perm_options::replace);
        }
        const std::string digest = CopyLibrary(it->path(), target);
        // The walk yields paths that start with extensionFolder exactly as it was given, as
        // mainLibrary does, so a plain comparison finds the main library.
        if (it->path() == mainLibrary)
            mainDigest = digest;
    }
    // A failed increment leaves the iterator equal to the end, which stops the loop before the
    // check inside it can run. Without this test a half-read folder would pass for a complete
    // copy.
    if (ec)
        throw fs::filesystem_error("recursive_directory_iterator::operator++", extensionFolder, ec);
    // A staging copy is not recorded here, because it may still be rejected; ReloadOne stores its
    // digest once the new version has been accepted.
    if (cacheName == name && !mainDigest.empty()) {
        std::lock_guard lock(m_stateMutex);
        m_digests[name] = mainDigest;
    }
    return mainDigest;
}

bool ExtensionHotReloadImpl::GetExtensionContext(Interfaces::IExtensionContext** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // A temporary copy of the pointer is moved out, so m_context itself keeps its reference.
        Core::Ptr<Interfaces::IExtensionContext>(m_context).MoveTo(out);
        return true;
    });
}

bool ExtensionHotReloadImpl::EnableHotReload(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // One watcher per source folder means everything is already running, and a repeated call
        // changes nothing.
        if (m_watchers.size() == m_sourceFolders.size())
            return true;
        m_enabled = true;
        for (const auto& folder : m_sourceFolders) {
            Core::Ptr<Platform::Interfaces::IFileEvents> watcher;
            Core::CallChecked(
                [&](Core::IErrorCode** e) { return Platform::IO::CreateFileEvents(watcher.GetAddressOf(), e); });
            // The watcher gets the raw address of this target as an integer. Each target is
            // allocated on its own, so its address stays valid while the vector grows, and it must
            // outlive the watcher that holds it.
            m_watchTargets.push_back(std::make_unique<WatchTarget>(WatchTarget{this, folder}));
            const Data::Variant target(
                static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(m_watchTargets.back().get())));
            // Removals and additions are reported as such here; the handler takes them as changes.
            const int filter = Platform::IO::NotifyChangeLastWrite | Platform::IO::NotifyChangeFileName |
                               Platform::IO::NotifyChangeDirName;
            auto onEvent = [](const Data::Structures::_VARIANT* data, int event, const char* path, int length,
                              Core::IErrorCode** e) {
                Core::CallBoundaryVoid(e, [&] {
                    auto* watch =
                        reinterpret_cast<WatchTarget*>(static_cast<std::intptr_t>(Data::Variant(data).ToInt64()));
                    if (std::shared_ptr<SourceFolder> source = watch->folder.lock())
                        watch->owner->OnFileEvent(source, event, std::string(path, static_cast<std::size_t>(length)));
                });
            };
            try {
                Core::CallChecked([&](Core::IErrorCode** e) {
                    return watcher->Start(folder->text.c_str(), filter, onEvent, &target, nullptr, nullptr, nullptr,
                                          nullptr, e);
                });
                m_watchers.push_back(std::move(watcher));
            } catch (const std::runtime_error& e) {
                // A folder that cannot be watched does not stop the others. The timer still
                // starts, so extensions from that folder can be reloaded through RequestHotReload.
                Log(Platform::Logger::LevelError,
                    "Failed to start monitoring DLL changes at " + folder->text + ". Reason: " + e.what());
            }
        }
        if (m_timer)
            m_timer->Pause();
        m_timer = Platform::Threading::CreateTimer(CheckPeriodMs, [this] { DebounceCheck(); });
        m_timer->Resume();
        return true;
    });
}

// Stops the sources of work in order: first the timer, then the watchers, and last the targets
// whose addresses the watchers hold. Freeing the targets earlier would leave a running handler
// with a dangling pointer. The queue is not cleared, so names still waiting are handled by a later
// PerformHotReload.
void ExtensionHotReloadImpl::Disable() noexcept {
    m_enabled = false;
    if (m_timer) {
        m_timer->Pause();
        m_timer.Reset();
    }
    for (auto& watcher : m_watchers)
        watcher->Stop();
    // Releasing a watcher waits for its reader thread, so no handler runs after this.
    m_watchers.clear();
    m_watchTargets.clear();
}

bool ExtensionHotReloadImpl::DisableHotReload(Core::IErrorCode** /*error*/) {
    Disable();
    return true;
}

// Shared by file events and explicit requests. The suffix is removed wherever it occurs, so "Foo"
// and "Foo.so" both queue Foo, while ".so" alone becomes empty and is refused. Nothing is reloaded
// here; the name waits for the next pass.
void ExtensionHotReloadImpl::Request(std::string name) {
    for (std::size_t at = name.find(LibrarySuffix); at != std::string::npos; at = name.find(LibrarySuffix))
        name.erase(at, std::char_traits<char>::length(LibrarySuffix));
    CheckExtensionName(name);
    {
        std::lock_guard lock(m_queueMutex);
        m_pending.push_back(std::move(name));
    }
    // The name is already queued when the flag goes up, so a check that sees the flag also finds
    // the name. The time and the flag change under one lock, which DebounceCheck takes to read
    // them together.
    Lock();
    m_lastChange = std::chrono::steady_clock::now();
    m_reloadPending.exchange(true);
    Unlock();
}

bool ExtensionHotReloadImpl::RequestHotReload(const char* extensionName, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(extensionName);
        Request(extensionName);
        return true;
    });
}

void ExtensionHotReloadImpl::OnFileEvent(const std::shared_ptr<SourceFolder>& folder, int event,
                                         const std::string& path) {
    // A build renamed into place (mv, rsync, install) arrives as the new half of a rename;
    // the old half names what is no longer there.
    using Platform::IO::Event;
    // Accepts the events from Added to Modified plus the new half of a rename; everything else is
    // dropped before the file system is asked.
    if ((event < static_cast<int>(Event::Added) || event > static_cast<int>(Event::Modified)) &&
        event != static_cast<int>(Event::NewName))
        return;
    // A folder being removed can vanish between the steps of a canonical path: its event
    // then keeps the path as the watcher gave it.
    const auto canonicalOrNormal = [](const fs::path& p) {
        std::error_code ec;
        fs::path result = fs::weakly_canonical(p, ec);
        return ec ? p.lexically_normal() : result;
    };
    // Both paths are resolved the same way, so a source folder reached through a link still
    // matches. A changed path that resolves to somewhere outside the folder is ignored.
    const fs::path changed = canonicalOrNormal(path);
    const std::string relative = changed.lexically_relative(canonicalOrNormal(folder->text)).string();
    if (relative.empty() || relative.find("..") != std::string::npos)
        return;
    fs::file_status status;
    std::string name;
    // A folder gives its own name, a library its stem: Foo and Foo/Foo.so both lead to Foo. A
    // deleted path no longer exists and takes the second branch, so deleting Foo.so still queues
    // Foo and lets the pass unload it.
    if (Exists(changed, "exists", &status) && fs::is_directory(status)) {
        name = changed.filename().string();
    } else {
        if (changed.extension() != LibrarySuffix)
            return;
        name = changed.stem().string();
    }
    bool isNew = false;
    const std::shared_ptr<SourceFolder> bound = Bind(name, folder, &isNew);
    // An extension already bound to this folder is an update and is requested as well. Only a name
    // that belongs to another source folder is skipped.
    if (isNew || bound == folder)
        Request(name);
    else
        Log(Platform::Logger::LevelInfo, "Skipping extension " + name + " from " + folder->text +
                                             " because an extension with the same name is already loaded from " +
                                             bound->text);
}

void ExtensionHotReloadImpl::DebounceCheck() {
    // Holds a reference for the length of the call, so that the object is not destroyed while a
    // pass started here is still running.
    Core::Ptr<Interfaces::IExtensionHotReload> self(this);
    if (!m_enabled)
        return;
    Lock();
    const double quiet = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_lastChange).count();
    if (quiet < QuietSeconds || !m_reloadPending.load()) {
        Unlock();
        return;
    }
    // The flag is lowered before the pass begins. A request that arrives during the pass raises it
    // again and gets a pass of its own; lowering it afterwards would lose that request.
    m_reloadPending.exchange(false);
    Unlock();
    RunPass();
}

bool ExtensionHotReloadImpl::PerformHotReload(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        RunPass();
        return true;
    });
}

// Neither m_enabled nor the quiet time matters here, so PerformHotReload works with watching
// switched off. Load and unload handlers run while m_passMutex is held, and that mutex is not
// recursive: a handler may call RequestHotReload but must not call PerformHotReload.
void ExtensionHotReloadImpl::RunPass() {
    std::lock_guard pass(m_passMutex);
    std::set<std::string> names;
    {
        std::lock_guard lock(m_queueMutex);
        // The set merges repeated requests, so Foo, Bar, Foo becomes one reload each of Bar and
        // Foo, in alphabetical order. The queue is released before the reloads start, and new
        // requests can be added meanwhile.
        names.insert(m_pending.begin(), m_pending.end());
        m_pending.clear();
    }
    std::vector<Module> reloaded;
    for (const std::string& name : names)
        ReloadOne(name, reloaded);
    std::map<std::int32_t, Handler> handlers;
    {
        std::lock_guard lock(m_stateMutex);
        // Handlers are called from a copy, so they can register or unregister others without
        // blocking on m_stateMutex. One removed after the copy was taken is still called in this
        // round.
        handlers = m_loadHandlers;
    }
    // Load handlers cannot veto: the new version is already in place, so their errors are logged
    // and the remaining handlers still run.
    for (const Module& module : reloaded)
        CallHandlers(handlers, module.GetRaw(), false);
}

// Handlers run by ascending id, which is the order of registration. With stopOnError the first
// error is thrown and later handlers are not called; UnloadModule uses this to let a handler keep
// the old version.
void ExtensionHotReloadImpl::CallHandlers(const std::map<std::int32_t, Handler>& handlers,
                                          Platform::Interfaces::IDll* module, bool stopOnError) {
    for (const auto& [id, handler] : handlers) {
        Core::ErrorCode error;
        handler.function(handler.context.GetRaw(), module, error.GetAddressOf());
        if (!error)
            continue;
        const std::string text(error.GetMessage());
        if (stopOnError)
            throw std::runtime_error(text);
        Log(Platform::Logger::LevelError, text);
    }
}

// Used for a name without a binding, such as one requested before its folder was ever seen. The
// first folder holding name/name.so is bound and returned. If another thread bound the name in the
// meantime, the match is logged and skipped, and null can be the result.
std::shared_ptr<ExtensionHotReloadImpl::SourceFolder> ExtensionHotReloadImpl::SearchForModule(const std::string& name) {
    for (const auto& folder : m_sourceFolders) {
        if (!Exists(folder->text, "exists"))
            continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder->text)) {
            if (entry.path().filename() != name || !Exists(entry.path() / (name + LibrarySuffix), "exists"))
                continue;
            bool isNew = false;
            const std::shared_ptr<SourceFolder> bound = Bind(name, folder, &isNew);
            if (isNew)
                return folder;
            Log(Platform::Logger::LevelInfo, "Skipping extension " + name + " from " + folder->text +
                                                 ". It is already loaded from " + bound->text + ".");
        }
    }
    return nullptr;
}

// The module leaves m_modules after all unload handlers have agreed, so a refusal leaves the list
// as it was. ReloadOne passes false for removeFromContext when replacing a version, because it has
// already taken the old one out and restores it itself. The caller must hold its own reference,
// since the list's reference is dropped here.
void ExtensionHotReloadImpl::UnloadModule(const std::string& name, const Module& module, bool removeFromContext) {
    Log(Platform::Logger::LevelInfo, "Unloading extension " + name);
    if (removeFromContext)
        Core::CallChecked([&](Core::IErrorCode** e) { return m_context->RemoveModule(module.GetRaw(), e); });
    std::map<std::int32_t, Handler> handlers;
    {
        std::lock_guard lock(m_stateMutex);
        handlers = m_unloadHandlers;
    }
    try {
        CallHandlers(handlers, module.GetRaw(), true);
    } catch (const std::runtime_error&) {
        if (removeFromContext)
            Core::CallChecked([&](Core::IErrorCode** e) { return m_context->AddModule(module.GetRaw(), e); });
        throw;
    }
    std::lock_guard lock(m_stateMutex);
    for (auto it = m_modules.begin(); it != m_modules.end(); ++it) {
        if (it->GetRaw() == module.GetRaw()) {
            m_modules.erase(it);
            break;
        }
    }
}

ExtensionHotReloadImpl::Module ExtensionHotReloadImpl::LoadCopy(const std::string& library,
                                                                const std::string& expectedDigest) {
    // An empty digest means there is nothing to compare with, and the library is loaded without
    // this check.
    if (!expectedDigest.empty() && FileSha256(library) != expectedDigest)
        throw std::runtime_error("Extension library " + library + " changed after it was copied into the cache");
    return Core::MakeObject<ExtensionModuleImpl>(library);
}

// Makes up to 20 attempts with growing pauses and returns false after the last one instead of
// throwing, so each caller decides how serious a failed rename is.
bool ExtensionHotReloadImpl::RenamePath(const std::string& from, const std::string& to, bool logFailures) {
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
        if (logFailures)
            Log(Platform::Logger::LevelError,
                "Path rename failed (" + from + ") -> (" + to + "): Reason: " + std::strerror(errno));
        WaitBeforeRetry(attempt);
    }
    return false;
}

bool ExtensionHotReloadImpl::RemoveTree(const std::string& path) {
    // Only a folder directly below the cache folder is ever removed with its contents.
    if (fs::path(path).parent_path() != fs::path(m_cacheFolder) ||
        fs::path(path).filename().string().find('/') != std::string::npos)
        throw std::runtime_error("Refusing to delete " + path + ": it is not directly under " + m_cacheFolder);
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        std::error_code ec;
        // A path that does not exist is no error for remove_all, so removing something already
        // gone counts as success.
        fs::remove_all(path, ec);
        if (!ec)
            return true;
        Log(Platform::Logger::LevelError, "Path delete failed (" + path + "): Reason: " + ec.message());
        WaitBeforeRetry(attempt);
    }
    return false;
}

// The rename frees the cache name in one step, while deleting a tree takes many and can fail
// halfway. The result therefore depends on the rename alone: it is true even if the moved folder
// could not be deleted afterwards.
bool ExtensionHotReloadImpl::MoveAsideAndDelete(const std::string& name, const std::string& cache) {
    if (!Exists(cache, "exists"))
        return false;
    // The new name stays directly under the cache folder, as RemoveTree demands, and the UUID
    // keeps it from clashing with leftovers of earlier passes.
    const std::string aside = m_cacheFolder + "/" + name + "_" + NewUuidText();
    Log(Platform::Logger::LevelInfo, "Removing extension from cache " + name + ": " + cache);
    if (!RenamePath(cache, aside, true)) {
        Log(Platform::Logger::LevelError,
            "Failed to delete extension cache " + name +
                ". Ensure that your program does not have any open references to the extension. Register Unload "
                "handler to drop any object reference before unload happens. Access violation will happen if "
                "extension is unloaded and then host or its objects are accessed in any way. Automatic reference "
                "counting will not work. For now old extension version will be restored!");
        return false;
    }
    Log(Platform::Logger::LevelInfo, "Path moved (" + cache + ")");
    if (RemoveTree(aside))
        Log(Platform::Logger::LevelInfo, "Path deleted (" + aside + ")");
    return true;
}

void ExtensionHotReloadImpl::ReleaseUnloaded(const std::string& name, Module& module) {
    // The path is read first because the module is gone after Reset, which also empties the
    // caller's pointer. Callers move the cache folder only after this, while the path still names
    // the library.
    const std::string oldPath = module->GetPath();
    module.Reset();
    // RTLD_NOLOAD loads nothing: it returns a handle only if the library is still mapped. That
    // handle adds a reference of its own, which is why it is closed again.
    if (void* still = ::dlopen(oldPath.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(still);
        Log(Platform::Logger::LevelError, "Extension " + name + " is still loaded after its unload (" + oldPath +
                                              "); something still holds the library");
    }
}

// Handles one queued name from start to end: find its source folder, then either unload an
// extension that is gone or stage, load and swap in the new build. A module is appended to the
// result only after a complete swap. Some failures are logged and return, others throw, and those
// leave the pass through RunPass.
void ExtensionHotReloadImpl::ReloadOne(const std::string& name, std::vector<Module>& reloaded) {
    CheckExtensionName(name);
    const std::string cache = m_cacheFolder + "/" + name;

    std::shared_ptr<SourceFolder> folder;
    // Tells a name that was never bound, which is searched for, from a binding whose folder has
    // expired, which is an error.
    bool bound = false;
    {
        std::lock_guard lock(m_sourcesMutex);
        const auto found = m_sources.find(name);
        if (found != m_sources.end()) {
            bound = true;
            folder = found->second.lock();
        }
    }
    if (!bound) {
        folder = SearchForModule(name);
        if (!folder) {
            Log(Platform::Logger::LevelWarn, "Cannot perform hot reload on " + name + ". It is no longer valid.");
            return;
        }
    }
    if (!folder)
        throw std::runtime_error("A module path pointer has expired. This is not supposed to happen.");
    const std::string source = folder->text + "/" + name;

    Module loaded;
    {
        std::lock_guard lock(m_stateMutex);
        for (const Module& module : m_modules) {
            // Only the file name is compared, because a reloaded module was opened from a staging
            // folder whose name differs from the extension's.
            if (fs::path(module->GetPath()).filename().string() == name + LibrarySuffix) {
                loaded = module;
                break;
            }
        }
    }

    // Gone from the source: unloaded, and its copy deleted.
    const bool sourceGone = !Exists(source, "exists");
    if (sourceGone || !Exists(source + "/" + name + LibrarySuffix, "exists")) {
        if (loaded) {
            UnloadModule(name, loaded);
            ReleaseUnloaded(name, loaded);
        }
        const bool removed = MoveAsideAndDelete(name, cache);
        if (sourceGone && removed)
            Log(Platform::Logger::LevelInfo, "Extension " + name + ": " + source + " was removed from the source.");
        // If the folder is still there without its main library, the binding is dropped and any
        // source folder may claim the name next. If the whole folder is gone, the binding stays,
        // and the extension is expected back in the same place.
        if (!sourceGone) {
            std::lock_guard lock(m_sourcesMutex);
            m_sources.erase(name);
        }
        return;
    }

    // The new build is copied and loaded beside the old one, which stays in the context
    // until the new one is in; any failure before that leaves the old one as it was.
    const std::string stagingName = name + "_" + NewUuidText();
    const std::string staging = m_cacheFolder + "/" + stagingName;
    auto removeStaging = [&] {
        if (Exists(staging, "exists"))
            RemoveTree(staging);
    };
    Log(Platform::Logger::LevelInfo, "Copying extension " + name + ": " + source + " -> " + cache);
    std::string digest;
    bool copied = false;
    // A build may still be writing its files, so a failed copy is removed and tried again from the
    // start. The old version keeps running all this time, but the pass lock is held through the
    // pauses, up to 21 s in total.
    for (int attempt = 1; attempt <= Attempts && !copied; ++attempt) {
        try {
            digest = CopyIntoCache(source, name, stagingName);
            copied = true;
        } catch (const std::exception&) {
            removeStaging();
            WaitBeforeRetry(attempt);
        }
    }
    if (!copied) {
        Log(Platform::Logger::LevelError,
            "Failed to copy extension " + name + " from " + source + " to " + cache + ".");
        return;
    }

    Log(Platform::Logger::LevelInfo, "Loading extension " + name);
    Module module;
    try {
        // The digest ties the load to the copy just made. On failure the staging folder is removed
        // and the error passed on; the old version has not been touched yet.
        module = LoadCopy(staging + "/" + name + LibrarySuffix, digest);
    } catch (const std::exception&) {
        removeStaging();
        throw;
    }
    // A library without this entry symbol is not an extension host. The module is released before
    // its folder is deleted, and the old version goes on running.
    if (!module->HasSymbol("ZRExt_CreateExtensionHost")) {
        Log(Platform::Logger::LevelError,
            "No extension host found within extension " + name + " at " + module->GetPath() + ".");
        module.Reset();
        removeStaging();
        return;
    }
    // From here until AddModule succeeds, neither version is in the context. Both failure paths
    // below put the old one back.
    if (loaded)
        Core::CallChecked([&](Core::IErrorCode** e) { return m_context->RemoveModule(loaded.GetRaw(), e); });
    Core::ErrorCode added;
    if (!m_context->AddModule(module.GetRaw(), added.GetAddressOf())) {
        // The old version goes back in before the failure is reported.
        if (loaded)
            Core::CallChecked([&](Core::IErrorCode** e) { return m_context->AddModule(loaded.GetRaw(), e); });
        module.Reset();
        removeStaging();
        // The context's own message is used when it set one; otherwise a general text names the
        // extension.
        throw std::runtime_error(added ? std::string(added.GetMessage())
                                       : "Extension " + name + " could not be added to the context");
    }
    if (loaded) {
        try {
            // The new version is already in the context when the unload handlers run. If one of
            // them fails, m_modules still lists the old version, so swapping the two in the
            // context restores the earlier state.
            UnloadModule(name, loaded, false);
        } catch (const std::exception&) {
            // A handler kept the old version: the new one leaves again.
            Core::CallChecked([&](Core::IErrorCode** e) { return m_context->RemoveModule(module.GetRaw(), e); });
            Core::CallChecked([&](Core::IErrorCode** e) { return m_context->AddModule(loaded.GetRaw(), e); });
            module.Reset();
            removeStaging();
            throw;
        }
        ReleaseUnloaded(name, loaded);
    }
    // The new copy takes the cache folder's name; its mapping stays valid through the renames.
    MoveAsideAndDelete(name, cache);
    // A failed rename does not undo the reload. The module goes on working from the staging
    // folder, and the next reload still finds it by its file name.
    if (!RenamePath(staging, cache, true))
        Log(Platform::Logger::LevelError, "Extension " + name + " stays loaded from " + staging + ".");
    {
        std::lock_guard lock(m_stateMutex);
        m_digests[name] = digest;
        // The new module enters the list last, after the old one has been erased by UnloadModule,
        // so later passes see one entry for this extension.
        m_modules.push_back(module);
    }
    reloaded.push_back(module);
}

// Load and unload handlers share one counter, so an id is not repeated across the two maps: a load
// handler may get 1, an unload handler 2 and the next load handler 3. The counter is raised before
// use, so the first id is 1 and not 0.
std::int32_t ExtensionHotReloadImpl::Register(std::map<std::int32_t, Handler>& handlers, Core::IObject* context,
                                              Interfaces::ExtensionReloadHandler handler) {
    if (handler == nullptr)
        throw std::runtime_error("Pointer of " + Core::TypeName<Interfaces::ExtensionReloadHandler>() +
                                 " must not be null!");
    std::lock_guard lock(m_stateMutex);
    const std::int32_t id = ++m_lastHandlerId;
    handlers.emplace(id, Handler{Core::Ptr<Core::IObject>(context), handler});
    return id;
}

std::int32_t ExtensionHotReloadImpl::RegisterLoadHandler(Core::IObject* context,
                                                         Interfaces::ExtensionReloadHandler handler,
                                                         Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] { return Register(m_loadHandlers, context, handler); });
}

std::int32_t ExtensionHotReloadImpl::RegisterUnloadHandler(Core::IObject* context,
                                                           Interfaces::ExtensionReloadHandler handler,
                                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] { return Register(m_unloadHandlers, context, handler); });
}

// An unknown id, or one belonging to an unload handler, erases nothing and still returns true. A
// pass that has already copied the map may call the handler once more after this returns.
bool ExtensionHotReloadImpl::UnregisterLoadHandler(std::int32_t id, Core::IErrorCode** /*error*/) {
    std::lock_guard lock(m_stateMutex);
    m_loadHandlers.erase(id);
    return true;
}

// The same holds here: ids of load handlers are not found in this map, and an unload round already
// under way works on its own copy.
bool ExtensionHotReloadImpl::UnregisterUnloadHandler(std::int32_t id, Core::IErrorCode** /*error*/) {
    std::lock_guard lock(m_stateMutex);
    m_unloadHandlers.erase(id);
    return true;
}

} // namespace ZR::Extensions::impl
