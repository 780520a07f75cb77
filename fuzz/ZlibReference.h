#pragma once

// zlib's own inflation of the fuzz input, the reference the inflating readers are compared with.

#include <zlib.h>

#include <cstdint>
#include <string>

namespace Fuzz {

// Inflates with zlib (windowBits as inflateInit2 takes them: -15 raw deflate, 31 gzip) until
// out holds limit bytes. members: after a gzip member ends, the next one is read. True when
// the (last) stream ended; with members, only when nothing follows it.
inline bool ZlibInflate(const std::uint8_t* data, std::size_t size, int windowBits, bool members, std::size_t limit,
                        std::string& out) {
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    unsigned char buffer[16384];
    bool ended = false;
    while (out.size() < limit) {
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        const int result = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer), sizeof(buffer) - stream.avail_out);
        if (result == Z_STREAM_END) {
            ended = !members || stream.avail_in == 0;
            if (ended || inflateReset(&stream) != Z_OK)
                break;
            continue;
        }
        if (result != Z_OK)
            break;
    }
    inflateEnd(&stream);
    return ended;
}

} // namespace Fuzz
