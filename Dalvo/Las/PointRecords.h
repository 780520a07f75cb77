/*
 * Reads and writes single LAS fields directly in raw bytes. LayoutOf gives a format's optional
 * offsets at compile time, and Fields uses them to choose between the record shapes of formats 0
 * to 5 and 6 to 10. All access ends in plain byte access or in Load and Store, which copy in the
 * machine's byte order; LAS is little-endian, so the values are right on little-endian machines.
 * Nothing checks lengths: a record must hold at least RecordLength(Format) bytes.
 */
#pragma once

// The one layout of LAS data in Dalvo: byte offsets of the public header fields,
// the point records of formats 0 to 10 and where each field lies in them. Both
// point families (the LASPoint objects and Corvane's views) read and write their
// records through these accessors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace LasRecords {

// Copies instead of casting the pointer, because fields lie at unaligned offsets, such as the
// doubles from XScale at 131. T must be trivially copyable.
template <class T>
T Load(const std::uint8_t* at) noexcept {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The type of value decides how many bytes are overwritten, so a caller must pass the field's
// exact width or name T.
template <class T>
void Store(std::uint8_t* at, T value) noexcept {
    std::memcpy(at, &value, sizeof value);
}

// Byte offsets of public header fields (LAS 1.4 layout; the 1.3 block ends at 235).
enum HeaderOffset : std::size_t {
    VersionMajor = 24,
    VersionMinor = 25,
    HeaderSize = 94,
    OffsetToPointData = 96,
    NumberOfVLRs = 100,
    PointDataFormat = 104,
    PointDataRecordLength = 105,
    NumberOfPointRecords = 107,
    // Five 32-bit counts, which end at 131, where the scales begin.
    LegacyPointsByReturn = 111,
    XScale = 131,
    YScale = 139,
    ZScale = 147,
    XOffset = 155,
    YOffset = 163,
    ZOffset = 171,
    // Maximum and minimum alternate by axis, 16 bytes from one axis to the next;
    // LasHeaderCheck::Fault steps through them that way.
    MaxX = 179,
    MinX = 187,
    MaxY = 195,
    MinY = 203,
    MaxZ = 211,
    MinZ = 219,
    // From here on the fields exist only in longer headers: this one needs 235 bytes, the
    // following ones the 375 of LAS 1.4. In a shorter header these offsets fall on data behind it.
    StartOfWaveformData = 227,
    StartOfFirstEVLR = 235,
    NumberOfEVLRs = 243,
    PointCount64 = 247,
    // Fifteen 64-bit counts: 255 + 15 * 8 = 375, the end of the LAS 1.4 header.
    PointsByReturn64 = 255,
};

// Byte-exact images of the point records, as stored in a LAS file.
template <int Format, int Length>
struct PointData {
    static constexpr int format = Format;
    static constexpr int length = Length;
    // A byte array has no padding or alignment needs, so records can lie back to back as in the
    // file.
    std::array<std::uint8_t, Length> bytes;
};

// Standard record length of a format, 0 for a format above 10.
constexpr int RecordLength(int format) {
    // The lengths are sums of the parts: format 5 is 20 basic bytes, 8 of GPS time, 6 of colour
    // and 29 of wave packet, 63 in all.
    constexpr int lengths[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
    return format >= 0 && format <= 10 ? lengths[format] : 0;
}

// Offsets of the optional fields of one format; -1 where the format lacks the field.
struct FieldLayout {
    // True for formats 0 to 5, whose flags share byte 14 and whose class has 5 bits.
    bool legacy;
    int gpsTime, rgb, nir, wave;
};

// Optional fields follow the basic record of 20 or 30 bytes without gaps, so an offset depends on
// what precedes it: the wave packet is at 28 in format 4 but at 34 in format 5, behind the
// colours.
constexpr FieldLayout LayoutOf(int format) {
    switch (format) {
    case 0: return {true, -1, -1, -1, -1};
    case 1: return {true, 20, -1, -1, -1};
    case 2: return {true, -1, 20, -1, -1};
    case 3: return {true, 20, 28, -1, -1};
    case 4: return {true, 20, -1, -1, 28};
    case 5: return {true, 20, 28, -1, 34};
    case 6: return {false, 22, -1, -1, -1};
    case 7: return {false, 22, 30, -1, -1};
    case 8: return {false, 22, 30, 36, -1};
    case 9: return {false, 22, -1, -1, 30};
    // Meant for format 10, but reached by every number outside 0 to 9, so the format has to be
    // checked beforehand.
    default: return {false, 22, 30, 36, 38};
    }
}

// The fields of a record of one format. Getters give 0 where the format lacks the
// field and setters leave the record alone; bit-field setters replace only their bits.
template <int Format>
struct Fields {
    static constexpr FieldLayout L = LayoutOf(Format);
    using In = const std::uint8_t*;
    using Out = std::uint8_t*;

    // The mask applies after the shift. A byte 14 of 0x51 in formats 0 to 5 reads as return 1 of
    // 2, scan direction 1 and edge 0.
    static std::uint8_t Bits(In r, int at, int shift, int mask) noexcept {
        return static_cast<std::uint8_t>((r[at] >> shift) & mask);
    }
    // The mask is given unshifted. Bits of value beyond it are dropped, so 9 written to a 3-bit
    // field is stored as 1 and the neighbouring fields stay intact.
    static void SetBits(Out r, int at, int shift, int mask, unsigned value) noexcept {
        r[at] = static_cast<std::uint8_t>((r[at] & ~(mask << shift)) | ((value & mask) << shift));
    }
    template <class V>
    static V Get(In r, int base, int offset) noexcept {
        // base is the start of a field group and offset the place within it; a base of -1 gives
        // zero without touching the record.
        return base < 0 ? V{} : Load<V>(r + base + offset);
    }
    template <class V>
    static void Put(Out r, int base, int offset, V value) noexcept {
        // A field the format lacks is skipped silently, so callers can set it without testing the
        // format.
        if (base >= 0)
            Store(r + base + offset, value);
    }

    static std::int32_t X(In r) noexcept { return Load<std::int32_t>(r); }
    static std::int32_t Y(In r) noexcept { return Load<std::int32_t>(r + 4); }
    static std::int32_t Z(In r) noexcept { return Load<std::int32_t>(r + 8); }
    static std::uint16_t Intensity(In r) noexcept { return Load<std::uint16_t>(r + 12); }
    static std::uint8_t ReturnNumber(In r) noexcept { return L.legacy ? Bits(r, 14, 0, 7) : Bits(r, 14, 0, 15); }
    static std::uint8_t NumberOfReturns(In r) noexcept { return L.legacy ? Bits(r, 14, 3, 7) : Bits(r, 14, 4, 15); }
    // In formats 6 to 10 byte 14 is filled by two 4-bit return fields, so direction and edge move
    // to the top of byte 15, above the channel and the four class flags.
    static std::uint8_t ScanDirectionFlag(In r) noexcept { return L.legacy ? Bits(r, 14, 6, 1) : Bits(r, 15, 6, 1); }
    static std::uint8_t EdgeOfFlightLine(In r) noexcept { return L.legacy ? Bits(r, 14, 7, 1) : Bits(r, 15, 7, 1); }
    // The class: bits 0-4 of byte 15 in formats 0 to 5, byte 16 in 6 to 10.
    static std::uint8_t Classification(In r) noexcept { return L.legacy ? Bits(r, 15, 0, 31) : r[16]; }
    // The whole classification byte (class and flags in formats 0 to 5).
    static std::uint8_t ClassificationByte(In r) noexcept { return L.legacy ? r[15] : r[16]; }
    // The rank and the 16-bit ScanAngle are separate fields and are not converted into each other:
    // each getter gives 0 in the formats of the other.
    static std::int8_t ScanAngleRank(In r) noexcept { return L.legacy ? Load<std::int8_t>(r + 16) : 0; }
    static std::uint8_t UserData(In r) noexcept { return r[17]; }
    // Bytes 18 and 19 hold the scan angle in formats 6 to 10, which pushes the source id to 20.
    static std::uint16_t PointSourceId(In r) noexcept { return Load<std::uint16_t>(r + (L.legacy ? 18 : 20)); }
    static double GpsTime(In r) noexcept { return Get<double>(r, L.gpsTime, 0); }
    // The same eight bytes as GpsTime, taken as an integer so that a bit pattern passes through
    // unchanged.
    static std::int64_t GpsTimeBits(In r) noexcept { return Get<std::int64_t>(r, L.gpsTime, 0); }
    static std::uint16_t Red(In r) noexcept { return Get<std::uint16_t>(r, L.rgb, 0); }
    static std::uint16_t Green(In r) noexcept { return Get<std::uint16_t>(r, L.rgb, 2); }
    static std::uint16_t Blue(In r) noexcept { return Get<std::uint16_t>(r, L.rgb, 4); }
    static std::uint8_t WavePacketDescriptorIndex(In r) noexcept { return Get<std::uint8_t>(r, L.wave, 0); }
    // The descriptor index takes one byte, so the packet's other fields start at odd distances
    // from its base.
    static std::uint64_t WaveformDataOffset(In r) noexcept { return Get<std::uint64_t>(r, L.wave, 1); }
    static std::uint32_t WaveformPacketSize(In r) noexcept { return Get<std::uint32_t>(r, L.wave, 9); }
    static float ReturnPointWaveformLocation(In r) noexcept { return Get<float>(r, L.wave, 13); }
    static float Xt(In r) noexcept { return Get<float>(r, L.wave, 17); }
    static float Yt(In r) noexcept { return Get<float>(r, L.wave, 21); }
    static float Zt(In r) noexcept { return Get<float>(r, L.wave, 25); }
    static std::uint16_t Nir(In r) noexcept { return Get<std::uint16_t>(r, L.nir, 0); }
    static std::int16_t ScanAngle(In r) noexcept { return L.legacy ? 0 : Load<std::int16_t>(r + 18); }
    static std::uint8_t ScannerChannel(In r) noexcept { return L.legacy ? 0 : Bits(r, 15, 4, 3); }
    static bool Synthetic(In r) noexcept { return L.legacy ? Bits(r, 15, 5, 1) : Bits(r, 15, 0, 1); }
    static bool KeyPoint(In r) noexcept { return L.legacy ? Bits(r, 15, 6, 1) : Bits(r, 15, 1, 1); }
    static bool Withheld(In r) noexcept { return L.legacy ? Bits(r, 15, 7, 1) : Bits(r, 15, 2, 1); }
    // Formats 0 to 5 have no overlap bit: classification 12 stands for it.
    static bool Overlap(In r) noexcept { return L.legacy ? Bits(r, 15, 0, 31) == 12 : Bits(r, 15, 3, 1); }

    static void SetX(Out r, std::int32_t v) noexcept { Store(r, v); }
    static void SetY(Out r, std::int32_t v) noexcept { Store(r + 4, v); }
    static void SetZ(Out r, std::int32_t v) noexcept { Store(r + 8, v); }
    static void SetIntensity(Out r, std::uint16_t v) noexcept { Store(r + 12, v); }
    static void SetReturnNumber(Out r, std::uint8_t v) noexcept {
        L.legacy ? SetBits(r, 14, 0, 7, v) : SetBits(r, 14, 0, 15, v);
    }
    static void SetNumberOfReturns(Out r, std::uint8_t v) noexcept {
        L.legacy ? SetBits(r, 14, 3, 7, v) : SetBits(r, 14, 4, 15, v);
    }
    static void SetScanDirectionFlag(Out r, std::uint8_t v) noexcept {
        L.legacy ? SetBits(r, 14, 6, 1, v) : SetBits(r, 15, 6, 1, v);
    }
    static void SetEdgeOfFlightLine(Out r, std::uint8_t v) noexcept {
        L.legacy ? SetBits(r, 14, 7, 1, v) : SetBits(r, 15, 7, 1, v);
    }
    static void SetClassification(Out r, std::uint8_t v) noexcept {
        // In formats 0 to 5 the three flags above the class survive, and a class over 31 loses its
        // high bits: 40 is stored as 8.
        L.legacy ? SetBits(r, 15, 0, 31, v) : Store(r + 16, v);
    }
    // Unlike SetClassification, this replaces the flags as well in formats 0 to 5.
    static void SetClassificationByte(Out r, std::uint8_t v) noexcept { r[L.legacy ? 15 : 16] = v; }
    static void SetScanAngleRank(Out r, std::int8_t v) noexcept {
        if (L.legacy)
            Store(r + 16, v);
    }
    static void SetUserData(Out r, std::uint8_t v) noexcept { r[17] = v; }
    static void SetPointSourceId(Out r, std::uint16_t v) noexcept { Store(r + (L.legacy ? 18 : 20), v); }
    static void SetGpsTime(Out r, double v) noexcept { Put(r, L.gpsTime, 0, v); }
    static void SetGpsTimeBits(Out r, std::int64_t v) noexcept { Put(r, L.gpsTime, 0, v); }
    static void SetRed(Out r, std::uint16_t v) noexcept { Put(r, L.rgb, 0, v); }
    static void SetGreen(Out r, std::uint16_t v) noexcept { Put(r, L.rgb, 2, v); }
    static void SetBlue(Out r, std::uint16_t v) noexcept { Put(r, L.rgb, 4, v); }
    static void SetWavePacketDescriptorIndex(Out r, std::uint8_t v) noexcept { Put(r, L.wave, 0, v); }
    static void SetWaveformDataOffset(Out r, std::uint64_t v) noexcept { Put(r, L.wave, 1, v); }
    static void SetWaveformPacketSize(Out r, std::uint32_t v) noexcept { Put(r, L.wave, 9, v); }
    static void SetReturnPointWaveformLocation(Out r, float v) noexcept { Put(r, L.wave, 13, v); }
    static void SetXt(Out r, float v) noexcept { Put(r, L.wave, 17, v); }
    static void SetYt(Out r, float v) noexcept { Put(r, L.wave, 21, v); }
    static void SetZt(Out r, float v) noexcept { Put(r, L.wave, 25, v); }
    static void SetNir(Out r, std::uint16_t v) noexcept { Put(r, L.nir, 0, v); }
    static void SetScanAngle(Out r, std::int16_t v) noexcept {
        if (!L.legacy)
            Store(r + 18, v);
    }
    static void SetScannerChannel(Out r, std::uint8_t v) noexcept {
        if (!L.legacy)
            SetBits(r, 15, 4, 3, v);
    }
    static void SetSynthetic(Out r, bool v) noexcept { L.legacy ? SetBits(r, 15, 5, 1, v) : SetBits(r, 15, 0, 1, v); }
    static void SetKeyPoint(Out r, bool v) noexcept { L.legacy ? SetBits(r, 15, 6, 1, v) : SetBits(r, 15, 1, 1, v); }
    static void SetWithheld(Out r, bool v) noexcept { L.legacy ? SetBits(r, 15, 7, 1, v) : SetBits(r, 15, 2, 1, v); }
    // In formats 0 to 5 setting the overlap replaces the class, which is not kept anywhere: class
    // 2 becomes 12, and clearing then gives 0, not 2. Clearing leaves a class other than 12 alone.
    static void SetOverlap(Out r, bool v) noexcept {
        if (!L.legacy)
            SetBits(r, 15, 3, 1, v);
        else if (v)
            SetBits(r, 15, 0, 31, 12);
        else if (Bits(r, 15, 0, 31) == 12)
            SetBits(r, 15, 0, 31, 0);
    }
};

} // namespace LasRecords
