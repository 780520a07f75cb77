/*
 * Reads LAS 1.0 to 1.4 files, decodes their points and saves changed classifications. Parse turns
 * the header and its records into a Header, working on a Source so that ReadHeader (memory) and
 * File (a descriptor) share the same checks; the offset arithmetic of File relies on those checks.
 * Points come from one of three places: the whole set in m_points, a cached block in m_block, or
 * direct reads at an offset. Once ReadAllPoints has run, m_points takes precedence, because it is
 * the one place that holds edits. SetClassification changes that copy, and Save writes it into a
 * new file that replaces the old one.
 */
#include <Outside/Las/LasFile.h>
#include <Outside/Las/Limits.h>

#include <Core/ReplaceFile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LAS {

namespace {

// Indexed by point data format, 0 to 10. These are the least record lengths; a longer record
// carries extra bytes after the standard fields.
constexpr std::uint16_t StandardLengths[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
// Indexed by the minor version. LAS 1.3 adds the 8-byte start of the waveform data (227 + 8 =
// 235), and 1.4 adds the 64-bit counts and the place of the extended records.
constexpr std::uint32_t HeaderSizes[5] = {227, 227, 227, 235, 375};
constexpr std::uint32_t VlrHeaderSize = 54;
constexpr std::uint32_t EvlrHeaderSize = 60;
constexpr std::uint32_t ExtraBytesDescriptorSize = 192;

[[noreturn]] void Fail(const std::string& name, const std::string& message) {
    throw std::runtime_error(name + ": " + message);
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// The bytes of a LAS file, read at offsets; a read past the end fails.
class Source {
public:
    // Parse sees only this interface, so it does not matter to its checks whether the bytes come
    // from memory or from a descriptor.
    virtual ~Source() = default;
    virtual std::uint64_t Size() const = 0;
    // False when fewer bytes could be read.
    virtual bool Read(std::uint64_t offset, void* out, std::size_t size) const = 0;
};

class MemorySource final : public Source {
public:
    // Borrows the bytes; they must stay valid while the source is in use.
    MemorySource(const void* data, std::size_t size) : m_data(static_cast<const std::uint8_t*>(data)), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, void* out, std::size_t size) const override {
        // Comparing with m_size - offset, after offset is known not to exceed m_size, keeps the
        // test from wrapping where offset + size could.
        if (offset > m_size || size > m_size - offset)
            return false;
        // The pointer may be null for an empty buffer, and memcpy must not be given a null pointer
        // even for 0 bytes.
        if (size != 0)
            std::memcpy(out, m_data + offset, size);
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// Fills the whole range or returns false; after a failure, out may be partly overwritten. pread
// leaves the descriptor's file position alone, so the threads of ReadCoordinates can read through
// one descriptor at the same time.
bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    while (size > 0) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return false;
        // One call may transfer less than was asked, and Linux caps a call at just under 2 GiB, so
        // the loop asks for at most 1 GiB and moves on by what it got.
        const std::size_t chunk = std::min<std::size_t>(size, std::size_t{1} << 30);
        const ssize_t got = ::pread(fd, bytes, chunk, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the end of the file, which here is a failure because bytes are still wanted.
        if (got <= 0)
            return false;
        bytes += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

class FileSource final : public Source {
public:
    // Borrows the descriptor and does not close it. The size is the one found at opening, so a
    // file that shrinks later is noticed only when ReadAt comes up short.
    FileSource(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, void* out, std::size_t size) const override {
        if (offset > m_size || size > m_size - offset)
            return false;
        return ReadAt(m_fd, offset, out, size);
    }

private:
    int m_fd;
    std::uint64_t m_size;
};

template <class T>
T Get(const std::uint8_t* bytes, std::size_t offset) {
    // Copied rather than cast, because LAS fields are packed and often unaligned. The bytes are
    // taken in the machine's own order, which matches LAS on little-endian machines. The caller
    // must make sure that the field lies within the buffer.
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// A fixed-size text field: up to its first NUL.
std::string Text(const std::uint8_t* bytes, std::size_t size) {
    // The field has no NUL when the text fills it, so the search is bounded by the field size.
    const auto* begin = reinterpret_cast<const char*>(bytes);
    return std::string(begin, strnlen(begin, size));
}

// The second sign of a compressed file, next to the high bits of the point format; Parse looks for
// both.
bool IsLaszipVlr(const Vlr& vlr) { return vlr.UserId == "laszip encoded" && vlr.RecordId == 22204; }

[[noreturn]] void FailLaz(const std::string& name) {
    Fail(name, "LAZ (compressed LAS) files cannot be read: no LAZ decoder is available");
}

// One VLR (54-byte header) or EVLR (60-byte header) at offset, whose data must end at or before limit.
Vlr ReadRecord(const Source& source, const std::string& name, std::uint64_t offset, std::uint64_t limit, bool extended,
               std::size_t number) {
    const std::uint32_t headerSize = extended ? EvlrHeaderSize : VlrHeaderSize;
    const char* kind = extended ? "extended variable-length record " : "variable-length record ";
    std::uint8_t bytes[EvlrHeaderSize];
    // offset is tested against limit first, so that the subtraction cannot wrap. The buffer has
    // the size of the larger header and serves both kinds.
    if (offset > limit || limit - offset < headerSize || !source.Read(offset, bytes, headerSize))
        Fail(name, kind + Number(number) + " at byte " + Number(offset) + " runs past " +
                       (extended ? std::string("the end of the file") : std::string("the start of the point data")));
    Vlr vlr;
    vlr.Extended = extended;
    // The first two bytes of either header are reserved and are skipped.
    vlr.UserId = Text(bytes + 2, 16);
    vlr.RecordId = Get<std::uint16_t>(bytes, 18);
    // The length takes 2 bytes in a plain record and 8 in an extended one, which is why the
    // description starts at byte 22 in one and 28 in the other.
    vlr.DataLength = extended ? Get<std::uint64_t>(bytes, 20) : Get<std::uint16_t>(bytes, 20);
    vlr.Description = Text(bytes + (extended ? 28 : 22), 32);
    vlr.DataOffset = offset + headerSize;
    // Cannot wrap, since the header was found to fit below limit. After this check, the end of the
    // data is at most limit and can serve as the start of the next record.
    if (vlr.DataLength > limit - vlr.DataOffset)
        Fail(name, kind + Number(number) + " (\"" + vlr.UserId + "\" " + Number(vlr.RecordId) + ") of " +
                       Number(vlr.DataLength) + " bytes runs past " +
                       (extended ? std::string("the end of the file") : std::string("the start of the point data")));
    // Waveform data packets stay in the file.
    const bool waveform = vlr.UserId == "LASF_Spec" && vlr.RecordId == 65535;
    // Returned before the size limit is applied, as such a record may be far larger; the caller
    // gets DataOffset and DataLength but no bytes in Data.
    if (waveform)
        return vlr;
    // Only extended records can reach this limit, because a plain record's 16-bit length ends at
    // 65535. The check stands before the resize so that a false length does not cause a huge
    // allocation.
    if (vlr.DataLength > MaxEvlrDataBytes)
        Fail(name, kind + Number(number) + " holds " + Number(vlr.DataLength) +
                       " bytes, more than the limit MaxEvlrDataBytes (" + Number(MaxEvlrDataBytes) + ")");
    vlr.Data.resize(static_cast<std::size_t>(vlr.DataLength));
    if (!source.Read(vlr.DataOffset, vlr.Data.data(), vlr.Data.size()))
        Fail(name, std::string("cannot read ") + kind + Number(number));
    // Set only after the bytes have arrived; Wkt and ReadExtraBytes test it before they use Data.
    vlr.DataRead = true;
    return vlr;
}

std::uint32_t ExtraElementSize(std::uint8_t base) {
    // Indexed by the base type 1 to 10; entry 0 only fills the gap.
    static constexpr std::uint8_t sizes[11] = {0, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
    return sizes[base];
}

// Turns each 192-byte descriptor into an ExtraBytesDescriptor with its place in the point record.
// It needs the point format, the record length and both record lists, so Parse calls it last. A
// file without the record simply has no descriptors.
void ReadExtraBytes(Header& header, const std::string& name) {
    const Vlr* vlr = header.FindVlr("LASF_Spec", 4);
    if (vlr == nullptr)
        return;
    if (!vlr->DataRead || vlr->Data.size() % ExtraBytesDescriptorSize != 0)
        Fail(name, "the extra bytes record holds " + Number(vlr->DataLength) + " bytes, not a multiple of 192");
    // Bytes of each point record after the standard fields; the descriptors together must fit into
    // it, though they may leave some undescribed.
    const std::uint32_t room = header.ExtraBytesSize();
    std::uint32_t used = 0;
    for (std::size_t at = 0; at < vlr->Data.size(); at += ExtraBytesDescriptorSize) {
        const std::uint8_t* bytes = vlr->Data.data() + at;
        ExtraBytesDescriptor descriptor;
        descriptor.DataType = bytes[2];
        descriptor.Options = bytes[3];
        descriptor.Name = Text(bytes + 4, 32);
        std::memcpy(descriptor.NoData.data(), bytes + 40, 24);
        std::memcpy(descriptor.Min.data(), bytes + 64, 24);
        std::memcpy(descriptor.Max.data(), bytes + 88, 24);
        for (int axis = 0; axis < 3; ++axis) {
            descriptor.Scale[axis] = Get<double>(bytes, 112 + 8 * axis);
            descriptor.Offset[axis] = Get<double>(bytes, 136 + 8 * axis);
        }
        descriptor.Description = Text(bytes + 160, 32);
        const std::uint8_t type = descriptor.DataType;
        // Type 0 is undocumented bytes, whose number stands in the options field. Elements and
        // ElementSize keep their defaults.
        if (type == 0) {
            descriptor.Size = descriptor.Options;
        } else if (type <= 30) {
            // Types 1 to 10 are single values, 11 to 20 pairs and 21 to 30 triples of the same ten
            // base types. Type 15 gives base 5 and 2 elements of 4 bytes, so 8 bytes in all.
            const std::uint8_t base = static_cast<std::uint8_t>((type - 1) % 10 + 1);
            descriptor.Elements = static_cast<std::uint32_t>((type - 1) / 10 + 1);
            descriptor.ElementSize = ExtraElementSize(base);
            descriptor.Size = descriptor.Elements * descriptor.ElementSize;
        } else {
            Fail(name, "extra bytes \"" + descriptor.Name + "\" have the reserved data type " + Number(type));
        }
        // Descriptors carry no offset of their own; their order gives it. In format 3 (34 bytes) a
        // first field of 2 bytes lies at 34 and the next at 36.
        descriptor.RecordOffset = StandardRecordLength(header.PointDataFormat) + used;
        used += descriptor.Size;
        // Checked after each descriptor, so used stays small and cannot overflow, and each stored
        // field lies within the record.
        if (used > room)
            Fail(name, "the extra bytes need " + Number(used) + " bytes, while the point records hold " + Number(room) +
                           " after the standard fields");
        header.ExtraBytes.push_back(std::move(descriptor));
    }
}

// Reads and checks the header, then the records before and after the points, then the extra bytes.
// Each check throws, so a returned Header satisfies all of them. The order matters: many later
// steps index, divide or subtract with values that an earlier check has bounded.
Header Parse(const Source& source, const std::string& name) {
    const std::uint64_t size = source.Size();
    std::uint8_t bytes[375] = {};
    // The header is read in three growing steps, 4 bytes, 26 bytes and the full size of its
    // version, so that a short or foreign file gets the message that fits it.
    if (size < 4 || !source.Read(0, bytes, 4) || std::memcmp(bytes, "LASF", 4) != 0)
        Fail(name, "not a LAS file (it does not start with \"LASF\")");
    if (size < 26 || !source.Read(0, bytes, 26))
        Fail(name, "the LAS header is cut short");
    Header header;
    header.VersionMajor = bytes[24];
    header.VersionMinor = bytes[25];
    if (header.VersionMajor != 1 || header.VersionMinor > 4)
        Fail(name, "LAS version " + Number(header.VersionMajor) + "." + Number(header.VersionMinor) +
                       " is not supported (1.0 to 1.4 are)");
    // The version check above keeps this index within the table.
    const std::uint32_t standardSize = HeaderSizes[header.VersionMinor];
    if (size < standardSize || !source.Read(0, bytes, standardSize))
        Fail(name, "the LAS 1." + Number(header.VersionMinor) + " header needs " + Number(standardSize) +
                       " bytes; the file has " + Number(size));

    header.FileSourceId = Get<std::uint16_t>(bytes, 4);
    header.GlobalEncoding = Get<std::uint16_t>(bytes, 6);
    std::memcpy(header.ProjectId.data(), bytes + 8, 16);
    header.SystemIdentifier = Text(bytes + 26, 32);
    header.GeneratingSoftware = Text(bytes + 58, 32);
    header.CreationDay = Get<std::uint16_t>(bytes, 90);
    header.CreationYear = Get<std::uint16_t>(bytes, 92);
    header.HeaderSize = Get<std::uint16_t>(bytes, 94);
    header.OffsetToPointData = Get<std::uint32_t>(bytes, 96);
    header.NumberOfVlrs = Get<std::uint32_t>(bytes, 100);
    const std::uint8_t format = bytes[104];
    header.PointDataRecordLength = Get<std::uint16_t>(bytes, 105);
    // The 32-bit count of the older layout; LAS 1.4 has a 64-bit count as well, read further down.
    const std::uint32_t legacyCount = Get<std::uint32_t>(bytes, 107);
    for (int r = 0; r < 5; ++r)
        header.PointsByReturn[r] = Get<std::uint32_t>(bytes, 111 + 4 * r);
    for (int axis = 0; axis < 3; ++axis) {
        header.Scale[axis] = Get<double>(bytes, 131 + 8 * axis);
        header.Offset[axis] = Get<double>(bytes, 155 + 8 * axis);
        // The bounds are stored as maximum then minimum for each axis, hence the step of 16: X has
        // its maximum at 179 and its minimum at 187, Y at 195 and 203.
        header.Max[axis] = Get<double>(bytes, 179 + 16 * axis);
        header.Min[axis] = Get<double>(bytes, 187 + 16 * axis);
    }
    header.PointCount = legacyCount;
    if (header.VersionMinor >= 3)
        header.StartOfWaveformData = Get<std::uint64_t>(bytes, 227);
    if (header.VersionMinor >= 4) {
        header.StartOfFirstEvlr = Get<std::uint64_t>(bytes, 235);
        header.NumberOfEvlrs = Get<std::uint32_t>(bytes, 243);
        const std::uint64_t count = Get<std::uint64_t>(bytes, 247);
        // In LAS 1.4 the 64-bit count wins. If it is 0 while the format is below 6, the 32-bit
        // count stays; formats from 6 on do not use that older field.
        if (count != 0 || format >= 6)
            header.PointCount = count;
        for (int r = 0; r < 15; ++r)
            header.PointsByReturn[r] = Get<std::uint64_t>(bytes, 255 + 8 * r);
    }

    // LAZ marks its point format with the high bits (and carries a laszip record).
    if ((format & 0xC0) != 0)
        FailLaz(name);
    header.PointDataFormat = format;
    // Must come before format is used as an index into StandardLengths.
    if (format > 10)
        Fail(name, "point data format " + Number(format) + " is not defined (0 to 10 are)");
    if (format >= 6 && header.VersionMinor < 4)
        Fail(name, "point data format " + Number(format) + " needs LAS 1.4; the file is LAS 1." +
                       Number(header.VersionMinor));
    if (header.HeaderSize < standardSize)
        Fail(name, "the header size " + Number(header.HeaderSize) + " is below the " + Number(standardSize) +
                       " bytes of LAS 1." + Number(header.VersionMinor));
    // Also makes the record length at least 20, so the divisions by it further on cannot be by 0
    // and the three 4-byte coordinates are present in each record.
    if (header.PointDataRecordLength < StandardLengths[format])
        Fail(name, "point records of " + Number(header.PointDataRecordLength) + " bytes are shorter than the " +
                       Number(StandardLengths[format]) + " bytes of point data format " + Number(format));
    // Keeps the offset at or below the file size, so the subtraction from size below cannot wrap.
    if (header.OffsetToPointData < header.HeaderSize || header.OffsetToPointData > size)
        Fail(name, "the point data offset " + Number(header.OffsetToPointData) + " lies outside the file (" +
                       Number(header.HeaderSize) + " to " + Number(size) + ")");
    // RoundToFile divides by the scale, and a NaN or infinite value here would spread to each
    // coordinate.
    for (int axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(header.Scale[axis]) || header.Scale[axis] == 0 || !std::isfinite(header.Offset[axis]))
            Fail(name, "the header's scale factors and offsets must be finite numbers and the scale factors not 0");
        if (!std::isfinite(header.Min[axis]) || !std::isfinite(header.Max[axis]))
            Fail(name, "the header's bounds are not finite numbers");
    }
    const std::uint64_t pointBytesAvailable = size - header.OffsetToPointData;
    // Dividing avoids the overflow that count times length could have with a false 64-bit count.
    // With 1000 bytes after the offset and records of 20 bytes, at most 50 points pass. Products
    // of PointCount and the record length elsewhere rely on this check.
    if (header.PointCount > pointBytesAvailable / header.PointDataRecordLength)
        Fail(name, "the header counts " + Number(header.PointCount) + " points of " +
                       Number(header.PointDataRecordLength) + " bytes from byte " + Number(header.OffsetToPointData) +
                       ", beyond the end of the file (" + Number(size) + " bytes)");

    // Records before the points; each takes at least 54 bytes below the point data offset, so a false count
    // ends at that offset.
    std::uint64_t at = header.HeaderSize;
    for (std::uint32_t index = 0; index < header.NumberOfVlrs; ++index) {
        header.Vlrs.push_back(ReadRecord(source, name, at, header.OffsetToPointData, false, index));
        // The records lie back to back, each starting where the data of the one before ends.
        at = header.Vlrs.back().DataOffset + header.Vlrs.back().DataLength;
        if (IsLaszipVlr(header.Vlrs.back()))
            FailLaz(name);
    }

    // Records after the points.
    if (header.VersionMinor >= 4 && header.NumberOfEvlrs > 0) {
        at = header.StartOfFirstEvlr;
        if (at < header.HeaderSize)
            Fail(name,
                 "the first extended variable-length record starts at byte " + Number(at) + ", inside the header");
        // Each extended record takes at least 60 bytes, so a false count ends with an error at the
        // end of the file.
        for (std::uint32_t index = 0; index < header.NumberOfEvlrs; ++index) {
            header.Evlrs.push_back(ReadRecord(source, name, at, size, true, index));
            at = header.Evlrs.back().DataOffset + header.Evlrs.back().DataLength;
        }
    } else if (header.VersionMinor == 3 && header.StartOfWaveformData != 0) {
        if (header.StartOfWaveformData < header.HeaderSize)
            Fail(name, "the waveform data record starts at byte " + Number(header.StartOfWaveformData) +
                           ", inside the header");
        // LAS 1.3 has no list of extended records, only this one waveform record; it goes into
        // Evlrs so that both versions are searched alike.
        header.Evlrs.push_back(ReadRecord(source, name, header.StartOfWaveformData, size, true, 0));
    }
    ReadExtraBytes(header, name);
    return header;
}

} // namespace

// Throws for an undefined format, while the members of Header and const_Point below choose a
// fallback for one.
std::uint16_t StandardRecordLength(std::uint8_t format) {
    if (format > 10)
        throw std::invalid_argument("point data format " + Number(format) + " is not defined");
    return StandardLengths[format];
}

bool Header::HasGpsTime() const { return PointDataFormat != 0 && PointDataFormat != 2; }
bool Header::HasColor() const {
    const std::uint8_t f = PointDataFormat;
    return f == 2 || f == 3 || f == 5 || f == 7 || f == 8 || f == 10;
}
bool Header::HasNir() const { return PointDataFormat == 8 || PointDataFormat == 10; }
bool Header::HasWavePacket() const {
    const std::uint8_t f = PointDataFormat;
    return f == 4 || f == 5 || f == 9 || f == 10;
}

std::uint32_t Header::ExtraBytesSize() const {
    // A Header from Parse has a format of at most 10. For any other format no standard part is
    // known, and the whole record counts as extra.
    const std::uint16_t standard = PointDataFormat <= 10 ? StandardLengths[PointDataFormat] : 0;
    return PointDataRecordLength > standard ? PointDataRecordLength - standard : 0;
}

// Searches the records before the points first, and the first match wins when a record occurs
// twice. The pointer leads into the header's own lists, so it is invalid once those lists change
// or the header is gone. Returns null when nothing matches.
const Vlr* Header::FindVlr(const std::string& userId, std::uint16_t recordId) const {
    for (const auto* list : {&Vlrs, &Evlrs})
        for (const Vlr& vlr : *list)
            if (vlr.RecordId == recordId && vlr.UserId == userId)
                return &vlr;
    return nullptr;
}

std::string Header::Wkt() const {
    // The coordinate system as OGC WKT text. An empty string means that there is no such record.
    const Vlr* vlr = FindVlr("LASF_Projection", 2112);
    if (vlr == nullptr || !vlr->DataRead)
        return {};
    const auto* text = reinterpret_cast<const char*>(vlr->Data.data());
    // The record may lack a closing NUL, so the record's length bounds the text.
    return std::string(text, strnlen(text, vlr->Data.size()));
}

// size is taken as the size of the whole file: a buffer with just the header of a file that has
// points fails the check of the point count. The Header holds copies, so data may be released
// afterwards. name serves the error messages.
Header ReadHeader(const void* data, std::size_t size, const std::string& name) {
    MemorySource source(data, size);
    return Parse(source, name);
}

// --- Points ---

namespace {

// Where the GPS time, NIR and wave packet start in each format's record (0: none).
constexpr std::uint8_t GpsOffsets[11] = {0, 20, 0, 20, 20, 20, 22, 22, 22, 22, 22};
// 0 can stand for "none" because byte 0 of a record belongs to the X coordinate. In formats 8 and
// 10 the near infrared value follows the colours, which take bytes 30 to 35.
constexpr std::uint8_t NirOffsets[11] = {0, 0, 0, 0, 0, 0, 0, 0, 36, 0, 36};
// The wave packet takes 29 bytes and ends the standard part: 28 + 29 = 57, the length of format 4.
constexpr std::uint8_t WaveOffsets[11] = {0, 0, 0, 0, 28, 34, 0, 0, 0, 30, 38};

} // namespace

double const_Point::GetGpsTime() const {
    const std::uint8_t offset = m_format <= 10 ? GpsOffsets[m_format] : 0;
    // A format without GPS time gives 0, which a stored time can also be; Header::HasGpsTime tells
    // the two apart.
    return offset == 0 ? 0.0 : Read<double>(offset);
}

std::uint16_t const_Point::GetNir() const {
    const std::uint8_t offset = m_format <= 10 ? NirOffsets[m_format] : 0;
    return offset == 0 ? 0 : Read<std::uint16_t>(offset);
}

std::uint8_t const_Point::GetWavePacketIndex() const {
    const std::uint8_t offset = m_format <= 10 ? WaveOffsets[m_format] : 0;
    // The packet starts with this one-byte index. The 8-byte offset at +1, the 4-byte size at +9
    // and four floats from +13 follow it, which explains the sums in the next three methods.
    return offset == 0 ? 0 : m_record[offset];
}

std::uint64_t const_Point::GetWaveByteOffset() const {
    const std::uint8_t offset = m_format <= 10 ? WaveOffsets[m_format] : 0;
    return offset == 0 ? 0 : Read<std::uint64_t>(offset + 1);
}

std::uint32_t const_Point::GetWavePacketSize() const {
    const std::uint8_t offset = m_format <= 10 ? WaveOffsets[m_format] : 0;
    return offset == 0 ? 0 : Read<std::uint32_t>(offset + 9);
}

std::array<float, 4> const_Point::GetWaveLocation() const {
    const std::uint8_t offset = m_format <= 10 ? WaveOffsets[m_format] : 0;
    // Zero-filled, so a format without wave packets returns four zeros.
    std::array<float, 4> values{};
    if (offset != 0)
        for (std::uint32_t index = 0; index < 4; ++index)
            values[index] = Read<float>(offset + 13 + 4 * index);
    return values;
}

std::span<const std::uint8_t> const_Point::GetExtraBytes() const {
    // With an undefined format the whole record counts as standard, and the span is empty.
    const std::uint16_t standard = m_format <= 10 ? StandardLengths[m_format] : m_length;
    return m_length > standard ? std::span<const std::uint8_t>(m_record + standard, m_length - standard)
                               : std::span<const std::uint8_t>();
}

// Decodes one element as a double and applies the descriptor's scale and offset. A NoData value is
// not singled out; the caller has to compare.
double const_Point::GetExtraValue(const ExtraBytesDescriptor& descriptor, std::uint32_t element) const {
    // Undocumented bytes have no elements to decode; GetExtraBytes gives them raw.
    if (descriptor.Elements == 0 || element >= descriptor.Elements)
        throw std::out_of_range("extra bytes \"" + descriptor.Name + "\" have no element " + Number(element));
    const std::uint32_t offset = descriptor.RecordOffset + element * descriptor.ElementSize;
    // The descriptor is passed in by the caller and may belong to another file, so its place is
    // checked against this record.
    if (offset + descriptor.ElementSize > m_length)
        throw std::out_of_range("extra bytes \"" + descriptor.Name + "\" lie outside the point record");
    // The same folding as in ReadExtraBytes: type 23 has base 3, an unsigned 16-bit number.
    const std::uint8_t base = static_cast<std::uint8_t>((descriptor.DataType - 1) % 10 + 1);
    double value = 0;
    switch (base) {
    case 1: value = Read<std::uint8_t>(offset); break;
    case 2: value = Read<std::int8_t>(offset); break;
    case 3: value = Read<std::uint16_t>(offset); break;
    case 4: value = Read<std::int16_t>(offset); break;
    case 5: value = Read<std::uint32_t>(offset); break;
    case 6: value = Read<std::int32_t>(offset); break;
    // Whole numbers beyond 2^53 lose their lowest digits in a double, here and in the signed case.
    case 7: value = static_cast<double>(Read<std::uint64_t>(offset)); break;
    case 8: value = static_cast<double>(Read<std::int64_t>(offset)); break;
    case 9: value = Read<float>(offset); break;
    default: value = Read<double>(offset); break;
    }
    // Scale and Offset hold three entries, so the index is held at 2 at most.
    const std::uint32_t axis = std::min<std::uint32_t>(element, 2);
    // The scale comes before the offset: a stored 1250 with scale 0.01 and offset 100 gives 112.5.
    if (descriptor.HasScale())
        value *= descriptor.Scale[axis];
    if (descriptor.HasOffset())
        value += descriptor.Offset[axis];
    return value;
}

// --- File ---

File::File(const std::filesystem::path& path, int openMode) : m_name(path.string()), m_openMode(openMode) {
    // Checked before the file is opened, so that this throw leaves no descriptor behind. The
    // descriptor is read-only even for OpenUpdate, since Save writes a new file.
    if (openMode != OpenHeaderOnly && openMode != OpenRead && openMode != OpenUpdate)
        throw std::invalid_argument(m_name + ": open mode " + std::to_string(openMode) + " is not known");
    // Non-blocking, so that a FIFO in place of the file cannot hold the open; only regular files are read.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0)
        Fail(m_name, std::string("cannot open the file: ") + std::strerror(errno));
    // The destructor does not run when a constructor throws, so the descriptor has to be closed
    // here.
    try {
        struct stat info {};
        if (::fstat(m_fd, &info) != 0)
            Fail(m_name, std::string("cannot read the file: ") + std::strerror(errno));
        if (!S_ISREG(info.st_mode))
            Fail(m_name, "not a regular file");
        m_size = static_cast<std::uint64_t>(info.st_size);
        // Size and modification time, in nanoseconds, are kept so that Save can tell whether the
        // file has changed since.
        m_mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        FileSource source(m_fd, static_cast<std::uint64_t>(info.st_size));
        m_header = Parse(source, m_name);
    } catch (...) {
        ::close(m_fd);
        throw;
    }
}

File::~File() {
    if (m_fd >= 0)
        ::close(m_fd);
}

Geometry::BoundingBox<Geometry::Point3<double>> File::BoundingBox() const {
    // Taken from the header as stored; the points are not consulted.
    return {{m_header.Min[0], m_header.Min[1], m_header.Min[2]}, {m_header.Max[0], m_header.Max[1], m_header.Max[2]}};
}

namespace {

std::int64_t RoundToFile(double value, double offset, double scale, const std::string& name) {
    // Rounds to the nearest unit, halves away from zero: 123.456 with offset 100 and scale 0.01
    // gives 2346. An infinite coordinate passes the NaN test and is held at the end of the range
    // below.
    const double units = std::round((value - offset) / scale);
    if (std::isnan(units))
        Fail(name, "a coordinate that is not a number has no file coordinate");
    // Held within the 64-bit range (2^63 is the first double above it).
    if (units >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    // -2^63 itself fits, so only values below it are replaced. Converting a double outside the
    // range would be undefined behaviour.
    if (units < -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(units);
}

} // namespace

Geometry::Point3<std::int64_t> File::ReverseTransform(double x, double y, double z) const {
    // The results may exceed the 32 bits that a point record has for a coordinate; code that
    // stores them there must check the range.
    return {RoundToFile(x, m_header.Offset[0], m_header.Scale[0], m_name),
            RoundToFile(y, m_header.Offset[1], m_header.Scale[1], m_name),
            RoundToFile(z, m_header.Offset[2], m_header.Scale[2], m_name)};
}

Geometry::Point3<double> File::TransformCoord(std::int64_t x, std::int64_t y, std::int64_t z) const {
    // The same formula as ToWorld, which applies it to whole runs of records.
    return {static_cast<double>(x) * m_header.Scale[0] + m_header.Offset[0],
            static_cast<double>(y) * m_header.Scale[1] + m_header.Offset[1],
            static_cast<double>(z) * m_header.Scale[2] + m_header.Offset[2]};
}

void File::CheckPointsAllowed() const {
    if (m_openMode != OpenRead && m_openMode != OpenUpdate)
        Fail(m_name, "the file was opened for its header only; its points are not read");
}

void File::ReadAllPoints() {
    CheckPointsAllowed();
    // Not just a saving: reading again would replace m_points and lose classifications that were
    // set but not saved.
    if (m_pointsRead)
        return;
    // The count times the record length was checked against the file's size when the header was read.
    const std::uint64_t bytes = m_header.PointCount * m_header.PointDataRecordLength;
    if (bytes > MaxPointDataBytes)
        Fail(m_name, "the points take " + Number(bytes) + " bytes, more than the limit MaxPointDataBytes (" +
                         Number(MaxPointDataBytes) + ")");
    auto points = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(bytes, 1));
    // Read into a local buffer first, so that a failed read leaves the File as it was.
    if (!ReadAt(m_fd, m_header.OffsetToPointData, points.get(), static_cast<std::size_t>(bytes)))
        Fail(m_name, "the file ended before its points (was it changed while open?)");
    m_points = std::move(points);
    m_pointsRead = true;
    // The block is no longer needed, since operator[] serves points from m_points from now on.
    m_block.reset();
    m_blockCount = 0;
}

namespace {

// x scale + offset of each axis of count records length bytes apart; the loop the reader's
// speed rests on.
void ToWorld(const std::uint8_t* records, std::uint16_t length, std::size_t count, const std::array<double, 3>& scale,
             const std::array<double, 3>& offset, Geometry::Point3<double>* out) {
    // Local copies, because out also points to doubles: through the references the compiler would
    // have to assume that a write to out may change scale or offset, and load them again for each
    // point.
    const double sx = scale[0], sy = scale[1], sz = scale[2];
    const double ox = offset[0], oy = offset[1], oz = offset[2];
    for (std::size_t i = 0; i < count; ++i, records += length) {
        std::int32_t xyz[3];
        // Each format starts with X, Y and Z as 32-bit integers. Records can have odd lengths, so
        // they are copied out rather than read through a cast pointer.
        std::memcpy(xyz, records, sizeof xyz);
        out[i] = {static_cast<double>(xyz[0]) * sx + ox, static_cast<double>(xyz[1]) * sy + oy,
                  static_cast<double>(xyz[2]) * sz + oz};
    }
}

// Points a thread is given at the least; smaller reads stay on the caller's thread.
constexpr std::size_t PointsPerPart = std::size_t{1} << 18;
// Limits the threads of one read even on machines with many more cores.
constexpr std::size_t MaxParts = 8;

std::size_t PartsFor(std::size_t count) {
    // hardware_concurrency may return 0 when the number is unknown.
    const std::size_t threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    // One million points give 1000000 / 262144 = 3 parts if there are that many threads; below
    // 524288 points there is a single part.
    return std::clamp<std::size_t>(count / PointsPerPart, 1, std::min(threads, MaxParts));
}

// Asks for huge pages over the whole 2 MiB pages inside the range; only advice, so a refusal is ignored.
void AdviseHugePages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    // The start is rounded up and the end down to 2 MiB: a range from 3 MiB to 9 MiB becomes 4 MiB
    // to 8 MiB. A range without a whole page gives end <= begin and no call.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Runs work(begin, end) over parts near-equal ranges of 0 .. count, the first on the calling thread;
// the first exception thrown is rethrown once all parts are done.
template <class Work>
void InParts(std::size_t count, std::size_t parts, const Work& work) {
    if (parts <= 1) {
        work(std::size_t{0}, count);
        return;
    }
    // One slot for each part, so the threads write their errors without a lock.
    std::vector<std::exception_ptr> errors(parts);
    const auto run = [&](std::size_t part) {
        try {
            // Each part ends where the next begins, and the last ends at count: 10 items in 3
            // parts are 0 to 3, 3 to 6 and 6 to 10.
            work(count * part / parts, count * (part + 1) / parts);
        } catch (...) {
            // An exception that left a thread's function would end the program, so it is kept for
            // the caller.
            errors[part] = std::current_exception();
        }
    };
    {
        // The jthreads join when this scope closes. That must happen before errors is read and
        // before run, which the threads use by reference, goes away.
        std::vector<std::jthread> threads;
        threads.reserve(parts - 1);
        for (std::size_t part = 1; part < parts; ++part)
            threads.emplace_back(run, part);
        run(0);
    }
    // "First" goes by the order of the parts, not by time.
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace

// Fills out with the coordinates of consecutive points, starting with point first. If a read
// fails, out may already be partly filled.
void File::ReadCoordinates(std::uint64_t first, std::span<Geometry::Point3<double>> out) {
    CheckPointsAllowed();
    // Written so that first + out.size() cannot wrap. An empty span is accepted even when first
    // equals the point count.
    if (first > m_header.PointCount || out.size() > m_header.PointCount - first)
        throw std::out_of_range(m_name + ": points " + Number(first) + " to " + Number(first + out.size()) +
                                " are out of range (" + Number(m_header.PointCount) + " points)");
    const std::uint16_t length = m_header.PointDataRecordLength;
    // A large buffer is filled by several threads, each writing its own part as it goes, so that the
    // first touch of a fresh buffer's pages is shared too; its aligned middle may take huge pages.
    const std::size_t parts = PartsFor(out.size());
    if (parts > 1)
        AdviseHugePages(out.data(), out.size_bytes());
    if (m_pointsRead) {
        InParts(out.size(), parts, [&](std::size_t begin, std::size_t end) {
            ToWorld(m_points.get() + (first + begin) * length, length, end - begin, m_header.Scale, m_header.Offset,
                    out.data() + begin);
        });
        return;
    }
    // Blocks small enough to stay in the cache between their read and their conversion.
    const std::size_t perBlock = std::max<std::size_t>(1, (std::size_t{256} << 10) / length);
    const auto readRange = [&](std::uint8_t* block, std::size_t begin, std::size_t end) {
        for (std::size_t done = begin; done < end;) {
            const std::size_t count = std::min(perBlock, end - done);
            if (!ReadAt(m_fd, m_header.OffsetToPointData + (first + done) * length, block, count * length))
                Fail(m_name, "the file ended before its points (was it changed while open?)");
            ToWorld(block, length, count, m_header.Scale, m_header.Offset, out.data() + done);
            done += count;
        }
    };
    if (parts <= 1) {
        // Kept for later calls, and still large enough then because the record length of a File
        // does not change. Calls on one File share this buffer and must not overlap.
        if (!m_readBlock)
            m_readBlock = std::make_unique_for_overwrite<std::uint8_t[]>(perBlock * length);
        readRange(m_readBlock.get(), 0, out.size());
        return;
    }
    InParts(out.size(), parts, [&](std::size_t begin, std::size_t end) {
        // Each part needs a block of its own, since the parts run at the same time.
        const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(perBlock * length);
        readRange(block.get(), begin, end);
    });
}

File::const_iterator File::begin() {
    // Iterating holds the whole point set in memory, so it is subject to MaxPointDataBytes;
    // operator[] and ReadCoordinates are not.
    ReadAllPoints();
    return {m_points.get(), m_header.PointDataFormat, m_header.PointDataRecordLength};
}

File::const_iterator File::end() {
    // Loads the points as begin does, because either may be called first; the second call returns
    // at once. Without points, both iterators have the same address.
    ReadAllPoints();
    return {m_points.get() + m_header.PointCount * m_header.PointDataRecordLength, m_header.PointDataFormat,
            m_header.PointDataRecordLength};
}

// Gives a point from m_points once all are read, otherwise from a cached block. That block is
// reused: a later call for an index outside it overwrites the bytes at the address given to the
// earlier point.
const_Point File::operator[](std::uint64_t index) {
    CheckPointsAllowed();
    if (index >= m_header.PointCount)
        throw std::out_of_range(m_name + ": point index " + Number(index) + " is out of range (" +
                                Number(m_header.PointCount) + " points)");
    const std::uint16_t length = m_header.PointDataRecordLength;
    if (m_pointsRead)
        return {m_points.get() + index * length, m_header.PointDataFormat, length};
    // With m_blockCount at 0 no index passes as cached, and the block is read.
    if (index < m_blockFirst || index >= m_blockFirst + m_blockCount) {
        // Blocks of about 1 MiB, aligned, so that runs of neighbouring records cost one read.
        const std::uint64_t perBlock = std::max<std::uint64_t>(1, (std::uint64_t{1} << 20) / length);
        if (!m_block)
            m_block = std::make_unique_for_overwrite<std::uint8_t[]>(perBlock * length);
        // Cleared before the read: if it fails halfway, the buffer holds mixed bytes, and the old
        // range must no longer vouch for them.
        m_blockCount = 0;
        // With records of 34 bytes a block holds 30840 points, so index 100000 loads the block
        // that starts at 92520. The last block may be shorter.
        const std::uint64_t first = index - index % perBlock;
        const std::uint64_t count = std::min(perBlock, m_header.PointCount - first);
        if (!ReadAt(m_fd, m_header.OffsetToPointData + first * length, m_block.get(),
                    static_cast<std::size_t>(count * length)))
            Fail(m_name, "the file ended before its points (was it changed while open?)");
        m_blockFirst = first;
        m_blockCount = count;
    }
    return {m_block.get() + (index - m_blockFirst) * length, m_header.PointDataFormat, length};
}

// Reads just the 8 bytes of the time and leaves the cached block alone, which suits samples spread
// over the whole file, such as those of MedianGpsTime.
double File::ReadGpsTime(std::uint64_t index) {
    CheckPointsAllowed();
    if (index >= m_header.PointCount)
        throw std::out_of_range(m_name + ": point index " + Number(index) + " is out of range (" +
                                Number(m_header.PointCount) + " points)");
    const std::uint8_t format = m_header.PointDataFormat;
    const std::uint8_t offset = format <= 10 ? GpsOffsets[format] : 0;
    // A format without GPS time gives 0, as const_Point::GetGpsTime does.
    if (offset == 0)
        return 0.0;
    const std::uint16_t length = m_header.PointDataRecordLength;
    if (m_pointsRead)
        return const_Point(m_points.get() + index * length, format, length).GetGpsTime();
    double time = 0.0;
    if (!ReadAt(m_fd, m_header.OffsetToPointData + index * length + offset, &time, sizeof time))
        Fail(m_name, "the file ended before its points (was it changed while open?)");
    return time;
}

// Changes the class in memory only; the file stays as it is until Save.
void File::SetClassification(std::uint64_t index, std::uint8_t classification) {
    if (m_openMode != OpenUpdate)
        Fail(m_name, "the file was not opened for update; its points cannot be changed");
    if (index >= m_header.PointCount)
        throw std::out_of_range(m_name + ": point index " + Number(index) + " is out of range (" +
                                Number(m_header.PointCount) + " points)");
    const bool extended = m_header.PointDataFormat >= 6;
    // Rejected rather than cut: the bits above the fifth are flags of the point.
    if (!extended && classification > 31)
        throw std::invalid_argument(m_name + ": class " + Number(classification) +
                                    " does not fit the 5 bits of point format " + Number(m_header.PointDataFormat));
    // Comes after the checks, so a wrong call does not load the points. It does nothing when they
    // are already in memory, which keeps earlier changes.
    ReadAllPoints();
    std::uint8_t* record = m_points.get() + index * m_header.PointDataRecordLength;
    std::uint8_t& byte = record[extended ? 16 : 15];
    // Formats from 6 on have a whole byte for the class. Older ones share it with three flags in
    // the high bits, which are kept: 0xA2 with class 6 becomes 0xA6.
    const std::uint8_t changed = extended ? classification : static_cast<std::uint8_t>((byte & 0xE0) | classification);
    // Setting the class a point already has does not mark the file as modified.
    if (changed != byte) {
        byte = changed;
        m_modified = true;
    }
}

// Writes a complete new file and puts it in place of the old one. It writes whenever it is called,
// without asking m_modified.
void File::Save(int header) {
    if (m_openMode != OpenUpdate)
        Fail(m_name, "the file was not opened for update; it cannot be saved");
    if (header != SaveKeepHeader)
        throw std::invalid_argument(m_name + ": header value " + std::to_string(header) + " is not known");
    if (!m_pointsRead)
        ReadAllPoints();
    // Looked up by path, not through m_fd: if another file has taken the name, the descriptor
    // would still show the old one.
    struct stat now {};
    if (::stat(m_name.c_str(), &now) != 0 || static_cast<std::uint64_t>(now.st_size) != m_size ||
        static_cast<std::int64_t>(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec != m_mtime)
        Fail(m_name, "the file changed since it was opened; it is not saved");
    // The file is rewritten beside itself and renamed over; it keeps its mode.
    std::optional<Core::FileBeside> out;
    try {
        out.emplace(m_name);
    } catch (const std::system_error& error) {
        Fail(m_name, "cannot make the temporary file: " + error.code().message());
    }
    // The bytes before and after the points from the file as opened, the points from memory.
    const std::uint64_t pointBytes = m_header.PointCount * m_header.PointDataRecordLength;
    // The first byte after the points; extended records usually follow there.
    const std::uint64_t after = m_header.OffsetToPointData + pointBytes;
    // Turns errors of the temporary file into the same kind of error as the rest, with the file's
    // name in front.
    auto write = [&](const std::uint8_t* data, std::size_t size) {
        try {
            out->Write(std::string_view(reinterpret_cast<const char*>(data), size));
        } catch (const std::system_error& error) {
            Fail(m_name, "cannot write the temporary file: " + error.code().message());
        }
    };
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    auto copy = [&](std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t at = from; at < to;) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - at));
            if (!ReadAt(m_fd, at, buffer.data(), count))
                Fail(m_name, "the file ended early while it was saved");
            write(buffer.data(), count);
            at += count;
        }
    };
    // The three pieces must be written in file order, as each is appended to the one before.
    // Together they make exactly m_size bytes, so the offsets in the header stay right.
    copy(0, m_header.OffsetToPointData);
    write(m_points.get(), static_cast<std::size_t>(pointBytes));
    copy(after, m_size);
    try {
        // Reached only after each write has succeeded; an error before this point leaves the
        // method without replacing the file.
        out->Commit();
    } catch (const std::system_error& error) {
        Fail(m_name, "cannot replace the file: " + error.code().message());
    }
    struct stat saved {};
    if (::stat(m_name.c_str(), &saved) == 0) {
        // Refreshed so that the next Save does not take this one for a foreign change. m_fd still
        // refers to the replaced file, which serves for another Save: its bytes around the points
        // are the same, and the points come from memory.
        m_size = static_cast<std::uint64_t>(saved.st_size);
        m_mtime = static_cast<std::int64_t>(saved.st_mtim.tv_sec) * 1000000000 + saved.st_mtim.tv_nsec;
    }
    m_modified = false;
}

} // namespace LAS
