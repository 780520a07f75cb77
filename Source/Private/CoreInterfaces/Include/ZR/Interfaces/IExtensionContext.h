/*
 * Declares the registry that turns extension libraries, or hosts given directly, into a lookup of
 * implementations by id. Modules and hosts are added first; the queries and CreateInstance then
 * work from what those hosts offer. As the contract itself promises no locking, a caller that
 * queries while another thread adds or removes needs a lock shared by both.
 */
#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Structures/Uuid.h>
#include <Platform/Interfaces/IDll.h>
#include <ZR/Interfaces/Ext/IExtensionHost.h>

namespace ZR::Interfaces {

// Loaded extension libraries and the implementations their hosts offer, keyed by
// implementation id. Takes no lock of its own: users that share a context lock it.
struct ZR_INTERFACE IExtensionContext : Core::IObject {
    // A hot-reload pass adds the new build before the old one leaves, so two modules offering the
    // same implementation ids can meet here.
    virtual bool AddModule(Platform::Interfaces::IDll* module, Core::IErrorCode** error) = 0;
    virtual bool RemoveModule(Platform::Interfaces::IDll* module, Core::IErrorCode** error) = 0;
    virtual bool ContainsModule(Platform::Interfaces::IDll* module) = 0;
    virtual bool Clear() = 0;
    virtual bool HasImplementation(const Data::Structures::_UUID* implementationId) = 0;
    // Every out argument may be null (not wanted).
    virtual bool GetImplementation(const Data::Structures::_UUID* implementationId,
                                   Data::Structures::_UUID* interfaceId, Data::Interfaces::IString** name,
                                   Data::Interfaces::IString** description, Platform::Interfaces::IDll** module,
                                   Ext::IExtensionHost** host, Core::IErrorCode** error) = 0;
    // Unlike the host's CreateInstance this takes no interface id; the implementation id is the
    // key, and GetImplementation can give the interface that belongs to it.
    virtual bool CreateInstance(const Data::Structures::_UUID* implementationId, Core::IObject** out,
                                Core::IErrorCode** error) = 0;
    virtual bool GetModules(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool GetImplementations(Data::Interfaces::IVariantList** out, Core::IErrorCode** error) = 0;
    virtual bool GetInterfaceImplementations(const Data::Structures::_UUID* interfaceId,
                                             Data::Interfaces::IVariantList** out, Core::IErrorCode** error) = 0;
    // Registers a host without naming a module for it.
    virtual bool AddExtensionHost(Ext::IExtensionHost* host, Core::IErrorCode** error) = 0;
    virtual bool RemoveExtensionHost(Ext::IExtensionHost* host, Core::IErrorCode** error) = 0;
    virtual bool HasExtensionHost(Ext::IExtensionHost* host) = 0;
};

} // namespace ZR::Interfaces
