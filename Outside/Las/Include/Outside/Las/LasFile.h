#pragma once

// A reader of ASPRS LAS files, versions 1.0 to 1.4, point data formats 0 to 10, with their variable-length
// records, extended variable-length records and extra bytes. LAZ (compressed) files are refused. Every size
// in a header is checked against the bytes of the file before anything is allocated for it; failures are
// exceptions with a text that names the file.

#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#define LAS_API __attribute__((visibility("default")))

namespace LAS {

// Open modes of File: the header and records only, the points too, or the points for a change
// of their classes that Save writes back.
inline constexpr int OpenHeaderOnly = 0;
inline constexpr int OpenRead = 1;
inline constexpr int OpenUpdate = 3;
// Save's header value: the header is written as it was read (a class change touches no field).
inline constexpr int SaveKeepHeader = 1;

// A variable-length record (before the points) or an extended one (after them, LAS 1.3 and 1.4).
struct LAS_API Vlr {
    std::string UserId;
    std::uint16_t RecordId = 0;
    std::string Description;
    bool Extended = false;
    std::uint64_t DataOffset = 0; // of the data in the file
    std::uint64_t DataLength = 0;
    bool DataRead = false; // waveform data packets stay in the file
    std::vector<std::uint8_t> Data;
};

// One extra-bytes descriptor of the "LASF_Spec" record 4: a named value stored after the standard fields
// of every point record.
struct LAS_API ExtraBytesDescriptor {
    std::uint8_t DataType = 0; // 0 undocumented bytes, 1-10 one value, 11-30 arrays of 2 and 3 (deprecated)
    std::uint8_t Options = 0;  // bits: 0 no_data, 1 min, 2 max, 3 scale, 4 offset
    std::string Name;
    std::string Description;
    std::uint32_t RecordOffset = 0; // of the value in the point record
    std::uint32_t Size = 0;         // bytes of the value
    std::uint32_t Elements = 0;     // 1 to 3; 0 for undocumented bytes
    std::uint32_t ElementSize = 0;
    std::array<double, 3> Scale{1, 1, 1};
    std::array<double, 3> Offset{0, 0, 0};
    std::array<std::uint8_t, 24> NoData{};
    std::array<std::uint8_t, 24> Min{};
    std::array<std::uint8_t, 24> Max{};

    bool HasScale() const { return (Options & 8) != 0; }
    bool HasOffset() const { return (Options & 16) != 0; }
};

struct LAS_API Header {
    std::uint16_t FileSourceId = 0;
    std::uint16_t GlobalEncoding = 0;
    std::array<std::uint8_t, 16> ProjectId{};
    std::uint8_t VersionMajor = 0;
    std::uint8_t VersionMinor = 0;
    std::string SystemIdentifier;
    std::string GeneratingSoftware;
    std::uint16_t CreationDay = 0;
    std::uint16_t CreationYear = 0;
    std::uint16_t HeaderSize = 0;
    std::uint32_t OffsetToPointData = 0;
    std::uint32_t NumberOfVlrs = 0;
    std::uint8_t PointDataFormat = 0;
    std::uint16_t PointDataRecordLength = 0;
    std::uint64_t PointCount = 0; // the 64-bit count of LAS 1.4 when given, else the legacy count
    std::array<std::uint64_t, 15> PointsByReturn{};
    std::array<double, 3> Scale{};
    std::array<double, 3> Offset{};
    std::array<double, 3> Min{};
    std::array<double, 3> Max{};
    std::uint64_t StartOfWaveformData = 0;
    std::uint64_t StartOfFirstEvlr = 0;
    std::uint32_t NumberOfEvlrs = 0;
    std::vector<Vlr> Vlrs;
    std::vector<Vlr> Evlrs;
    std::vector<ExtraBytesDescriptor> ExtraBytes;

    bool HasGpsTime() const;
    bool HasColor() const;
    bool HasNir() const;
    bool HasWavePacket() const;
    // Bytes of a point record after the format's standard fields.
    std::uint32_t ExtraBytesSize() const;
    // The first record (VLR, then EVLR) with the user id and record id, or null.
    const Vlr* FindVlr(const std::string& userId, std::uint16_t recordId) const;
    // The text of the OGC coordinate system WKT record, "" when there is none.
    std::string Wkt() const;
};

// The standard record length of a point data format (0 to 10).
LAS_API std::uint16_t StandardRecordLength(std::uint8_t format);

// Reads the header and its records from a whole file in memory (the bytes are not kept). name goes into
// the texts of failures.
LAS_API Header ReadHeader(const void* data, std::size_t size, const std::string& name = "memory");

// A view of one point record; valid while the memory it looks at (the file's points or its random-access
// block) is.
class LAS_API const_Point {
public:
    const_Point() = default;
    const_Point(const std::uint8_t* record, std::uint8_t format, std::uint16_t length)
        : m_record(record), m_format(format), m_length(length) {}

    // Integer file coordinates.
    std::int32_t GetX() const { return Read<std::int32_t>(0); }
    std::int32_t GetY() const { return Read<std::int32_t>(4); }
    std::int32_t GetZ() const { return Read<std::int32_t>(8); }
    std::uint16_t GetIntensity() const { return Read<std::uint16_t>(12); }
    std::uint8_t GetReturnNumber() const { return Extended() ? m_record[14] & 15 : m_record[14] & 7; }
    std::uint8_t GetNumberOfReturns() const { return Extended() ? m_record[14] >> 4 : (m_record[14] >> 3) & 7; }
    std::uint8_t GetScanDirectionFlag() const { return (m_record[Extended() ? 15 : 14] >> 6) & 1; }
    std::uint8_t GetEdgeOfFlightLine() const { return m_record[Extended() ? 15 : 14] >> 7; }
    // Formats 0-5: the class in the low 5 bits; 6-10: the whole byte.
    std::uint8_t GetClassification() const { return Extended() ? m_record[16] : m_record[15] & 31; }
    // Bits 0 synthetic, 1 key point, 2 withheld, 3 overlap (formats 6-10).
    std::uint8_t GetClassificationFlags() const { return Extended() ? m_record[15] & 15 : m_record[15] >> 5; }
    std::uint8_t GetScannerChannel() const { return Extended() ? (m_record[15] >> 4) & 3 : 0; }
    // Formats 0-5: the scan angle rank in degrees; 6-10: the scan angle in 0.006 degree steps.
    std::int16_t GetScanAngle() const {
        return Extended() ? Read<std::int16_t>(18) : static_cast<std::int8_t>(m_record[16]);
    }
    std::uint8_t GetUserData() const { return m_record[17]; }
    std::uint16_t GetPointSourceId() const { return Read<std::uint16_t>(Extended() ? 20 : 18); }
    double GetGpsTime() const;
    // Colour channels; 0 in formats without colour.
    std::uint16_t GetRed() const { return Color(0); }
    std::uint16_t GetGreen() const { return Color(2); }
    std::uint16_t GetBlue() const { return Color(4); }
    std::uint16_t GetNir() const;
    // The wave packet fields (formats 4, 5, 9, 10): descriptor index, byte offset, size, return location, x(t),
    // y(t), z(t).
    std::uint8_t GetWavePacketIndex() const;
    std::uint64_t GetWaveByteOffset() const;
    std::uint32_t GetWavePacketSize() const;
    std::array<float, 4> GetWaveLocation() const;
    std::uint8_t GetFormat() const { return m_format; }
    std::span<const std::uint8_t> GetRecord() const { return {m_record, m_length}; }
    // The bytes after the format's standard fields.
    std::span<const std::uint8_t> GetExtraBytes() const;
    // One element of an extra-bytes value, with its scale and offset applied when the descriptor has them.
    double GetExtraValue(const ExtraBytesDescriptor& descriptor, std::uint32_t element = 0) const;

private:
    bool Extended() const { return m_format >= 6; }
    std::uint16_t Color(std::uint32_t channel) const {
        // Where the colour starts in each format's record (0: no colour).
        static constexpr std::uint8_t offsets[11] = {0, 0, 20, 28, 0, 28, 0, 30, 30, 0, 30};
        const std::uint8_t offset = m_format <= 10 ? offsets[m_format] : 0;
        return offset == 0 ? 0 : Read<std::uint16_t>(offset + channel);
    }
    template <class T>
    T Read(std::uint32_t offset) const {
        T value;
        std::memcpy(&value, m_record + offset, sizeof value);
        return value;
    }

    const std::uint8_t* m_record = nullptr;
    std::uint8_t m_format = 0;
    std::uint16_t m_length = 0;
};

class LAS_API File {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = const_Point;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = const_Point;

        const_iterator() = default;
        const_iterator(const std::uint8_t* record, std::uint8_t format, std::uint16_t length)
            : m_record(record), m_format(format), m_length(length) {}

        const_Point operator*() const { return {m_record, m_format, m_length}; }
        const_Point operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() {
            m_record += m_length;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        const_iterator& operator--() {
            m_record -= m_length;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator old = *this;
            --*this;
            return old;
        }
        const_iterator& operator+=(difference_type n) {
            m_record += n * m_length;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            m_record -= n * m_length;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.m_length == 0 ? 0 : (a.m_record - b.m_record) / a.m_length;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_record == b.m_record; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_record <=> b.m_record; }

    private:
        const std::uint8_t* m_record = nullptr;
        std::uint8_t m_format = 0;
        std::uint16_t m_length = 0;
    };

    // Opens the file and reads its header and records; OpenRead also allows reading the points.
    explicit File(const std::filesystem::path& path, int openMode = OpenRead);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    const std::string& Name() const { return m_name; }
    const LAS::Header& Header() const { return m_header; }
    // The header's extent in world coordinates.
    Geometry::BoundingBox<Geometry::Point3<double>> BoundingBox() const;
    bool HasColorAttribute() const { return m_header.HasColor(); }
    std::uint64_t PointCount() const { return m_header.PointCount; }

    // World to file coordinates, rounded to the nearest integer (halves away from zero), held within the
    // 64-bit range; a coordinate that is not a number is refused.
    Geometry::Point3<std::int64_t> ReverseTransform(double x, double y, double z) const;
    // File to world coordinates: integer x scale + offset.
    Geometry::Point3<double> TransformCoord(std::int64_t x, std::int64_t y, std::int64_t z) const;

    // Reads every point record into memory (once).
    void ReadAllPoints();
    // The world coordinates of points first .. first + out.size() - 1, written straight into out: the records
    // pass through one reused block of 256 KiB and are converted as they arrive (from memory once all points
    // are read), so no copy of the points is made. A range of millions of points is split between up to 8
    // threads, each with its own block. A range past the point count is refused (std::out_of_range).
    void ReadCoordinates(std::uint64_t first, std::span<Geometry::Point3<double>> out);
    bool PointsRead() const { return m_pointsRead; }
    // All points in file order; they are read first when they are not yet.
    const_iterator begin();
    const_iterator end();
    // The record at an index in file order. Out-of-range indexes are refused (std::out_of_range). Unless
    // all points are read, the view lasts until the next call.
    const_Point operator[](std::uint64_t index);
    // The GPS time of one point read straight from the file (8 bytes, no block), or from memory once all
    // points are read; 0 for formats without time. Out-of-range indexes are refused (std::out_of_range).
    double ReadGpsTime(std::uint64_t index);

    // OpenUpdate only: the point's class in the file's copy in memory. Formats 0-5 keep the
    // synthetic, key-point and withheld bits and refuse classes above 31; 6-10 take the byte.
    void SetClassification(std::uint64_t index, std::uint8_t classification);
    bool IsModified() const { return m_modified; }
    // OpenUpdate only: writes the file again through a temporary file beside it and a rename, with
    // the changed point records and every other byte as it is; the file is replaced whole or not at
    // all. The file must be unchanged since it was opened. SaveKeepHeader is the one header value.
    void Save(int header = SaveKeepHeader);

private:
    void CheckPointsAllowed() const;

    std::string m_name;
    int m_fd = -1;
    int m_openMode = OpenRead;
    LAS::Header m_header;
    std::unique_ptr<std::uint8_t[]> m_points;
    bool m_pointsRead = false;
    std::unique_ptr<std::uint8_t[]> m_block;
    std::uint64_t m_blockFirst = 0;
    std::uint64_t m_blockCount = 0;
    std::unique_ptr<std::uint8_t[]> m_readBlock; // of ReadCoordinates on one thread
    bool m_modified = false;
    std::uint64_t m_size = 0;
    std::int64_t m_mtime = 0; // nanoseconds, as opened
};

} // namespace LAS
