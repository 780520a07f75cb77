// Inflating a zlib or gzip tile (of one or more gzip members) into memory, bounded by
// MaxInflatedTileBytes.
#include <ZR/Renderers/VectorTiles/VectorTiles.h>

#include <Core/StringFormat.h>
#include <Platform/AppResult.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

namespace ZR::Spatial::Vector::impl {

namespace {

constexpr const char* SourceName = "Source/Private/Spatial/VectorTiles/VectorTiles";

} // namespace

namespace details {

// On success output holds exactly the inflated bytes; on failure it is empty and the result is
// false.
bool zlib_decompress(const std::byte* data, std::uint64_t size, std::vector<std::byte>& output) {
    output.clear();
    const bool gzip = size >= 2 && data[0] == std::byte{0x1F} && data[1] == std::byte{0x8B};
    z_stream stream{};
    // 15 is zlib's largest window, and adding 32 makes it detect a zlib or gzip header by itself.
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data));
    std::uint64_t remainingIn = size;
    std::uint64_t total = 0;
    // The first growth step is twice the compressed size, held between 4 KiB and 16 MiB: 1000
    // bytes give 4096, 100000 give 200000.
    std::uint64_t chunk = std::clamp<std::uint64_t>(size * 2, 4096, 1u << 24);
    int result = Z_OK;
    std::string failure;
    for (;;) {
        // avail_in is a 32-bit count, so larger input is handed over in pieces. next_in needs no
        // reset, since inflate advances it through the one contiguous buffer.
        if (stream.avail_in == 0 && remainingIn > 0) {
            const auto take = static_cast<uInt>(std::min<std::uint64_t>(remainingIn, UINT_MAX));
            stream.avail_in = take;
            remainingIn -= take;
        }
        if (total == output.size()) {
            if (output.size() >= MaxInflatedTileBytes) {
                failure = Core::StringFormat("inflated tile exceeds %llu bytes",
                                             static_cast<unsigned long long>(MaxInflatedTileBytes));
                break;
            }
            output.resize(std::min<std::uint64_t>(output.size() + chunk, MaxInflatedTileBytes));
            chunk = std::min<std::uint64_t>(chunk * 2, 1u << 26);
        }
        const std::uint64_t room = output.size() - total;
        // Set anew on each turn because the resize above may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + total);
        stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(room, UINT_MAX));
        const uInt before = stream.avail_out;
        result = inflate(&stream, remainingIn == 0 ? Z_FINISH : Z_NO_FLUSH);
        total += before - stream.avail_out;
        if (result == Z_STREAM_END) {
            // Members of a gzip file follow each other, and are read as one, as gzip does.
            const std::uint64_t at = size - remainingIn - stream.avail_in;
            // at is the offset of the first byte inflate has not consumed: with 300 bytes in and
            // 180 still unread, it is 120.
            const bool member = size - at >= 2 && data[at] == std::byte{0x1F} && data[at + 1] == std::byte{0x8B};
            // Bytes after the end that do not start another gzip member are ignored, and the
            // result still counts as success.
            if (!gzip || !member || inflateReset(&stream) != Z_OK)
                break;
            result = Z_OK;
            continue;
        }
        // Z_BUF_ERROR with output room left and no input to come means the data was cut short;
        // empty input ends here too. With the room used up it only asks for another turn and a
        // larger buffer.
        if (result == Z_BUF_ERROR && stream.avail_out != 0 && stream.avail_in == 0 && remainingIn == 0) {
            failure = "unexpected end of compressed tile";
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            failure = stream.msg != nullptr ? stream.msg : zError(result);
            break;
        }
    }
    inflateEnd(&stream);
    if (!failure.empty()) {
        output.clear();
        Platform::Logger::AppResult failed(Platform::Logger::LevelError,
                                           "ZR::Spatial::Vector::impl::details::zlib_decompress", SourceName, 691, "%s",
                                           failure.c_str());
        return false;
    }
    output.resize(total);
    return true;
}

} // namespace details

} // namespace ZR::Spatial::Vector::impl
