#include "ObjectListImpl.h"

#include <Data/Exports.h>

ZR_EXPORT bool Data_CreateObjectList(Data::Interfaces::IObjectList** out) {
    // An occupied out-parameter is refused: overwriting it would leak what it holds.
    if (out == nullptr || *out != nullptr)
        return false;
    try {
        *out = new Data::impl::ObjectListImpl();
        return true;
    } catch (...) {
        return false;
    }
}
