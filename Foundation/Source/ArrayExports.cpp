#include "ArrayImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>

ZR_EXPORT bool Data_CreateArray(Data::Interfaces::IArray** out) {
    // An occupied out-parameter is refused: overwriting it would leak what it holds.
    if (out == nullptr || *out != nullptr)
        return false;
    try {
        *out = new Data::impl::ArrayImpl();
        return true;
    } catch (...) {
        return false;
    }
}

ZR_EXPORT bool Data_CreateArray1(std::size_t capacity, Data::Interfaces::IArray** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        auto array = Core::MakeObject<Data::impl::ArrayImpl>();
        array->Reserve(capacity);
        Core::Ptr<Data::Interfaces::IArray>(std::move(array)).MoveTo(out);
        return true;
    });
}
