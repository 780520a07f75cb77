/*
 * Keeps a table of the implementations that extension hosts offer and creates instances through
 * the host that registered them. AddModule gets a host from the module's entry point, and
 * RegisterHost reads that host's interfaces and implementations into m_implementations, keyed by
 * implementation id; lookups and CreateInstance work from that map. AddExtensionHost takes the
 * same path without a module. Entries must be removed before the module reference in m_modules,
 * since that reference keeps the host's code loaded. No lock is taken here, so callers must keep
 * changes to a context apart from other calls on it.
 */
#include "ExtensionContextImpl.h"

#include "HostReads.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/Variant.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <stdexcept>

namespace ZR::Extensions::impl {

namespace {

constexpr const char* EntryPointName = "ZRExt_CreateExtensionHost";

// The create function's return value is not used; an empty pointer is what signals failure and
// becomes an exception.
Core::Ptr<Data::Interfaces::IVariantList> NewVariantList() {
    Core::Ptr<Data::Interfaces::IVariantList> list;
    Data_CreateVariantList(list.GetAddressOf());
    if (!list)
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IVariantList>());
    return list;
}

} // namespace

ExtensionContextImpl::~ExtensionContextImpl() {
    // The order matters inside an entry too: its members are destroyed in reverse, the module
    // before the host, so the reference in m_modules must still keep the library loaded while the
    // host is released.
    m_implementations.clear();
    m_modules.clear();
}

// Two module objects may stand for the same loaded library, so equal handles count as the same
// module even when the pointers differ. Neither argument may be null.
bool ExtensionContextImpl::SameModule(Platform::Interfaces::IDll* a, Platform::Interfaces::IDll* b) {
    return a == b || a->GetHandle() == b->GetHandle();
}

bool ExtensionContextImpl::AddModule(Platform::Interfaces::IDll* module, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (module == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IDll>());
        // Compares by handle, so the same library behind a second module object is refused as
        // well.
        if (ContainsModule(module))
            Core::ThrowFormatted("Module %s is already loaded within the context!", module->GetPath());
        // Asked before the symbol is fetched, so that a library which is no extension gets a
        // message with its path.
        if (!module->HasSymbol(EntryPointName))
            Core::ThrowFormatted("Module %s does not implement ExtensionHost infrastructure required for this context!",
                                 module->GetPath());
        void* address = Core::CallChecked(
            [&](Core::IErrorCode** symbolError) { return module->GetSymbol(EntryPointName, symbolError); });
        const auto create = reinterpret_cast<ZRExt_CreateExtensionHostFunction>(address);
        Core::Ptr<Interfaces::Ext::IExtensionHost> host;
        Core::Ptr<Core::IErrorCode> hostError;
        // Success is judged by the two out pointers alone: first an error object, whose text is
        // copied into the exception, then a missing host.
        create(host.GetAddressOf(), hostError.GetAddressOf());
        if (hostError)
            throw std::runtime_error(std::string(hostError->GetMessage(), hostError->GetLength()));
        if (!host)
            Core::detail::ThrowNull(Core::TypeName<Interfaces::Ext::IExtensionHost>());
        // Registration comes before the module is stored, so when it throws, m_modules is still as
        // it was and the same module can be added again.
        RegisterHost(host.GetRaw(), module);
        m_modules.emplace_back(module);
        return true;
    });
}

// The module is null for a host added directly; its entries then have no module to match in
// RemoveModule.
void ExtensionContextImpl::RegisterHost(Interfaces::Ext::IExtensionHost* host, Platform::Interfaces::IDll* module) {
    // A registration that fails takes back what it inserted, so that a failed load
    // leaves no entry whose code may be unloaded under it.
    std::vector<Data::Structures::_UUID> inserted;
    try {
        for (const Data::Structures::_UUID& interfaceId : ReadHostInterfaces(host)) {
            for (Api::Extensions::ExtensionImplementation& record : ReadHostImplementations(host, interfaceId)) {
                // The first registration of an id wins. A duplicate is logged and skipped without
                // failing the load, and it is not put in the inserted list, so a later rollback
                // cannot remove the entry that another host owns.
                if (m_implementations.count(record.id) != 0) {
                    const std::string text = "Implementation '" + UuidText(record.id) + "' with name '" + record.name +
                                             "' is already loaded within current context.";
                    Platform::Logger::LogRecord(Platform::Logger::LevelInfo, __func__, __FILE__, __LINE__, "%s",
                                                text.c_str());
                    continue;
                }
                // Taken before the record is moved into the entry, because the id is needed again
                // for the rollback list.
                const Data::Structures::_UUID id = record.id;
                m_implementations.emplace(id, Entry{Core::Ptr<Interfaces::Ext::IExtensionHost>(host), std::move(record),
                                                    Core::Ptr<Platform::Interfaces::IDll>(module)});
                inserted.push_back(id);
            }
        }
    } catch (...) {
        for (const Data::Structures::_UUID& id : inserted)
            m_implementations.erase(id);
        throw;
    }
}

// Drops only the references in m_modules. Callers erase the matching entries first, for the reason
// given in the destructor.
void ExtensionContextImpl::RemoveModulesLike(Platform::Interfaces::IDll* module) {
    std::erase_if(m_modules,
                  [&](const Core::Ptr<Platform::Interfaces::IDll>& held) { return SameModule(held.GetRaw(), module); });
}

bool ExtensionContextImpl::RemoveModule(Platform::Interfaces::IDll* module, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(module);
        // Entries without a module are kept; the null test must come first because SameModule
        // calls through its arguments.
        std::erase_if(m_implementations, [&](const auto& item) {
            return item.second.module && SameModule(item.second.module.GetRaw(), module);
        });
        RemoveModulesLike(module);
        // Removing a module that was never added also succeeds and changes nothing.
        return true;
    });
}

bool ExtensionContextImpl::ContainsModule(Platform::Interfaces::IDll* module) {
    if (module == nullptr)
        return false;
    // There is no error parameter to report through, so an exception during the comparison is
    // answered as not contained.
    try {
        return std::any_of(m_modules.begin(), m_modules.end(), [&](const Core::Ptr<Platform::Interfaces::IDll>& held) {
            return SameModule(held.GetRaw(), module);
        });
    } catch (...) {
        return false;
    }
}

bool ExtensionContextImpl::Clear() {
    // Same order as in the destructor: entries first, then the modules. The context can be filled
    // again afterwards.
    m_implementations.clear();
    m_modules.clear();
    return true;
}

bool ExtensionContextImpl::HasImplementation(const Data::Structures::_UUID* implementationId) {
    return implementationId != nullptr && m_implementations.count(*implementationId) != 0;
}

// The out parameters for the details are optional: a null one is skipped, so a caller may ask for
// the name alone. An unknown id is an error here, unlike in HasImplementation.
bool ExtensionContextImpl::GetImplementation(const Data::Structures::_UUID* implementationId,
                                             Data::Structures::_UUID* interfaceId, Data::Interfaces::IString** name,
                                             Data::Interfaces::IString** description,
                                             Platform::Interfaces::IDll** module,
                                             Interfaces::Ext::IExtensionHost** host, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(implementationId);
        const auto found = m_implementations.find(*implementationId);
        if (found == m_implementations.end())
            Core::ThrowFormatted("Implementation with %s id does not exisits within any bound modules!",
                                 UuidText(*implementationId).c_str());
        const Entry& entry = found->second;
        if (interfaceId != nullptr)
            *interfaceId = entry.record.interfaceId;
        if (name != nullptr)
            MakeString(entry.record.name).MoveTo(name);
        if (description != nullptr)
            MakeString(entry.record.description).MoveTo(description);
        if (module != nullptr) {
            Core::CheckOutPointer(module);
            // Moves from a temporary copy, so the caller receives a reference of its own and the
            // entry keeps its module. The host below is handled the same way.
            Core::Ptr<Platform::Interfaces::IDll>(entry.module).MoveTo(module);
        }
        if (host != nullptr)
            Core::Ptr<Interfaces::Ext::IExtensionHost>(entry.host).MoveTo(host);
        return true;
    });
}

bool ExtensionContextImpl::CreateInstance(const Data::Structures::_UUID* implementationId, Core::IObject** out,
                                          Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(implementationId);
        const auto found = m_implementations.find(*implementationId);
        if (found == m_implementations.end())
            Core::ThrowFormatted("Failed to create instance! Implementation with %s id does not exisits within any "
                                 "bound modules! Make sure that your extension is added to the context. Double check "
                                 "the path if it exists.",
                                 UuidText(*implementationId).c_str());
        // A reference into the map, used while the host runs; the host must not remove this entry
        // from the context during the call.
        const Entry& entry = found->second;
        // Held by a smart pointer until the hand-over, so that an exception on the way releases
        // the new object.
        Core::Ptr<Core::IObject> instance;
        Core::CallChecked([&](Core::IErrorCode** hostError) {
            return entry.host->CreateInstance(&entry.record.interfaceId, &entry.record.id, instance.GetAddressOf(),
                                              hostError);
        });
        // Checked once the instance exists: a bad out pointer releases it.
        Core::CheckOutPointer(out);
        *out = instance.Detach();
        return true;
    });
}

bool ExtensionContextImpl::GetModules(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Data_CreateObjectList(list.GetAddressOf());
        // The list is filled at the time of the call and does not follow later additions or
        // removals.
        for (const Core::Ptr<Platform::Interfaces::IDll>& module : m_modules)
            list->Add(module.GetRaw());
        list.MoveTo(out);
        return true;
    });
}

bool ExtensionContextImpl::GetImplementations(Data::Interfaces::IVariantList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IVariantList> list = NewVariantList();
        // The ids come in the order of the unordered map, which is unspecified and may change
        // after an insertion.
        for (const auto& item : m_implementations) {
            const Data::Variant id(item.first);
            list->Add(&id);
        }
        list.MoveTo(out);
        return true;
    });
}

bool ExtensionContextImpl::GetInterfaceImplementations(const Data::Structures::_UUID* interfaceId,
                                                       Data::Interfaces::IVariantList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(interfaceId);
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IVariantList> list = NewVariantList();
        // The map is keyed by implementation id, so finding an interface means a pass over the
        // whole table. No match gives an empty list, not an error.
        for (const auto& item : m_implementations) {
            if (!UuidEqual()(item.second.record.interfaceId, *interfaceId))
                continue;
            const Data::Variant id(item.first);
            list->Add(&id);
        }
        list.MoveTo(out);
        return true;
    });
}

bool ExtensionContextImpl::AddExtensionHost(Interfaces::Ext::IExtensionHost* host, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(host);
        // Without a module, the context keeps the host alive but not the library its code lives
        // in; the caller must see to it that the library stays loaded.
        RegisterHost(host, nullptr);
        return true;
    });
}

bool ExtensionContextImpl::RemoveExtensionHost(Interfaces::Ext::IExtensionHost* host, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(host);
        // Keeps the module beyond the erase below, which destroys the entries it is read from.
        Core::Ptr<Platform::Interfaces::IDll> module;
        std::erase_if(m_implementations, [&](const auto& item) {
            if (item.second.host.GetRaw() != host)
                return false;
            if (item.second.module)
                module = item.second.module;
            return true;
        });
        // A host that came from a module takes the module out with it, so the same library can be
        // added again later. A host added directly leaves m_modules alone.
        if (module)
            RemoveModulesLike(module.GetRaw());
        return true;
    });
}

bool ExtensionContextImpl::HasExtensionHost(Interfaces::Ext::IExtensionHost* host) {
    if (host == nullptr)
        return false;
    // Hosts are known only through their entries, so one that offered no implementations, or only
    // duplicates, is reported as absent.
    return std::any_of(m_implementations.begin(), m_implementations.end(),
                       [&](const auto& item) { return item.second.host.GetRaw() == host; });
}

} // namespace ZR::Extensions::impl
