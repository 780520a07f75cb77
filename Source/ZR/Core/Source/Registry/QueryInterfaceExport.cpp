/*
 * Looks up an identifier in the constant table and hands out the object viewed as that interface.
 * An identifier the table lacks and an object that fails the cast both store a message in error,
 * leave *out as it was and still return true, so a caller learns the outcome from out and error,
 * not from the result.
 */
#include "InterfaceRegistry.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Uuid.h>
#include <ZR/Core/Exports.h>

#include <typeinfo>

bool ZRCore_QueryInterface(const Data::Structures::_UUID* interfaceId, Core::IObject* object, Core::IObject** out,
                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(interfaceId);
        Core::CheckNotNull(object);
        Core::CheckOutPointer(out);
        Core::CheckOutPointer(error);
        const ZR::Registry::RegistryEntry* entry = ZR::Registry::FindInterface(*interfaceId);
        if (entry == nullptr) {
            Core::StoreError(error, Core::ErrorCodeMessage,
                             "Interface with id " + Data::Uuid(*interfaceId).ToString() +
                                 " is not registered within current application");
            return true;
        }
        Core::IObject* cast = entry->Cast(object);
        if (cast == nullptr) {
            Core::StoreError(error, Core::ErrorCodeMessage,
                             "Object " + Core::DynamicTypeName(typeid(*object)) + " does not implement interface " +
                                 std::string(entry->Name, entry->NameLength) + " with id " +
                                 Data::Uuid(*interfaceId).ToString());
            return true;
        }
        // The cast adds no reference, so the one that goes with *out is taken here, before the
        // pointer is handed over.
        cast->AddReference();
        *out = cast;
        return true;
    });
}
