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
