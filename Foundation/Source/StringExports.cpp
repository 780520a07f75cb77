#include "MultiByteStringImpl.h"

#include <Core/Ptr.h>
#include <Data/Exports.h>

ZR_EXPORT void Data_CreateString(Data::Interfaces::IString** out) {
    // A missing or occupied out-parameter is left alone: overwriting it would leak
    // or crash, and there is no result to report it with.
    if (out == nullptr || *out != nullptr)
        return;
    try {
        *out = Core::MakeObject<Data::impl::MultiByteStringImpl>().Detach();
    } catch (...) {
    }
}
