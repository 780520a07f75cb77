// The server's small answers (id lists, the connection string, raster values, the sign-in
// token) read from outside text; the first byte chooses the reader.
#include "FuzzSupport.h"

#include <Tarsel/Json/AnswerJson.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text = Fuzz::Text(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0: Fuzz::Try([&] { (void)Tarsel::Json::ToIdSet(text); }); break;
    case 1: Fuzz::Try([&] { (void)Tarsel::Json::ToConnectionString(text); }); break;
    case 2: Fuzz::Try([&] { (void)Tarsel::Json::ToValues(text); }); break;
    default: Fuzz::Try([&] { (void)Tarsel::Json::ToToken(text); }); break;
    }
    return 0;
}
