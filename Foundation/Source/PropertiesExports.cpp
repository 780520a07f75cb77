#include "PropertiesImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ExportsProperties.h>

#include <typeinfo>

ZR_EXPORT bool Data_CreateProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IProperties> created = Core::MakeObject<Data::impl::PropertiesImpl>();
        created.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_ResetProperties(Data::Interfaces::IProperties* set, Data::Interfaces::IProperties* source,
                                    Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(set);
        Core::CheckNotNull(source);
        // Sets of other libraries are left to a clone.
        if (typeid(*set) != typeid(Data::impl::PropertiesImpl) || typeid(*source) != typeid(Data::impl::PropertiesImpl))
            return false;
        return static_cast<Data::impl::PropertiesImpl*>(set)->ResetTo(
            *static_cast<Data::impl::PropertiesImpl*>(source));
    });
}

ZR_EXPORT bool Data_SetPropertyValueAt(Data::Interfaces::IProperties* set, const char* name, Data_PropertyHint* hint,
                                       const Data::Structures::_VARIANT* value, Core::IErrorCode** error) {
    if (set == nullptr || hint == nullptr || typeid(*set) != typeid(Data::impl::PropertiesImpl)) {
        if (set != nullptr && hint != nullptr)
            return set->SetValue(name, value, error);
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(set);
            Core::CheckNotNull(hint);
            return false;
        });
    }
    return static_cast<Data::impl::PropertiesImpl*>(set)->SetValueAt(name, *hint, value, error);
}

ZR_EXPORT bool Data_GetRawPropertyValueAt(Data::Interfaces::IProperties* set, const char* name, Data_PropertyHint* hint,
                                          Data::Structures::_VARIANT* value, std::int32_t* type,
                                          Core::IErrorCode** error) {
    if (set == nullptr || hint == nullptr || type == nullptr || typeid(*set) != typeid(Data::impl::PropertiesImpl)) {
        if (set != nullptr && hint != nullptr && type != nullptr) {
            if (!set->GetRawValue(name, value, error))
                return false;
            *type = set->GetValueType(name, error);
            return true;
        }
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(set);
            Core::CheckNotNull(hint);
            Core::CheckNotNull(type);
            return false;
        });
    }
    return static_cast<Data::impl::PropertiesImpl*>(set)->GetRawValueAt(name, *hint, value, type, error);
}
