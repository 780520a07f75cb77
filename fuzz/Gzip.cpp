// gzip data (one or more members) read through the data library's inflating stream,
// compared with zlib's reading of every member.
#include "FuzzStreams.h"
#include "FuzzSupport.h"

#include <ZR/Data/Exports.h>

#include <Core/ErrorCode.h>

#include <zlib.h>

namespace {

constexpr std::size_t Limit = std::size_t(8) << 20;

// zlib's inflation of all gzip members; false unless every member ends and nothing follows.
bool ZlibGunzip(const std::uint8_t* data, std::size_t size, std::string& out) {
    z_stream stream{};
    if (inflateInit2(&stream, 31) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    unsigned char buffer[16384];
    bool complete = false;
    while (out.size() < Limit) {
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        const int result = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer), sizeof(buffer) - stream.avail_out);
        if (result == Z_STREAM_END) {
            complete = stream.avail_in == 0;
            if (complete || inflateReset(&stream) != Z_OK)
                break;
            continue;
        }
        if (result != Z_OK)
            break;
    }
    inflateEnd(&stream);
    return complete;
}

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
        const bool complete = ZlibGunzip(data + 1, size - 1, reference);
        // Data whose members all end with nothing after them reads alike here.
        if (complete && ours.size() < Limit && reference.size() < Limit)
            Fuzz::Check(read && ours == reference, "gzip bytes differ from zlib's");
    });
    return 0;
}
