#include "PropertiesImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ExportsProperties.h>

ZR_EXPORT bool Data_CreateProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IProperties> created = Core::MakeObject<Data::impl::PropertiesImpl>();
        created.MoveTo(out);
        return true;
    });
}
