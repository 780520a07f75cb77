#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A test-only LCMP writer: the inverse of the archive reader and the stream decoder.
namespace DalvoTesting::Lcmp {

using Bytes = std::vector<std::uint8_t>;

// Appends a byte stream of the given bytes at out's end (out is the archive so far,
// so fill boundaries are known); padding is chosen so the decoder's end search
// lands right after the terminator FF FF 00.
void EncodeByteStream(Bytes& out, const Bytes& bytes);
// Appends an integer stream (at least one value).
void EncodeIntStream(Bytes& out, const std::vector<std::int32_t>& values);
// Appends the member made from a LAS 1.0-1.2 file (header, VLRs, records):
// raw records or compressed chunks.
void EncodeMember(Bytes& out, const Bytes& las, bool raw);

struct Member {
    std::string name;
    Bytes las;
    bool raw = false;
};
// A whole archive: magic, members, directory and count.
Bytes EncodeArchive(const std::vector<Member>& members);

// A LAS 1.2 file of one point format with the given records (standard length each)
// and one VLR of vlrData bytes when vlrData is not empty.
Bytes MakeLas(int format, const std::vector<Bytes>& records, const Bytes& vlrData = {});

} // namespace DalvoTesting::Lcmp
