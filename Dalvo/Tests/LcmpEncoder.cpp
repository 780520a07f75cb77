/*
 * Packs LAS files into archives that the decoder must unpack to the same bytes. EncodeArchive
 * passes each member to EncodeMember, which stores the records raw or hands chunks of them to
 * EncodeChunk; there fields become columns, many of them differences from CLcmpCodec's own
 * predictions, and go out as arithmetic-coded streams, each behind its own model. The encoders
 * append to one buffer that must start at the archive's first byte, because offsets and stream
 * padding depend on its length.
 */
#include "LcmpEncoder.h"

#include <Las/CLcmpCodec.h>
#include <Las/LASPoint.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace DalvoTesting::Lcmp {

namespace {

template <class T>
T Load(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T>
void Append(Bytes& out, T value) {
    std::uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// Shares 10000 among the symbols by count and returns running upper bounds: symbol s owns the
// range from upper[s - 1] up to upper[s]. Bytes 0, 0, 1 get 6666 and 3333, the missing 1 goes to
// the largest share, and the bounds become 6667 and 10000.
std::array<std::uint16_t, 256> MakeModel(const Bytes& bytes) {
    std::array<std::uint64_t, 256> counts{};
    for (std::uint8_t b : bytes)
        ++counts[b];
    std::array<std::int64_t, 256> frequency{};
    std::int64_t sum = 0;
    for (std::size_t s = 0; s < 256; ++s) {
        // A symbol that occurs gets at least 1, since an empty range could not be coded.
        if (counts[s] > 0)
            frequency[s] = std::max<std::int64_t>(1, static_cast<std::int64_t>(counts[s] * 10000 / bytes.size()));
        sum += frequency[s];
    }
    std::array<std::uint16_t, 256> upper{};
    if (bytes.empty()) {
        upper.fill(10000);
        return upper;
    }
    while (sum != 10000) {
        auto largest = std::max_element(frequency.begin(), frequency.end());
        if (sum < 10000) {
            *largest += 10000 - sum;
            sum = 10000;
        } else {
            // Shares raised to 1 can push the sum over 10000. The excess comes off the largest
            // share, which with at most 256 symbols stays well above 0.
            --*largest;
            --sum;
        }
    }
    std::int64_t running = 0;
    for (std::size_t s = 0; s < 256; ++s) {
        running += frequency[s];
        upper[s] = static_cast<std::uint16_t>(running);
    }
    return upper;
}

} // namespace

void EncodeByteStream(Bytes& out, const Bytes& bytes) {
    const std::array<std::uint16_t, 256> upper = MakeModel(bytes);
    for (std::uint16_t h : upper)
        Append(out, h);
    std::vector<bool> bits;
    // A 16-bit arithmetic coder. From the full range, a symbol with bounds 5000 and 10000 gives
    // low 0x8000 and high 0xFFFF: the top bits agree, a 1 is written, and shifting restores the
    // full range.
    std::uint32_t low = 0, high = 0xFFFF, underflow = 0;
    std::uint64_t shifts = 0;
    for (std::uint8_t s : bytes) {
        const std::int64_t range = static_cast<std::int64_t>(high) - low + 1;
        const std::int64_t lower = s == 0 ? 0 : upper[s - 1];
        // high is computed first because both formulas need the old low.
        high = static_cast<std::uint32_t>(low + range * upper[s] / 10000 - 1) & 0xFFFF;
        low = static_cast<std::uint32_t>(low + range * lower / 10000) & 0xFFFF;
        for (;;) {
            if ((high & 0x8000) == (low & 0x8000)) {
                bits.push_back((high & 0x8000) != 0);
                for (; underflow > 0; --underflow)
                    bits.push_back((high & 0x8000) == 0);
            } else if ((low & 0x4000) && !(high & 0x4000)) {
                // low starts with 01 and high with 10, so the next bit is still open. The second
                // bit is dropped and counted, to be written later as the opposite of the bit that
                // settles.
                ++underflow;
                low &= 0x3FFF;
                high |= 0x4000;
            } else {
                break;
            }
            low = (low << 1) & 0xFFFF;
            high = ((high << 1) | 1) & 0xFFFF;
            ++shifts;
        }
    }
    // These bits select a quarter lying wholly within low to high, so whatever follows them still
    // decodes to the same symbols.
    bits.push_back((low & 0x4000) != 0);
    for (++underflow; underflow > 0; --underflow)
        bits.push_back((low & 0x4000) == 0);

    Bytes code((bits.size() + 7) / 8, 0);
    for (std::size_t k = 0; k < bits.size(); ++k)
        if (bits[k])
            code[k / 8] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
    // The decoder reads 16 bits ahead: its last bit is bit shifts + 15 of the code.
    const std::uint64_t codeStart = out.size();
    // q is the last byte the decoder reads, and fillStart begins the 256-byte block holding it:
    // with codeStart 600 and q 900 it is 856.
    const std::uint64_t q = codeStart + (shifts + 15) / 8;
    const std::uint64_t fillStart = codeStart + (q - codeStart) / 256 * 256;
    // The end search works from q, not from a stored length, so zeros go in before the terminator
    // until it returns the exact end.
    for (std::size_t padding = 0; padding < 1024; ++padding) {
        Bytes candidate = code;
        candidate.resize(code.size() + padding, 0);
        candidate.insert(candidate.end(), {0xFF, 0xFF, 0x00});
        const std::uint64_t end = codeStart + candidate.size();
        bool lands = true;
        // What follows this stream in the block is not known yet, so the end must come out right
        // with either filler.
        for (std::uint8_t filler : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            Bytes fill(256, filler);
            for (std::size_t k = 0; k < 256; ++k)
                if (fillStart + k >= codeStart && fillStart + k < end)
                    fill[k] = candidate[fillStart + k - codeStart];
            if (CLcmpCodec::FindStreamEnd(fill.data(), fill.size(), fillStart, q) != static_cast<std::int64_t>(end))
                lands = false;
        }
        if (lands) {
            out.insert(out.end(), candidate.begin(), candidate.end());
            return;
        }
    }
    throw std::logic_error("no padding makes the end search land after the terminator");
}

void EncodeIntStream(Bytes& out, const std::vector<std::int32_t>& values) {
    Append(out, values.at(0));
    Bytes codes;
    std::vector<std::uint32_t> magnitude;
    unsigned largest = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        const std::int32_t v = values[i];
        // The minimum has no positive counterpart. It takes code 1, size 0 with the sign set,
        // which no other value produces; the 0 keeps both vectors in step.
        if (v == std::numeric_limits<std::int32_t>::min()) {
            codes.push_back(1);
            magnitude.push_back(0);
            continue;
        }
        const std::uint32_t mag = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
        unsigned m = 0;
        // The limit of 4 also prevents a shift by 32. For -4660 the magnitude is 0x1234, so m is 2
        // and the code 5.
        while (m < 4 && (mag >> (8 * m)) != 0)
            ++m;
        largest = std::max(largest, m);
        codes.push_back(static_cast<std::uint8_t>((m << 1) | (v < 0 ? 1 : 0)));
        magnitude.push_back(mag);
    }
    EncodeByteStream(out, codes);
    // One plane per byte position, lowest first, with only the values long enough to have that
    // byte: 4660 and 255 give planes 34 FF and 12.
    for (unsigned p = 0; p < largest; ++p) {
        Bytes plane;
        for (std::size_t i = 0; i < codes.size(); ++i)
            if ((codes[i] >> 1) > p)
                plane.push_back(static_cast<std::uint8_t>(magnitude[i] >> (8 * p)));
        Append(out, static_cast<std::uint32_t>(plane.size()));
        EncodeByteStream(out, plane);
    }
}

namespace {

void EncodeChunk(Bytes& out, int format, const std::uint8_t* records, std::size_t recordLength, std::size_t n) {
    auto rec = [&](std::size_t i) { return records + i * recordLength; };
    auto byteStream = [&](auto field, bool difference) {
        // Differences wrap modulo 256: a flag going from 1 to 0 is stored as 255.
        Bytes bytes(n);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>(field(rec(i)) - (difference && i > 0 ? field(rec(i - 1)) : 0));
        EncodeByteStream(out, bytes);
    };
    auto wordStream = [&](std::size_t offset) {
        std::vector<std::int32_t> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = Load<std::uint16_t>(rec(i) + offset) - (i > 0 ? Load<std::uint16_t>(rec(i - 1) + offset) : 0);
        EncodeIntStream(out, v);
    };
    // The stream order is part of the format. Byte 14 is split over four streams: 0x5A gives
    // direction 1, return 2, number of returns 3 and edge 0.
    byteStream([](const std::uint8_t* r) { return r[17]; }, false);
    byteStream([](const std::uint8_t* r) { return (r[14] >> 6) & 1; }, true);
    byteStream([](const std::uint8_t* r) { return r[16]; }, true);
    byteStream([](const std::uint8_t* r) { return r[14] & 7; }, false);
    wordStream(18);
    byteStream([](const std::uint8_t* r) { return (r[14] >> 3) & 7; }, true);
    byteStream([](const std::uint8_t* r) { return r[14] >> 7; }, false);
    byteStream([](const std::uint8_t* r) { return r[15]; }, true);

    std::vector<std::int32_t> x(n), y(n), z(n), v(n);
    std::vector<std::uint16_t> intensity(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = Load<std::int32_t>(rec(i));
        y[i] = Load<std::int32_t>(rec(i) + 4);
        z[i] = Load<std::int32_t>(rec(i) + 8);
        intensity[i] = Load<std::uint16_t>(rec(i) + 12);
    }
    auto diff = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
    };
    // Y is predicted from x too, and Z from x and y, so a decoder must restore the columns in this
    // order.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = i == 0 ? x[0] : diff(x[i], CLcmpCodec::PredictX(x.data(), i));
    EncodeIntStream(out, v);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = i == 0 ? y[0] : diff(y[i], CLcmpCodec::PredictY(x.data(), y.data(), i));
    EncodeIntStream(out, v);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = i == 0 ? z[0] : diff(z[i], CLcmpCodec::PredictZ(x.data(), y.data(), z.data(), i));
    EncodeIntStream(out, v);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = i == 0 ? intensity[0] : intensity[i] - CLcmpCodec::PredictIntensity(z.data(), intensity.data(), i);
    EncodeIntStream(out, v);
    if (format == 1 || format == 3) {
        std::vector<std::int64_t> gps(n);
        std::vector<std::uint8_t> flags(n);
        std::vector<std::int32_t> high(n), low(n);
        for (std::size_t i = 0; i < n; ++i) {
            gps[i] = Load<std::int64_t>(rec(i) + 20);
            flags[i] = (rec(i)[14] >> 6) & 1;
        }
        for (std::size_t i = 0; i < n; ++i) {
            // The 64-bit difference wraps and is split into two halves: a step of -1 becomes -1
            // and -1, a step of 10 becomes 0 and 10.
            std::uint64_t value = static_cast<std::uint64_t>(gps[i]);
            if (i > 0)
                value -= static_cast<std::uint64_t>(CLcmpCodec::PredictGpsTime(gps.data(), flags.data(), i));
            high[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value >> 32));
            low[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        }
        EncodeIntStream(out, high);
        EncodeIntStream(out, low);
    }
    // Formats 4 and 5 get neither colours nor time: only their first 20 bytes reach the streams.
    if (format == 2 || format == 3) {
        const std::size_t rgb = static_cast<std::size_t>(LASPointLayout::RgbOffset(format));
        wordStream(rgb);
        wordStream(rgb + 2);
        wordStream(rgb + 4);
    }
}

} // namespace

void EncodeMember(Bytes& out, const Bytes& las, bool raw) {
    std::array<std::uint8_t, 235> block{};
    std::memcpy(block.data(), las.data(), std::min<std::size_t>(235, las.size()));
    Bytes aligned(232, 0);
    // The packed header is spread out for alignment: one padding byte goes in at 105 and four at
    // 132, which puts the twelve doubles at 136.
    std::memcpy(aligned.data(), block.data(), 105);
    std::memcpy(aligned.data() + 106, block.data() + 105, 26);
    std::memcpy(aligned.data() + 136, block.data() + 131, 96);
    // A first letter O instead of L marks raw records.
    if (raw)
        aligned[0] = 'O';
    out.insert(out.end(), aligned.begin(), aligned.end());
    const std::uint16_t headerSize = Load<std::uint16_t>(block.data() + 94);
    const std::uint32_t offset = Load<std::uint32_t>(block.data() + 96);
    if (Load<std::uint32_t>(block.data() + 100) != 0)
        out.insert(out.end(), las.begin() + headerSize, las.begin() + offset);
    const int format = block[104];
    const std::size_t recordLength = Load<std::uint16_t>(block.data() + 105);
    const std::uint32_t count = Load<std::uint32_t>(block.data() + 107);
    const std::uint8_t* records = las.data() + offset;
    if (raw) {
        out.insert(out.end(), records, records + count * recordLength);
        return;
    }
    // Only the last chunk can differ in size from ChunkPoints: 2500000 points make chunks of
    // 1000000 and 1500000. Prediction starts anew in each.
    for (std::uint32_t k = 0; k < CLcmpCodec::ChunkCount(count); ++k)
        EncodeChunk(out, format, records + static_cast<std::size_t>(k) * CLcmpCodec::ChunkPoints * recordLength,
                    recordLength, CLcmpCodec::ChunkSize(count, k));
}

Bytes EncodeArchive(const std::vector<Member>& members) {
    Bytes out;
    Append(out, std::uint32_t{0x4A3B2C1D});
    std::vector<std::uint32_t> offsets;
    for (const Member& member : members) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        EncodeMember(out, member.las, member.raw);
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
        // The offset lies at 0 and the name at 12. At most 255 characters are copied, so byte 267
        // stays 0 and ends the name.
        Bytes entry(268, 0);
        std::memcpy(entry.data(), &offsets[k], 4);
        std::memcpy(entry.data() + 12, members[k].name.data(), std::min<std::size_t>(255, members[k].name.size()));
        out.insert(out.end(), entry.begin(), entry.end());
    }
    // The count comes last, so a reader can find the directory from the archive's end.
    Append(out, static_cast<std::int32_t>(members.size()));
    return out;
}

Bytes MakeLas(int format, const std::vector<Bytes>& records, const Bytes& vlrData) {
    const std::uint16_t recordLength = static_cast<std::uint16_t>(LASPointLayout::StandardLength(format));
    Bytes las(227, 0);
    std::memcpy(las.data(), "LASF", 4);
    las[24] = 1;
    las[25] = 2;
    std::memcpy(las.data() + 26, "Dalvo test", 10);
    const std::uint16_t headerSize = 227;
    std::memcpy(las.data() + 94, &headerSize, 2);
    const std::uint32_t vlrCount = vlrData.empty() ? 0 : 1;
    // With 30 bytes of VLR data the records start at 227 + 54 + 30 = 311.
    const std::uint32_t offset = 227 + (vlrData.empty() ? 0 : 54 + static_cast<std::uint32_t>(vlrData.size()));
    std::memcpy(las.data() + 96, &offset, 4);
    std::memcpy(las.data() + 100, &vlrCount, 4);
    las[104] = static_cast<std::uint8_t>(format);
    std::memcpy(las.data() + 105, &recordLength, 2);
    const std::uint32_t count = static_cast<std::uint32_t>(records.size());
    std::memcpy(las.data() + 107, &count, 4);
    // Scales, offsets, then maximum and minimum for x, y and z. The bounds are fixed, not taken
    // from the records.
    const double scales[] = {0.01, 0.01, 0.01, 1000.0, 2000.0, 10.0, 50.0, -50.0, 60.0, -60.0, 7.0, -7.0};
    std::memcpy(las.data() + 131, scales, sizeof scales);
    if (!vlrData.empty()) {
        Bytes header(54, 0);
        std::memcpy(header.data() + 2, "DalvoTest", 9);
        header[18] = 7;
        const std::uint16_t length = static_cast<std::uint16_t>(vlrData.size());
        std::memcpy(header.data() + 20, &length, 2);
        las.insert(las.end(), header.begin(), header.end());
        las.insert(las.end(), vlrData.begin(), vlrData.end());
    }
    for (const Bytes& record : records) {
        Bytes r = record;
        // Shorter records are filled with zeros, longer ones cut.
        r.resize(recordLength, 0);
        las.insert(las.end(), r.begin(), r.end());
    }
    return las;
}

} // namespace DalvoTesting::Lcmp
