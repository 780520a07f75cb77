// Raw deflate read through the data library's inflating stream, in short reads, compared
// with zlib's own inflation of the same bytes.
#include "FuzzStreams.h"
#include "FuzzSupport.h"

#include <ZR/Data/Exports.h>

#include <Core/ErrorCode.h>

#include <zlib.h>

namespace {

constexpr std::size_t Limit = std::size_t(8) << 20;

// zlib's inflation of one raw deflate stream; false unless it ends.
bool ZlibInflate(const std::uint8_t* data, std::size_t size, std::string& out) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    unsigned char buffer[16384];
    int result = Z_OK;
    while (result == Z_OK && out.size() < Limit) {
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer), sizeof(buffer) - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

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
        const bool ended = ZlibInflate(data + 1, size - 1, reference);
        // A stream zlib reads to its end gives the same bytes here; one it cannot end is an error here.
        if (ended && ours.size() < Limit && reference.size() < Limit)
            Fuzz::Check(read && ours == reference, "inflated bytes differ from zlib's");
        if (!ended && reference.size() < Limit)
            Fuzz::Check(!read, "a deflate stream without its end was read without error");
    });
    return 0;
}
