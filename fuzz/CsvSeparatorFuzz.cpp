// CSV reading with a given separator: the first byte gives its length (1 to 3),
// the next bytes the separator, the rest is the text.
#include "FuzzSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsTableConversion.h>
#include <Data/Interfaces/ITable.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    std::size_t length = 1 + data[0] % 3;
    if (size < 1 + length)
        return 0;
    std::string separator(reinterpret_cast<const char*>(data + 1), length);
    if (separator.find('\0') != std::string::npos)
        return 0;
    Fuzz::Try([&] {
        Core::Ptr<Data::Interfaces::ITable> table;
        Core::ErrorCode error;
        Data_ParseCsvWithSeparator(reinterpret_cast<const char*>(data + 1 + length), size - 1 - length,
                                   separator.c_str(), table.GetAddressOf(), error.GetAddressOf());
    });
    return 0;
}
