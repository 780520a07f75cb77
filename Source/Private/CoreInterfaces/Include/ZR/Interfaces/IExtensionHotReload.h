#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Platform/Interfaces/IDll.h>
#include <ZR/Interfaces/IExtensionContext.h>

#include <cstdint>

namespace ZR::Interfaces {

// Called with the context object given at registration and the module concerned; a
// handler reports failure by storing an error object.
using ExtensionReloadHandler = void (*)(Core::IObject* context, Platform::Interfaces::IDll* module,
                                        Core::IErrorCode** error);

// Reloads extension libraries (source folder S, sub-folder X holding X.so) through a
// cache folder: libraries are always loaded from the cache copy, never from S.
//
// Threads: file changes are collected on the watcher's threads; the check that starts
// a reload pass, and the pass itself, run on the thread that called EnableHotReload,
// and only while that thread waits alertably on its queue (ZRSystem_Wait with
// ZRSYSTEM_WAIT_ALERTABLE, as every event loop of the platform does). A thread that
// never waits so never reloads; tests pump the queue themselves. Handlers run on the
// thread that runs the pass.
//
// A pass loads the new build beside the old one and adds it to the context before the
// old one leaves; a build that cannot be copied, loaded or added leaves the old one in
// place. The pass does not wait for calls in flight: after the unload handlers the old
// library is unloaded whatever other threads run inside it, and such a call ends the
// process. Unload handlers stop those calls and drop every object from the library.
struct ZR_INTERFACE IExtensionHotReload : Core::IObject {
    virtual bool GetExtensionContext(IExtensionContext** out, Core::IErrorCode** error) = 0;
    virtual bool EnableHotReload(Core::IErrorCode** error) = 0;
    virtual bool DisableHotReload(Core::IErrorCode** error) = 0;
    virtual bool IsHotReloadEnabled() = 0;
    // Queues the extension (".so" is removed from the name) for the next pass.
    virtual bool RequestHotReload(const char* extensionName, Core::IErrorCode** error) = 0;
    // One pass now, on the calling thread, whether watching or not.
    virtual bool PerformHotReload(Core::IErrorCode** error) = 0;
    // Ids come from one counter shared by both kinds (the first is 1); 0 on failure.
    virtual std::int32_t RegisterLoadHandler(Core::IObject* context, ExtensionReloadHandler handler,
                                             Core::IErrorCode** error) = 0;
    virtual std::int32_t RegisterUnloadHandler(Core::IObject* context, ExtensionReloadHandler handler,
                                               Core::IErrorCode** error) = 0;
    virtual bool UnregisterLoadHandler(std::int32_t id, Core::IErrorCode** error) = 0;
    virtual bool UnregisterUnloadHandler(std::int32_t id, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
