// HTTP dates and the decimal fields read from them.
#include "FuzzSupport.h"

#include <Platform/Http/HttpDates.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = Fuzz::Text(data, size);
    Fuzz::Try([&] { Platform::Network::HttpInternal::ParseHttpDate(text); });
    Fuzz::Try([&] { Platform::Network::HttpInternal::ParseInt32(text); });
    return 0;
}
