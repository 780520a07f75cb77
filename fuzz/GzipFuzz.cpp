// gzip data (one or more members) read through the data library's inflating stream,
// compared with zlib's reading of every member.
#include "FuzzStreams.h"
#include "FuzzSupport.h"
#include "ZlibReference.h"

#include <ZR/Data/Exports.h>

#include <Core/ErrorCode.h>

namespace {

constexpr std::size_t Limit = std::size_t(8) << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint64_t chunk = 1 + data[0] % 64;
    Fuzz::Try([&] {
        Core::Ptr<Platform::Interfaces::IStream> inflated;
        Core::ErrorCode error;
        if (!ZRData_ReadGZip(Fuzz::MakeInputStream(data + 1, size - 1, chunk).GetRaw(), inflated.GetAddressOf(),
                             error.GetAddressOf()))
            return;
        std::string ours;
        const bool read = Fuzz::ReadToEnd(*inflated, ours, Limit, 1 + data[0] % 5 * 3000);
        std::string reference;
        const bool complete = Fuzz::ZlibInflate(data + 1, size - 1, 31, true, Limit, reference);
        // Data whose members all end with nothing after them reads alike here.
        if (complete && ours.size() < Limit && reference.size() < Limit)
            Fuzz::Check(read && ours == reference, "gzip bytes differ from zlib's");
    });
    return 0;
}
