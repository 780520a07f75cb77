#pragma once

#include "CBoundingBox.h"
#include "IProgressBar.h"
#include "LASPoint.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One variable length record located in the VLR area: its first byte and the bytes
// of the area it spans (the 54-byte record header included where it fits).
struct LASVLR {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The VLR area of a file and the records located in it.
struct LASVLRTable {
    std::vector<std::uint8_t> block;
    std::vector<LASVLR> records;
};

// A waveform packet descriptor: the first 26 bytes of its record's data.
using LASWavePacketDescriptor = std::array<std::uint8_t, 26>;

// One entry of CLasFile::GetColor.
struct LASColor {
    std::uint8_t red = 0, green = 0, blue = 0;
};

// One entry of CLasFile::GetCoordinate: world x, y, z and the classification byte.
struct LASCoordinate {
    float x = 0, y = 0, z = 0, classification = 1.0f;
};

// The box of a file's points in world coordinates: the least and greatest x, y, z.
struct LASExtent {
    std::array<double, 3> min{}, max{};
};

// One LAS file of point formats 0 to 5: its header block, its VLRs, optionally all
// its points, and its waveform file.
class CLasFile {
public:
    static constexpr std::size_t HeaderBlockSize = 235;

    // Byte offsets of the header fields the file uses.
    enum HeaderOffset : std::size_t {
        VersionMajor = LasRecords::VersionMajor,
        VersionMinor = LasRecords::VersionMinor,
        HeaderSize = LasRecords::HeaderSize,
        OffsetToPointData = LasRecords::OffsetToPointData,
        NumberOfVLRs = LasRecords::NumberOfVLRs,
        PointDataFormat = LasRecords::PointDataFormat,
        PointDataRecordLength = LasRecords::PointDataRecordLength,
        NumberOfPointRecords = LasRecords::NumberOfPointRecords,
        XScale = LasRecords::XScale,
        YScale = LasRecords::YScale,
        ZScale = LasRecords::ZScale,
        XOffset = LasRecords::XOffset,
        YOffset = LasRecords::YOffset,
        ZOffset = LasRecords::ZOffset,
        MaxX = LasRecords::MaxX,
        MinX = LasRecords::MinX,
        MaxY = LasRecords::MaxY,
        MinY = LasRecords::MinY,
        MaxZ = LasRecords::MaxZ,
        MinZ = LasRecords::MinZ,
        StartOfWaveformData = LasRecords::StartOfWaveformData,
    };

    CLasFile();
    ~CLasFile();
    CLasFile(CLasFile&&) noexcept;
    CLasFile& operator=(CLasFile&&) noexcept;
    CLasFile(const CLasFile&) = delete;
    CLasFile& operator=(const CLasFile&) = delete;

    void SetFileName(const std::string& path);
    // Installs a header block of HeaderBlockSize bytes.
    void SetHeader(const std::uint8_t* block);
    void LoadHeader(const std::string& path);
    void Load(const std::string& path, std::uint32_t* progress);

    void ReadHeader();
    void FindWaveformFile();
    void ReadVLRs();
    // Installs a VLR area read elsewhere and locates its records by the 54-byte walk.
    void SetVLRArea(std::vector<std::uint8_t> block);
    LASVLRTable GetVLRs() const;
    void CreatePoints();
    void ReadPoints(std::uint32_t* progress);
    void initializePoints();
    std::unique_ptr<LASPoint> GetPoint(std::uint32_t index) const;
    bool WritePoint(const LASPoint& point, std::uint32_t index) const;
    void WriteHeader();
    void WriteVLRs();
    void WritePoints(std::uint32_t* progress);
    // Appends count records already packed in the file's layout, GetRecordLength bytes each,
    // failing as WritePoints does.
    void WriteRecords(const std::uint8_t* records, std::size_t count);

    // World x, y, z of a point from its integers, the scales and the offsets, in double.
    std::array<double, 3> GetPointCoordinates(const LASPoint& point) const;
    // The same less an origin (the view target), taken in double and then to float: what the
    // view holds of a point, exact to the scale also at UTM coordinates.
    std::array<float, 3> GetPointCoordinates(const LASPoint& point, const float* origin) const;
    // The decimals each axis's scale gives (0.01: 2; 0.001: 3; 0.5: 1), for printing.
    std::array<int, 3> GetCoordinateDecimals() const;
    CBoundingBox GetBoundingBox() const;
    // The header's box less an origin, taken in double and then to float.
    CBoundingBox GetBoundingBox(const float* origin) const;
    // The stored path after its last separator.
    const char* GetFileName() const;
    std::vector<std::uint8_t> GetWavePacket(const LASPoint& point) const;
    std::vector<LASWavePacketDescriptor> GetWavePacketDescriptors() const;

    // Sampled readers: entry j from record j * step, floor(N / step) entries; none
    // when the file cannot be opened.
    std::optional<std::vector<std::int8_t>> GetAngle(std::uint32_t step, IProgressBar* progress) const;
    std::optional<std::vector<std::uint8_t>> GetClassification(std::uint32_t step, IProgressBar* progress) const;
    std::optional<std::vector<LASColor>> GetColor(std::uint32_t step, IProgressBar* progress) const;
    // With an origin, x, y, z less the origin, taken in double before they become floats.
    // With extent, the box of the entries read goes there (left alone when none were read).
    std::optional<std::vector<LASCoordinate>> GetCoordinate(std::uint32_t step, IProgressBar* progress,
                                                            const float* origin = nullptr,
                                                            LASExtent* extent = nullptr) const;

    // The box of the points the view read (all of them, or the sampled ones with the header's
    // box), once read; a header read again forgets it.
    const std::optional<LASExtent>& GetPointExtent() const { return m_pointExtent; }
    void SetPointExtent(const LASExtent& extent) { m_pointExtent = extent; }
    // The points' box where read, else the header's.
    LASExtent GetExtent() const;
    // GetExtent less an origin, taken in double and then to float.
    CBoundingBox GetExtentBox(const float* origin) const;
    // How the points read lie outside the header's bounds, per axis; none when the header's
    // bounds hold them (or none were read).
    std::optional<std::string> DescribeHeaderBounds() const;
    std::optional<std::vector<std::uint16_t>> GetIntensity(std::uint32_t step, IProgressBar* progress) const;
    std::optional<std::vector<std::uint8_t>> GetReturns(std::uint32_t step, IProgressBar* progress) const;

    // Accessors of the held state.
    const std::uint8_t* GetHeader() const { return m_header.get(); }
    std::uint8_t* GetHeader() { return m_header.get(); }
    const std::string& GetFilePath() const { return m_fileName; }
    const std::string& GetWaveformFileName() const { return m_waveformFileName; }
    const std::vector<LASVLR>& GetVLRTable() const { return m_vlrs.records; }
    const std::vector<LASPoint*>& GetPoints() const { return m_points; }
    std::uint32_t GetPointCount() const;
    std::uint8_t GetPointFormat() const;
    std::uint16_t GetRecordLength() const;
    // The bytes past the standard record of each point (records longer than their
    // format's), packed in point order; written back by WritePoints.
    const std::vector<std::uint8_t>& GetExtraBytes() const { return m_extraBytes; }
    void SetExtraBytes(std::vector<std::uint8_t> bytes) { m_extraBytes = std::move(bytes); }

private:
    struct PointArray;
    template <class Entry, class Fill>
    std::optional<std::vector<Entry>> Sample(std::uint32_t step, IProgressBar* progress, const char* readError,
                                             bool throwUnknownFormat, Fill fill) const;
    template <class Point>
    void MakePoints(bool read, std::uint32_t* progress);
    void NeedHeader() const;
    void FindTrailer();
    void PlaceTrailer(std::vector<std::uint8_t>& written);
    void CheckVLRArea() const;

    std::unique_ptr<std::uint8_t[]> m_header;
    LASVLRTable m_vlrs;
    std::unique_ptr<PointArray> m_pointArray;
    std::vector<LASPoint*> m_points;
    std::string m_fileName;
    std::string m_waveformFileName;
    // Header bytes past the held block (LAS 1.4 headers), written back unchanged.
    std::vector<std::uint8_t> m_headerTail;
    // The VLR area was read as one VLR spanning it (VLR count 0 in the file).
    bool m_forcedVLR = false;
    std::vector<std::uint8_t> m_extraBytes;
    std::optional<LASExtent> m_pointExtent;
    // The records after the points (LAS 1.3 waveform data, LAS 1.4 extended VLRs) in
    // the file the header was read from: written after the points of a rewrite.
    struct Trailer {
        std::string source;
        std::uint64_t start = 0;
        std::uint64_t size = 0;
        std::int64_t sourceSize = -1;
        std::vector<std::uint8_t> held; // read before a rewrite of the source itself
        bool isHeld = false;
        bool pending = false; // announced by the header written, not yet appended
    };
    Trailer m_trailer;
};
