/*
 * Exported factories that build an enum and a constrained value and hand them out through an
 * interface pointer. Both run inside CallBoundary with the caller's error slot, check the
 * out-parameter before making the object, and fill it as the last step, so a failure on the way
 * leaves it as it was.
 */
#include "ConstrainedValueImpl.h"
#include "EnumImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ExportsValues.h>

ZR_EXPORT bool Data_CreateEnum(Data::Interfaces::IObjectList* options, Data::Interfaces::IEnum** out,
                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(options);
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IEnum>(Core::MakeObject<Data::impl::EnumImpl>(options)).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_CreateConstrainedValue(const Data::Structures::_VARIANT* value,
                                           const Data::Structures::_VARIANT* minimum,
                                           const Data::Structures::_VARIANT* maximum,
                                           Data::Interfaces::IConstrainedValue** out, Core::IErrorCode** error) {
    using Data::impl::ConstrainedValueImpl;
    return Core::CallBoundary(error, [&] {
        // Tested like every guarded factory: an occupied out-parameter would otherwise leak.
        Core::CheckOutPointer(out);
        // The three ReadInput calls are arguments of one call, so C++ leaves their order open;
        // none may depend on another having run.
        auto object = Core::MakeObject<ConstrainedValueImpl>(ConstrainedValueImpl::ReadInput(value),
                                                             ConstrainedValueImpl::ReadInput(minimum),
                                                             ConstrainedValueImpl::ReadInput(maximum));
        Core::Ptr<Data::Interfaces::IConstrainedValue>(std::move(object)).MoveTo(out);
        return true;
    });
}
