// Detection of the value type of a text.
#include "FuzzSupport.h"

#include <Data/Exports.h>
#include <Data/ExportsValues.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Data_DetectValueType(reinterpret_cast<const char*>(data), size);
    return 0;
}
