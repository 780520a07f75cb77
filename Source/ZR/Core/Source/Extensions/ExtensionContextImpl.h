/*
 * Declares the extension context, a registry that ties each implementation id to the host that
 * creates it and to the module holding the host's code. Modules and directly added hosts feed the
 * same table, which the queries and CreateInstance read.
 */
#pragma once

#include "ExtensionImplementation.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IExtensionContext.h>

#include <unordered_map>
#include <vector>

namespace ZR::Extensions::impl {

class ExtensionContextImpl final : public Core::impl::ObjectImpl<Interfaces::IExtensionContext> {
public:
    ExtensionContextImpl() = default;

    bool AddModule(Platform::Interfaces::IDll* module, Core::IErrorCode** error) override;
    bool RemoveModule(Platform::Interfaces::IDll* module, Core::IErrorCode** error) override;
    bool ContainsModule(Platform::Interfaces::IDll* module) override;
    bool Clear() override;
    bool HasImplementation(const Data::Structures::_UUID* implementationId) override;
    bool GetImplementation(const Data::Structures::_UUID* implementationId, Data::Structures::_UUID* interfaceId,
                           Data::Interfaces::IString** name, Data::Interfaces::IString** description,
                           Platform::Interfaces::IDll** module, Interfaces::Ext::IExtensionHost** host,
                           Core::IErrorCode** error) override;
    bool CreateInstance(const Data::Structures::_UUID* implementationId, Core::IObject** out,
                        Core::IErrorCode** error) override;
    bool GetModules(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool GetImplementations(Data::Interfaces::IVariantList** out, Core::IErrorCode** error) override;
    bool GetInterfaceImplementations(const Data::Structures::_UUID* interfaceId, Data::Interfaces::IVariantList** out,
                                     Core::IErrorCode** error) override;
    bool AddExtensionHost(Interfaces::Ext::IExtensionHost* host, Core::IErrorCode** error) override;
    bool RemoveExtensionHost(Interfaces::Ext::IExtensionHost* host, Core::IErrorCode** error) override;
    bool HasExtensionHost(Interfaces::Ext::IExtensionHost* host) override;

private:
    // What the context knows of one implementation. Entries of the same host share that host, each
    // through its own reference.
    struct Entry {
        Core::Ptr<Interfaces::Ext::IExtensionHost> host;
        // The interface id and implementation id stored here are what CreateInstance passes to the
        // host.
        Api::Extensions::ExtensionImplementation record;
        // Empty when the host was added through AddExtensionHost.
        Core::Ptr<Platform::Interfaces::IDll> module;
    };

    // Destruction releases the entries (hosts) before the modules that hold their code.
    ~ExtensionContextImpl() override;

    // Either adds the host's new implementations or, when reading them throws, removes those it
    // had added and throws on.
    void RegisterHost(Interfaces::Ext::IExtensionHost* host, Platform::Interfaces::IDll* module);
    void RemoveModulesLike(Platform::Interfaces::IDll* module);
    static bool SameModule(Platform::Interfaces::IDll* a, Platform::Interfaces::IDll* b);

    // Declared before m_implementations, so that the implicit order of member destruction would
    // release the entries first as well.
    std::vector<Core::Ptr<Platform::Interfaces::IDll>> m_modules;
    // Keyed by implementation id, which is therefore unique within a context across all hosts.
    std::unordered_map<Data::Structures::_UUID, Entry, UuidHash, UuidEqual> m_implementations;
};

} // namespace ZR::Extensions::impl
