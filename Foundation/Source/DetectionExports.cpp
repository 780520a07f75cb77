#include "ValueDetection.h"

#include <Data/Exports.h>

ZR_EXPORT Data::Structures::ValueType Data_DetectValueType(const char* text, std::size_t length) {
    // Every text has a code; a missing one reads as empty.
    if (text == nullptr || length == 0)
        return Data::Structures::ValueType::Unknown;
    try {
        return Data::DetectValueType(std::string_view(text, length));
    } catch (...) {
        return Data::Structures::ValueType::Unknown;
    }
}
