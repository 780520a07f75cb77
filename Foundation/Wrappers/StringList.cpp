#include <Data/StringList.h>

#include <cstring>

namespace Data {

Variant StringList::ToVariant() const {
    Core::IObject* list = GetInterface().GetRaw();
    Structures::_VARIANT record{};
    record.TypeAndKind = Structures::MakeTypeAndKind(Structures::ValueType::StringList, Structures::ValueKind::Reference);
    std::memcpy(record.Value, &list, sizeof list);
    // The record constructor adds the Variant's own reference.
    return Variant(&record);
}

} // namespace Data
