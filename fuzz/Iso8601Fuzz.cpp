// ISO 8601 date-time texts.
#include "FuzzSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IDateTime.h>

#include <string>

// Parses the input once as a date-time and drops the result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser takes a pointer without a length, so the view is copied to gain a terminating
    // zero.
    std::string text(Fuzz::Text(data, size));
    Fuzz::Try([&] {
        Core::Ptr<Data::Interfaces::IDateTime> dateTime;
        Core::ErrorCode error;
        Data_CreateDateTimeFromIso8601(text.c_str(), dateTime.GetAddressOf(), error.GetAddressOf());
    });
    return 0;
}
