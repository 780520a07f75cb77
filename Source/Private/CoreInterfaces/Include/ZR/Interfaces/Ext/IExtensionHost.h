#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Structures/Uuid.h>

namespace ZR::Interfaces::Ext {

// The host object of an extension library: which interfaces it implements, the
// implementations of each, their texts, and new instances.
struct ZR_INTERFACE IExtensionHost : Core::IObject {
    virtual bool GetInterfaces(Data::Interfaces::IVariantList** out, Core::IErrorCode** error) = 0;
    // Kept so that the slots after it stay in place; the runtime never calls it.
    virtual bool ReservedSlot(Core::IErrorCode** error) = 0;
    virtual bool GetImplementations(const Data::Structures::_UUID* interfaceId, Data::Interfaces::IVariantList** out,
                                    Core::IErrorCode** error) = 0;
    virtual bool GetImplementationInfo(const Data::Structures::_UUID* implementationId,
                                       Data::Interfaces::IString** name, Data::Interfaces::IString** description,
                                       Core::IErrorCode** error) = 0;
    virtual bool CreateInstance(const Data::Structures::_UUID* interfaceId,
                                const Data::Structures::_UUID* implementationId, Core::IObject** out,
                                Core::IErrorCode** error) = 0;
};

// A host that also describes the property set of each implementation.
struct ZR_INTERFACE IExtensionHost1 : IExtensionHost {
    virtual bool GetImplementationProperties(const Data::Structures::_UUID* implementationId,
                                             Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces::Ext

// The one entry point of an extension library.
using ZRExt_CreateExtensionHostFunction = bool (*)(ZR::Interfaces::Ext::IExtensionHost** out, Core::IErrorCode** error);
