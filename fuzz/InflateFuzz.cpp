// Raw deflate read through the data library's inflating stream, in short reads, compared
// with zlib's own inflation of the same bytes.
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
    // The first byte sets the source's largest read, the rest is the deflate data.
    const std::uint64_t chunk = 1 + data[0] % 64;
    Fuzz::Try([&] {
        Core::Ptr<Platform::Interfaces::IStream> inflated;
        Core::ErrorCode error;
        if (!ZRData_ReadDeflate(Fuzz::MakeInputStream(data + 1, size - 1, chunk).GetRaw(), inflated.GetAddressOf(),
                                error.GetAddressOf()))
            return;
        std::string ours;
        const bool read = Fuzz::ReadToEnd(*inflated, ours, Limit, 1 + data[0] % 7 * 1000);
        std::string reference;
        const bool ended = Fuzz::ZlibInflate(data + 1, size - 1, -15, false, Limit, reference);
        // A stream zlib reads to its end gives the same bytes here; one it cannot end is an error here.
        if (ended && ours.size() < Limit && reference.size() < Limit)
            Fuzz::Check(read && ours == reference, "inflated bytes differ from zlib's");
        if (!ended && reference.size() < Limit)
            Fuzz::Check(!read, "a deflate stream without its end was read without error");
    });
    return 0;
}
