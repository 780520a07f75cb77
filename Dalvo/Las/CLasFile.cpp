/*
 * Holds one LAS file as a raw header block, a VLR area and an array of points, and moves each part
 * between memory and disk through CLASReader and CLASWriter. ReadHeader has to come before the
 * other reads, because they take their offsets, counts and lengths from the header bytes; Load
 * runs them in that order. Writing goes WriteHeader, WriteVLRs, then WritePoints or WriteRecords,
 * since the first empties the file and the others append. WriteHeader also decides whether data
 * behind the points is carried over, and WritePoints appends it. The sampling getters bypass the
 * point array and share Sample, which reads the file in blocks.
 */
#include "CLasFile.h"

#include "CLASReader.h"
#include "CLASWriter.h"
#include "LASException.h"
#include "LasHeaderCheck.h"
#include <Common/PosixFile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

using Dalvo::PosixFile;

namespace {

// Bytes of a VLR before its payload. Within them the code below reads the user ID at 2, the record
// ID at 18 and the payload length at 20.
constexpr std::size_t VLRHeaderSize = 54;

// The largest VLR area the writer fills with zeros when it holds none: one record
// of the largest length.
constexpr std::uint32_t MaxUnheldVLRArea = VLRHeaderSize + 0xFFFF;

constexpr const char* DamagedHeader = "CLasFile - damaged header";

using LasRecords::Store;
// CLasFile::Load hides LasRecords::Load inside the class: it is spelled out.

// The fields that formats 0 to 5 share, at the same offsets in each.
using Legacy = LasRecords::Fields<0>;

// The forced-VLR marker in the first signature byte.
constexpr std::uint8_t ForcedVLRMarker = 'V';

// Locates the VLRs of an area: count records by the 54-byte walk, or one record
// spanning the area when forced. The walk stops where a record would leave the area.
std::vector<LASVLR> WalkVLRs(const std::vector<std::uint8_t>& block, std::uint32_t count, bool forced) {
    std::vector<LASVLR> records;
    if (block.empty())
        return records;
    // A forced record is the area as it stands: no header is looked for in it, and it may be
    // shorter than 54 bytes.
    if (forced) {
        records.push_back({block.data(), block.size()});
        return records;
    }
    std::size_t position = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        // position stays within the block, so the subtraction cannot wrap. In an area of 200 bytes
        // a first payload of 46 makes a record of 100; if the next header claims a payload of 60,
        // its 114 bytes exceed the 100 left and the walk ends with one record.
        if (block.size() - position < VLRHeaderSize)
            break;
        std::size_t length = VLRHeaderSize + LasRecords::Load<std::uint16_t>(block.data() + position + 20);
        if (block.size() - position < length)
            break;
        // The record points into block and lives no longer than that buffer. Moving the vector
        // keeps the buffer and so the pointers; a copy of the vector would not be what they point
        // to.
        records.push_back({block.data() + position, length});
        position += length;
    }
    return records;
}

// The header block. A LAS 1.0 to 1.2 file without VLRs and points ends after its 227-byte
// header: the block holds what the file has, the rest zero.
std::vector<std::uint8_t> ReadHeaderBlock(const std::string& path) {
    constexpr std::int64_t LegacyHeaderSize = 227;
    PosixFile file(path, O_RDONLY);
    const std::int64_t size = file.IsOpen() ? file.Size() : -1;
    // A file of this size is too short for CLASReader::ReadHeader, which would throw. An unopened
    // file has size -1 and falls through, so that the reader raises its own open error.
    if (size >= LegacyHeaderSize && size < static_cast<std::int64_t>(CLasFile::HeaderBlockSize)) {
        std::vector<std::uint8_t> block(CLasFile::HeaderBlockSize, 0);
        // The zero padding is accepted just for versions 1.0 to 1.2 whose stated header fits in
        // the file. Otherwise the short file goes on to the reader below and is refused there.
        if (file.ReadAt(block.data(), static_cast<std::size_t>(size), 0) && block[CLasFile::VersionMajor] == 1 &&
            block[CLasFile::VersionMinor] <= 2 &&
            LasRecords::Load<std::uint16_t>(block.data() + CLasFile::HeaderSize) <= size)
            return block;
    }
    return CLASReader::ReadHeader(path, CLasFile::HeaderBlockSize);
}

} // namespace

// A base without the point type, so that m_pointArray can own an array of whichever format was
// loaded. The virtual destructor lets the derived Array free its Point objects with their real
// type.
struct CLasFile::PointArray {
    virtual ~PointArray() = default;
};

// These are defaulted after PointArray is defined, because destroying or replacing the owned array
// needs the complete type.
CLasFile::CLasFile() = default;
CLasFile::~CLasFile() = default;
CLasFile::CLasFile(CLasFile&&) noexcept = default;
CLasFile& CLasFile::operator=(CLasFile&&) noexcept = default;

// Gives the 32-bit count of the header, or 0 without a header, so it can be called before anything
// is read. The 64-bit count of a version 1.4 header is not considered here; FindTrailer looks at
// it separately.
std::uint32_t CLasFile::GetPointCount() const {
    return m_header ? LasRecords::Load<std::uint32_t>(m_header.get() + NumberOfPointRecords) : 0;
}

std::uint8_t CLasFile::GetPointFormat() const { return m_header ? m_header[PointDataFormat] : 0; }

std::uint16_t CLasFile::GetRecordLength() const {
    return m_header ? LasRecords::Load<std::uint16_t>(m_header.get() + PointDataRecordLength) : 0;
}

// Guards the methods that read through m_header, which is null until SetHeader or a successful
// ReadHeader.
void CLasFile::NeedHeader() const {
    if (!m_header)
        throw LASException("CLasFile - Header not read");
}

void CLasFile::SetFileName(const std::string& path) { m_fileName = path; }

// The block must hold HeaderBlockSize bytes; it is copied before the old header is released, so it
// may even point into that one. What belonged to the old header goes: its tail, the forced-VLR
// state, the trailer and the measured extent. The VLR area and the points stay, and LasHeaderCheck
// is not run.
void CLasFile::SetHeader(const std::uint8_t* block) {
    auto header = std::make_unique<std::uint8_t[]>(HeaderBlockSize);
    std::memcpy(header.get(), block, HeaderBlockSize);
    m_header = std::move(header);
    m_headerTail.clear();
    m_forcedVLR = false;
    m_trailer = {};
    m_pointExtent.reset();
}

void CLasFile::LoadHeader(const std::string& path) {
    SetFileName(path);
    ReadHeader();
}

// The order matters, as the later steps work from the header. ReadVLRs logs a LASException and
// returns, so an unreadable VLR area does not keep the points from being read, while a failing
// ReadHeader ends the load.
void CLasFile::Load(const std::string& path, std::uint32_t* progress) {
    SetFileName(path);
    ReadHeader();
    ReadVLRs();
    ReadPoints(progress);
}

// The old state is dropped first and the new header is built in a local, so a file that fails to
// read or is refused leaves m_header null and GetPointCount at 0.
void CLasFile::ReadHeader() {
    m_header.reset();
    m_pointExtent.reset();
    m_headerTail.clear();
    m_forcedVLR = false;
    m_trailer = {};
    try {
        std::vector<std::uint8_t> block = ReadHeaderBlock(m_fileName);
        auto header = std::make_unique<std::uint8_t[]>(HeaderBlockSize);
        std::memcpy(header.get(), block.data(), HeaderBlockSize);
        std::uint16_t headerSize = LasRecords::Load<std::uint16_t>(header.get() + HeaderSize);
        // The fixed block covers the first 235 bytes; the rest of a longer header is kept apart so
        // that WriteHeader can put it back. A header of 375 bytes leaves 140 in m_headerTail.
        if (headerSize > HeaderBlockSize) {
            std::vector<std::uint8_t> whole = CLASReader::ReadHeader(m_fileName, headerSize);
            m_headerTail.assign(whole.begin() + HeaderBlockSize, whole.end());
        }
        // What the framework's reader refuses is refused here, in its words: no point is read
        // from inside the header, none scaled by 0 or NaN.
        const std::int64_t fileSize = PosixFile(m_fileName, O_RDONLY).Size();
        // A size of -1 from a failed open or query is passed on as 0. The refusal is a
        // std::runtime_error, so the handler below, which takes LASException, neither logs nor
        // wraps it.
        if (const auto fault =
                LasHeaderCheck::Fault(header.get(), static_cast<std::uint64_t>(std::max<std::int64_t>(fileSize, 0))))
            throw std::runtime_error(m_fileName + ": " + *fault);
        m_header = std::move(header);
        // Headers up to version 1.2 end before this field, so with a 227-byte header the 8 bytes
        // read here are already VLR or point data. They are zeroed so that they cannot be taken
        // for an offset.
        if (m_header[VersionMajor] == 1 && m_header[VersionMinor] <= 2) {
            std::memset(m_header.get() + StartOfWaveformData, 0, 8);
        } else {
            FindWaveformFile();
            FindTrailer();
        }
    } catch (const LASException& exception) {
        LogException(exception);
        throw;
    }
}

// Leaves in m_waveformFileName the file that holds the wave packets, or an empty string when there
// is none. GetWavePacket compares that name with m_fileName to tell internal packets from external
// ones.
void CLasFile::FindWaveformFile() {
    m_waveformFileName.clear();
    if (!m_header)
        return;
    std::uint8_t format = m_header[PointDataFormat];
    if (format != 4 && format != 5)
        return;
    // A start other than 0 means that the packets lie in the LAS file itself, and no companion is
    // looked for.
    if (LasRecords::Load<std::uint64_t>(m_header.get() + StartOfWaveformData) != 0) {
        m_waveformFileName = m_fileName;
        return;
    }
    if (m_fileName.size() < 4)
        return;
    // The last four characters are taken for the extension: scan.las gives scan.wdp. The companion
    // counts only if it can be opened.
    std::string companion = m_fileName.substr(0, m_fileName.size() - 4) + ".wdp";
    if (PosixFile(companion, O_RDONLY).IsOpen())
        m_waveformFileName = companion;
}

// Finds the data behind the points that a rewrite has to carry along: the span from the waveform
// data or the first EVLR, whichever comes first, to the end of the file. Nothing is read yet;
// m_trailer just notes where the span lies.
void CLasFile::FindTrailer() {
    const std::uint8_t* h = m_header.get();
    std::uint64_t start = LasRecords::Load<std::uint64_t>(h + StartOfWaveformData);
    std::uint64_t points = GetPointCount();
    // m_headerTail begins at byte HeaderBlockSize of the file, so that much is taken off a header
    // offset.
    const auto tailField = [this](std::size_t offset) { return m_headerTail.data() + (offset - HeaderBlockSize); };
    if (h[VersionMinor] >= 4 && m_headerTail.size() >= LasRecords::PointCount64 + 8 - HeaderBlockSize) {
        const std::uint64_t evlr = LasRecords::Load<std::uint64_t>(tailField(LasRecords::StartOfFirstEVLR));
        // An EVLR start counts only if the header announces EVLRs. With waveform data at 9000 and
        // the first EVLR at 5000 the span begins at 5000 and covers both.
        if (LasRecords::Load<std::uint32_t>(tailField(LasRecords::NumberOfEVLRs)) > 0 && evlr != 0 &&
            (start == 0 || evlr < start))
            start = evlr;
        // The 32-bit count may be 0 where the 64-bit one is in use, so the larger of the two marks
        // the end of the points.
        points = std::max<std::uint64_t>(points, LasRecords::Load<std::uint64_t>(tailField(LasRecords::PointCount64)));
    }
    if (start == 0)
        return;
    // Records that overlap the points or lie past the end are not carried.
    PosixFile file(m_fileName, O_RDONLY);
    const std::int64_t size = file.Size();
    // Computed in 128 bits because a 64-bit count times the record length can exceed 64 bits; a
    // wrapped product would make the points seem to end early.
    const unsigned __int128 pointsEnd = LasRecords::Load<std::uint32_t>(h + OffsetToPointData) +
                                        static_cast<unsigned __int128>(points) * GetRecordLength();
    if (size < 0 || start < pointsEnd || start > static_cast<std::uint64_t>(size))
        return;
    // The size of the whole file is kept beside the span, so that PlaceTrailer can tell whether
    // the source has changed in length since.
    m_trailer.source = m_fileName;
    m_trailer.start = start;
    m_trailer.size = static_cast<std::uint64_t>(size) - start;
    m_trailer.sourceSize = size;
}

// The written header announces the records after the points where they will be
// appended, or none when they can no longer be copied.
void CLasFile::PlaceTrailer(std::vector<std::uint8_t>& written) {
    // Cleared first, so an early return leaves WritePoints with nothing to append. It is set again
    // at the end, once the offsets are in place.
    m_trailer.pending = false;
    if (m_header[VersionMajor] == 1 && m_header[VersionMinor] <= 2)
        return;
    const bool hasEvlrFields = m_header[VersionMinor] >= 4 && written.size() >= LasRecords::NumberOfEVLRs + 4;
    bool carried = !m_trailer.source.empty();
    if (carried) {
        PosixFile source(m_trailer.source, O_RDONLY);
        // A source that has gone or has another size than when its header was read no longer backs
        // the noted span, so it is dropped rather than copied from stale positions.
        carried = source.IsOpen() && source.Size() == m_trailer.sourceSize;
        struct stat sourceStat {
        }, targetStat{};
        // Rewriting the source itself truncates it: its records are read first.
        if (carried && !m_trailer.isHeld && ::fstat(source.Fd(), &sourceStat) == 0 &&
            ::stat(m_fileName.c_str(), &targetStat) == 0 && sourceStat.st_dev == targetStat.st_dev &&
            sourceStat.st_ino == targetStat.st_ino) {
            m_trailer.held.resize(static_cast<std::size_t>(m_trailer.size));
            carried = source.ReadAt(m_trailer.held.data(), m_trailer.held.size(), m_trailer.start);
            m_trailer.isHeld = carried;
        }
    }
    // Where the points will end, reckoned from the points in memory. With the point data at 375
    // and 100 points of 28 bytes this is 3175, so the number of points must not change between
    // WriteHeader and WritePoints.
    const std::uint64_t placed = LasRecords::Load<std::uint32_t>(m_header.get() + OffsetToPointData) +
                                 static_cast<std::uint64_t>(m_points.size()) * GetRecordLength();
    auto move = [&](std::size_t offset) {
        // A header shorter than its version's fields has none of them to move.
        if (written.size() < offset + 8)
            return;
        const std::uint64_t old = LasRecords::Load<std::uint64_t>(written.data() + offset);
        // Keeps a field's distance from the start of the span: with the span moved from 5175 to
        // 3175, an EVLR start of 5375 becomes 3375. A 0 stays 0, as it means absent. Just the
        // bytes to be written change; m_header keeps the offsets of the source.
        Store<std::uint64_t>(written.data() + offset, !carried || old == 0 ? 0 : old - m_trailer.start + placed);
    };
    move(StartOfWaveformData);
    if (hasEvlrFields) {
        move(LasRecords::StartOfFirstEVLR);
        // Zeroed together with the start, so that the header does not announce EVLRs that will not
        // be appended.
        if (!carried)
            Store<std::uint32_t>(written.data() + LasRecords::NumberOfEVLRs, 0);
    }
    m_trailer.pending = carried;
}

// Reads the bytes between the end of the header and the point data. A LASException is logged and
// not passed on, and m_vlrs then stays empty.
void CLasFile::ReadVLRs() {
    m_vlrs = {};
    try {
        NeedHeader();
        std::uint16_t headerSize = LasRecords::Load<std::uint16_t>(m_header.get() + HeaderSize);
        std::uint32_t offset = LasRecords::Load<std::uint32_t>(m_header.get() + OffsetToPointData);
        if (offset < headerSize)
            throw LASException("CLASReader::ReadVRL - Read VRL");
        std::uint32_t area = offset - headerSize;
        std::uint32_t count = LasRecords::Load<std::uint32_t>(m_header.get() + NumberOfVLRs);
        // A gap that the header does not explain is kept as one forced record, so that a rewrite
        // can restore it. It takes at least 3 bytes, because a gap of 2 with no VLRs is treated as
        // the LAS 1.0 point data signature, which WriteVLRs writes itself.
        bool forced = m_forcedVLR || m_header[0] == ForcedVLRMarker || (count == 0 && area >= 3);
        if (forced) {
            m_forcedVLR = true;
            // The marker and the count of 1 live in memory; WriteHeader puts 'L' and a count of 0
            // into the file instead.
            m_header[0] = ForcedVLRMarker;
            Store<std::uint32_t>(m_header.get() + NumberOfVLRs, 1);
            count = 1;
        }
        if (area == 0)
            return;
        LASVLRTable table;
        // The whole area is kept, even bytes that the walk assigns to no record, so WriteVLRs can
        // write it back unchanged.
        table.block = CLASReader::ReadVRL(m_fileName, headerSize, area);
        table.records = WalkVLRs(table.block, count, forced);
        m_vlrs = std::move(table);
    } catch (const LASException& exception) {
        LogException(exception);
    }
}

// Takes an area from the caller instead of the file. The header must already hold the right VLR
// count, since the walk stops at it. To be written, the block must be as long as the gap between
// header size and point offset; WriteVLRs passes over a block of another size.
void CLasFile::SetVLRArea(std::vector<std::uint8_t> block) {
    NeedHeader();
    LASVLRTable table;
    table.block = std::move(block);
    table.records = WalkVLRs(table.block, LasRecords::Load<std::uint32_t>(m_header.get() + NumberOfVLRs), false);
    m_vlrs = std::move(table);
}

// Reads the area afresh from the file and leaves the object unchanged, markers included. The rules
// are those of ReadVLRs, but failures are thrown to the caller, and a gap of up to 2 bytes with no
// VLRs and no forced state gives an empty table.
LASVLRTable CLasFile::GetVLRs() const {
    NeedHeader();
    LASVLRTable table;
    std::uint16_t headerSize = LasRecords::Load<std::uint16_t>(m_header.get() + HeaderSize);
    std::uint32_t offset = LasRecords::Load<std::uint32_t>(m_header.get() + OffsetToPointData);
    if (offset < headerSize)
        throw LASException("CLASReader::ReadVRL - Read VRL");
    std::uint32_t area = offset - headerSize;
    std::uint32_t count = LasRecords::Load<std::uint32_t>(m_header.get() + NumberOfVLRs);
    bool forced = m_forcedVLR || m_header[0] == ForcedVLRMarker || (count == 0 && area >= 3);
    if (area == 0 || (count == 0 && !forced))
        return table;
    table.block = CLASReader::ReadVRL(m_fileName, headerSize, area);
    table.records = WalkVLRs(table.block, forced ? 1 : count, forced);
    return table;
}

// Makes one null slot for each point the header counts; MakePoints fills them. The old slots go
// before the array they point into.
void CLasFile::CreatePoints() {
    m_points.clear();
    m_pointArray.reset();
    m_extraBytes.clear();
    NeedHeader();
    try {
        m_points.assign(GetPointCount(), nullptr);
    } catch (const std::bad_alloc&) {
        // Both ways in which the vector can refuse the size become a LASException, so callers have
        // one type to handle.
        throw LASException("CLasFile::CreatePoints - bad allocation");
    } catch (const std::length_error&) {
        throw LASException("CLasFile::CreatePoints - bad allocation");
    }
}

// Builds the points of one format in a single array and lets m_points refer to them. CreatePoints
// must have run first, since the slots are assigned by index. The array and the extra bytes stay
// local until the read succeeds, so a throw leaves nothing half filled in m_pointArray.
template <class Point>
void CLasFile::MakePoints(bool read, std::uint32_t* progress) {
    struct Array final : PointArray {
        std::unique_ptr<Point[]> points;
    };
    const std::uint32_t count = GetPointCount();
    auto array = std::make_unique<Array>();
    try {
        array->points.reset(new Point[count]);
    } catch (const std::bad_alloc&) {
        throw LASException(Point::Length == 63 ? "CLasFile::ReadPoints - bad allocation!"
                                               : "CLasFile::ReadPoints - bad allocation");
    }
    // Bytes of a file record beyond the format's own. Format 1 takes 28 bytes, so a record length
    // of 34 leaves 6 a point, kept packed in m_extraBytes for WritePoints.
    const std::size_t extra = GetRecordLength() > Point::Length ? GetRecordLength() - Point::Length : 0;
    std::vector<std::uint8_t> extraBytes;
    if (read && extra > 0) {
        try {
            extraBytes.resize(extra * count);
        } catch (const std::bad_alloc&) {
            throw LASException("CLasFile::ReadPoints - bad allocation");
        }
    }
    // The records are read straight into the objects: the first goes to the record of points[0],
    // and a stride of sizeof(Point) takes each next one to the following object. The empty case is
    // left out because points[0] would not exist.
    if (read && count > 0)
        CLASReader::ReadPoints(m_fileName, array->points[0].Record(),
                               LasRecords::Load<std::uint32_t>(m_header.get() + LasRecords::OffsetToPointData),
                               GetRecordLength(), count, sizeof(Point), Point::Length, progress,
                               extraBytes.empty() ? nullptr : extraBytes.data());
    m_extraBytes = std::move(extraBytes);
    // The slots do not own the points. Handing the array over in the next step moves the owner,
    // not the objects, so these addresses remain valid.
    for (std::uint32_t i = 0; i < count; ++i)
        m_points[i] = &array->points[i];
    m_pointArray = std::move(array);
}

// Loads the records named by the header. The old points go first, so a later throw or an empty
// file leaves none of them behind.
void CLasFile::ReadPoints(std::uint32_t* progress) {
    m_points.clear();
    m_pointArray.reset();
    NeedHeader();
    if (GetPointCount() == 0)
        return;
    std::uint8_t format = GetPointFormat();
    if (format > 5)
        throw LASException("CLasFile::ReadPoints - unknown points format!");
    // Sizes from the header are checked against the bytes present before anything is allocated.
    const char* readError = "CLASReader::ReadPoints - Read LAS Points";
    {
        PosixFile file(m_fileName, O_RDONLY);
        if (!file.IsOpen())
            throw LASException("CLASReader::ReadPoints - File could not be open.");
        std::int64_t size = file.Size();
        std::uint64_t offset = LasRecords::Load<std::uint32_t>(m_header.get() + OffsetToPointData);
        std::uint64_t total = static_cast<std::uint64_t>(GetRecordLength()) * GetPointCount();
        // A record shorter than the format needs would make neighbouring records overlap in the
        // points, so it is refused. The offset is compared before it is subtracted, which keeps
        // the remaining size from wrapping.
        if (GetRecordLength() < LASPointLayout::StandardLength(format) || size < 0 ||
            offset > static_cast<std::uint64_t>(size) || total > static_cast<std::uint64_t>(size) - offset)
            throw LASException(readError);
    }
    try {
        CreatePoints();
    } catch (const LASException& exception) {
        // Failing to allocate the slots is logged and ends the call without points, while a
        // failure in MakePoints below reaches the caller.
        LogException(exception);
        return;
    }
    try {
        switch (format) {
        case 0: MakePoints<LASPoint0>(true, progress); break;
        case 1: MakePoints<LASPoint1>(true, progress); break;
        case 2: MakePoints<LASPoint2>(true, progress); break;
        case 3: MakePoints<LASPoint3>(true, progress); break;
        case 4: MakePoints<LASPoint4>(true, progress); break;
        // Stands for format 5, as higher formats were refused above.
        default: MakePoints<LASPoint5>(true, progress); break;
        }
    } catch (...) {
        // CreatePoints has already made null slots. Left in place, they would be dereferenced by
        // WritePoints.
        m_points.clear();
        m_pointArray.reset();
        m_extraBytes.clear();
        throw;
    }
}

// Makes points for a header set by the caller without reading a file. Extra bytes are not
// allocated, so WritePoints fills that part of the records with zeros. A LASException is logged
// and not passed on.
void CLasFile::initializePoints() {
    try {
        CreatePoints();
        switch (GetPointFormat()) {
        case 0: MakePoints<LASPoint0>(false, nullptr); break;
        case 1: MakePoints<LASPoint1>(false, nullptr); break;
        case 2: MakePoints<LASPoint2>(false, nullptr); break;
        case 3: MakePoints<LASPoint3>(false, nullptr); break;
        case 4: MakePoints<LASPoint4>(false, nullptr); break;
        case 5: MakePoints<LASPoint5>(false, nullptr); break;
        // The null slots are dropped before the throw, because no points will be made for them.
        default: m_points.clear(); throw LASException("CLasFile::initializePoints - unknown points format!");
        }
    } catch (const LASException& exception) {
        LogException(exception);
    }
}

namespace {

// Gives null for formats above 5, which GetPoint turns into an exception.
std::unique_ptr<LASPoint> NewPoint(std::uint8_t format) {
    switch (format) {
    case 0: return std::make_unique<LASPoint0>();
    case 1: return std::make_unique<LASPoint1>();
    case 2: return std::make_unique<LASPoint2>();
    case 3: return std::make_unique<LASPoint3>();
    case 4: return std::make_unique<LASPoint4>();
    case 5: return std::make_unique<LASPoint5>();
    default: return nullptr;
    }
}

} // namespace

// Reads one record from the file, whether or not the points are loaded, and gives the caller its
// own object. An index past the count gives null, while an unknown format or a failed read throws.
std::unique_ptr<LASPoint> CLasFile::GetPoint(std::uint32_t index) const {
    NeedHeader();
    if (index >= GetPointCount())
        return nullptr;
    std::unique_ptr<LASPoint> point = NewPoint(GetPointFormat());
    if (!point)
        throw LASException("CLasFile::GetPoint - unknown points format!");
    std::uint16_t recordLength = GetRecordLength();
    // Reading the format's full length from a shorter record would take in bytes of the next one.
    if (recordLength < point->GetRecordLength())
        throw LASException("CLASReader::ReadPoint - Read LAS Point");
    // With the point data at 227 and 28-byte records, index 10 lies at 227 + 280 = 507.
    std::uint64_t offset = LasRecords::Load<std::uint32_t>(m_header.get() + OffsetToPointData) +
                           static_cast<std::uint64_t>(index) * recordLength;
    CLASReader::ReadPoint(m_fileName, point->Record(), offset, static_cast<std::size_t>(point->GetRecordLength()));
    return point;
}

// Changes a record in the file; the points in memory are left as they are. An index past the count
// gives false and writes nothing.
bool CLasFile::WritePoint(const LASPoint& point, std::uint32_t index) const {
    NeedHeader();
    if (index >= GetPointCount())
        return false;
    if (GetPointFormat() > 5)
        throw LASException("CLasFile::WritePoint - unknown points format!");
    std::uint16_t recordLength = GetRecordLength();
    std::uint64_t offset = LasRecords::Load<std::uint32_t>(m_header.get() + OffsetToPointData) +
                           static_cast<std::uint64_t>(index) * recordLength;
    // Only the standard record is written; extra bytes of the file's record stay.
    CLASWriter::WritePoint(m_fileName, point.Record(),
                           std::min<std::size_t>(recordLength, static_cast<std::size_t>(point.GetRecordLength())),
                           offset);
    return true;
}

// Creates or empties the file, so it comes first when a file is written. The bytes are assembled
// in a copy, since what goes to disk can differ from m_header in the marker, the VLR count and the
// trailer offsets.
void CLasFile::WriteHeader() {
    try {
        NeedHeader();
        std::uint16_t headerSize = LasRecords::Load<std::uint16_t>(m_header.get() + HeaderSize);
        // Zero-filled to the stated header size. A header of 227 bytes takes just that many from
        // the block; a longer one continues from m_headerTail, and what neither holds stays 0.
        std::vector<std::uint8_t> bytes(headerSize, 0);
        if (headerSize > 0)
            std::memcpy(bytes.data(), m_header.get(), std::min<std::size_t>(headerSize, HeaderBlockSize));
        for (std::size_t i = HeaderBlockSize; i < headerSize && i - HeaderBlockSize < m_headerTail.size(); ++i)
            bytes[i] = m_headerTail[i - HeaderBlockSize];
        bool marked = m_forcedVLR || m_header[0] == ForcedVLRMarker;
        // Undoes the forced-VLR marking of ReadVLRs for the file: the signature gets its 'L' back
        // and the VLR count becomes 0. The size tests keep a very short header from being written
        // past its end.
        if (marked) {
            if (!bytes.empty())
                bytes[0] = 'L';
            if (bytes.size() >= NumberOfVLRs + 4)
                Store<std::uint32_t>(bytes.data() + NumberOfVLRs, 0);
        }
        // Refused before the file is created or truncated.
        CheckVLRArea();
        // Has to run before the file is truncated: when the source is the file being rewritten,
        // this is where its trailing data is saved into memory. It also corrects the offsets in
        // bytes before they are written.
        PlaceTrailer(bytes);
        CLASWriter::WriteHeader(m_fileName, bytes.data(), bytes.size());
        // In memory the signature is restored as well, but the count stays 1, matching the one
        // forced record in m_vlrs.
        if (marked) {
            m_header[0] = 'L';
            Store<std::uint32_t>(m_header.get() + NumberOfVLRs, 1);
        }
    } catch (const LASException& exception) {
        LogException(exception);
        throw;
    }
}

// Appends the bytes between header and points. Their number must equal the gap in the header, or
// the points that follow would not start at the stated offset.
void CLasFile::WriteVLRs() {
    try {
        NeedHeader();
        std::uint16_t headerSize = LasRecords::Load<std::uint16_t>(m_header.get() + HeaderSize);
        std::uint32_t offset = LasRecords::Load<std::uint32_t>(m_header.get() + OffsetToPointData);
        CheckVLRArea();
        if (offset <= headerSize)
            return;
        std::uint32_t area = offset - headerSize;
        std::uint32_t count = LasRecords::Load<std::uint32_t>(m_header.get() + NumberOfVLRs);
        // A header of 227 bytes with its points at 229 and no VLRs leaves a gap of 2, which is
        // filled with the signature.
        if (count == 0 && area == 2 && !m_forcedVLR) {
            CLASWriter::WriteSignature(m_fileName);
        } else if (m_vlrs.block.size() == area) {
            CLASWriter::WriteVRL(m_fileName, m_vlrs.block.data(), area);
        } else {
            // No area was read: the points still start at the header's offset.
            std::vector<std::uint8_t> zeros(area, 0);
            CLASWriter::WriteVRL(m_fileName, zeros.data(), area);
        }
    } catch (const LASException& exception) {
        LogException(exception);
        throw;
    }
}

// The writer holds the VLR area it writes, or fills a small gap it was never given
// with zeros; a header offset below its size or past what it can back is damaged.
void CLasFile::CheckVLRArea() const {
    // Runs in WriteHeader before the file is touched and again in WriteVLRs. It needs a header,
    // which both callers test first.
    const std::uint16_t headerSize = LasRecords::Load<std::uint16_t>(m_header.get() + HeaderSize);
    const std::uint32_t offset = LasRecords::Load<std::uint32_t>(m_header.get() + OffsetToPointData);
    if (offset < headerSize)
        throw LASException(DamagedHeader);
    const std::uint32_t area = offset - headerSize;
    // A gap that matches the held block may have any size. Without such a block the limit is 54 +
    // 65535 = 65589 bytes, so that a damaged offset cannot make WriteVLRs allocate and write
    // gigabytes of zeros.
    if (m_vlrs.block.size() != area && area > MaxUnheldVLRArea)
        throw LASException(DamagedHeader);
}

// Appends the points and then the data saved or noted by PlaceTrailer. It relies on the header and
// the VLR area having been written, as it adds at the end of the file.
void CLasFile::WritePoints(std::uint32_t* progress) {
    try {
        NeedHeader();
        const std::size_t standard = static_cast<std::size_t>(LASPointLayout::StandardLength(GetPointFormat()));
        // The extra bytes are used only if they fit the present points exactly: 100 points with 6
        // extra bytes need 600. After a change in the number of points or the record length they
        // no longer line up, and the writer leaves zeros instead.
        const bool extra = GetRecordLength() > standard && standard > 0 &&
                           m_extraBytes.size() == m_points.size() * (GetRecordLength() - standard);
        CLASWriter::WritePoints(m_fileName, m_points.data(), GetRecordLength(),
                                static_cast<std::uint32_t>(m_points.size()), progress, {},
                                extra ? m_extraBytes.data() : nullptr);
        // Follows the points because the header offsets were reckoned from their end. The flag is
        // cleared first, so one WriteHeader leads to at most one append.
        if (m_trailer.pending) {
            m_trailer.pending = false;
            if (m_trailer.isHeld)
                CLASWriter::WriteVRL(m_fileName, m_trailer.held.data(), m_trailer.held.size());
            else
                CLASWriter::AppendFrom(m_fileName, m_trailer.source, m_trailer.start, m_trailer.size);
        }
    } catch (const LASException& exception) {
        LogException(exception);
        throw;
    }
}

// Takes records already packed at the header's record length and may be called repeatedly to write
// in portions. It neither uses m_points nor appends the data behind the points; that is done by
// WritePoints.
void CLasFile::WriteRecords(const std::uint8_t* records, std::size_t count) {
    try {
        NeedHeader();
        CLASWriter::WriteRecords(m_fileName, records, count * GetRecordLength());
    } catch (const LASException& exception) {
        LogException(exception);
        throw;
    }
}

// Turns the stored integers into file coordinates: X = 123456 with a scale of 0.01 and an offset
// of 1000 gives 2234.56.
std::array<double, 3> CLasFile::GetPointCoordinates(const LASPoint& point) const {
    NeedHeader();
    const std::uint8_t* h = m_header.get();
    return {point.GetX() * LasRecords::Load<double>(h + XScale) + LasRecords::Load<double>(h + XOffset),
            point.GetY() * LasRecords::Load<double>(h + YScale) + LasRecords::Load<double>(h + YOffset),
            point.GetZ() * LasRecords::Load<double>(h + ZScale) + LasRecords::Load<double>(h + ZOffset)};
}

// The origin is taken off in double before narrowing. Near 5000000 a float moves in steps of 0.5,
// so 5000123.25 could not be held, but with an origin of 5000000 the result 123.25 is exact.
std::array<float, 3> CLasFile::GetPointCoordinates(const LASPoint& point, const float* origin) const {
    const std::array<double, 3> world = GetPointCoordinates(point);
    return {static_cast<float>(world[0] - origin[0]), static_cast<float>(world[1] - origin[1]),
            static_cast<float>(world[2] - origin[2])};
}

std::array<int, 3> CLasFile::GetCoordinateDecimals() const {
    NeedHeader();
    const std::uint8_t* h = m_header.get();
    return {LasHeaderCheck::ScaleDecimals(LasRecords::Load<double>(h + XScale)),
            LasHeaderCheck::ScaleDecimals(LasRecords::Load<double>(h + YScale)),
            LasHeaderCheck::ScaleDecimals(LasRecords::Load<double>(h + ZScale))};
}

CBoundingBox CLasFile::GetBoundingBox() const {
    const float none[3] = {0, 0, 0};
    return GetBoundingBox(none);
}

// Uses the bounds stated in the header, even if the points were measured; GetExtentBox prefers the
// measured ones. Swapped bounds do no harm, as the CBoundingBox constructor sorts each axis.
CBoundingBox CLasFile::GetBoundingBox(const float* origin) const {
    NeedHeader();
    const std::uint8_t* h = m_header.get();
    auto at = [h](std::size_t offset, float from) {
        return static_cast<float>(LasRecords::Load<double>(h + offset) - from);
    };
    return CBoundingBox(at(MinX, origin[0]), at(MinY, origin[1]), at(MinZ, origin[2]), at(MaxX, origin[0]),
                        at(MaxY, origin[1]), at(MaxZ, origin[2]));
}

// Gives the part after the last slash, or the whole name without one. The pointer leads into
// m_fileName and is valid until that string changes.
const char* CLasFile::GetFileName() const {
    std::size_t slash = m_fileName.find_last_of('/');
    return m_fileName.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Returns the raw bytes of the point's wave packet. It is empty for formats other than 4 and 5 and
// when FindWaveformFile found no file; a packet outside the file throws.
std::vector<std::uint8_t> CLasFile::GetWavePacket(const LASPoint& point) const {
    NeedHeader();
    std::uint8_t format = GetPointFormat();
    if ((format != 4 && format != 5) || m_waveformFileName.empty())
        return {};
    std::uint64_t offset = static_cast<std::uint32_t>(point.GetWaveformDataOffset());
    // Within the LAS file the point's offset counts from the start of the waveform data. In a
    // companion file it is used as the position itself.
    if (m_waveformFileName == m_fileName)
        offset += static_cast<std::uint32_t>(LasRecords::Load<std::uint64_t>(m_header.get() + StartOfWaveformData));
    return CLASReader::ReadWavePacket(m_waveformFileName, offset, point.GetWaveformPacketSize());
}

// Works from the VLRs held in memory, so ReadVLRs or SetVLRArea has to come first. The results
// follow the order of the records and do not carry their IDs, so an index need not be the record
// ID less 100.
std::vector<LASWavePacketDescriptor> CLasFile::GetWavePacketDescriptors() const {
    std::vector<LASWavePacketDescriptor> descriptors;
    for (const LASVLR& vlr : m_vlrs.records) {
        // Ensures that the fields and the full descriptor lie within the record before they are
        // read.
        if (vlr.size < VLRHeaderSize + sizeof(LASWavePacketDescriptor))
            continue;
        const char* userId = reinterpret_cast<const char*>(vlr.data + 2);
        std::uint16_t recordId = LasRecords::Load<std::uint16_t>(vlr.data + 18);
        // A user ID may fill its 16 bytes without a terminating zero, hence strnlen. The IDs 100
        // to 355 are the 256 that LAS reserves for wave packet descriptors.
        if (std::string(userId, ::strnlen(userId, 16)) != "LASF_Spec" || recordId < 100 || recordId > 355)
            continue;
        LASWavePacketDescriptor descriptor;
        std::memcpy(descriptor.data(), vlr.data + VLRHeaderSize, descriptor.size());
        descriptors.push_back(descriptor);
    }
    return descriptors;
}

// Hands records 0, step, 2 * step and so on to fill, which turns a raw record into an entry. A
// file that cannot be opened gives nullopt; a step of 0, sizes that do not fit the file and a
// failed read throw. The points in memory play no part.
template <class Entry, class Fill>
std::optional<std::vector<Entry>> CLasFile::Sample(std::uint32_t step, IProgressBar* progress, const char* readError,
                                                   bool throwUnknownFormat, Fill fill) const {
    if (step == 0)
        throw std::invalid_argument("The sampling step must be at least 1");
    NeedHeader();
    PosixFile file(m_fileName, O_RDONLY);
    if (!file.IsOpen())
        return std::nullopt;
    const std::uint32_t count = GetPointCount();
    // Rounded down: 10 points with a step of 3 give 3 entries, from records 0, 3 and 6, and record
    // 9 is left out.
    const std::uint32_t entries = count / step;
    const std::uint32_t progressStep = entries / 100;
    const std::uint8_t format = GetPointFormat();
    const bool known = format <= 5;
    if (!known && throwUnknownFormat)
        throw LASException("CLasFile::GetCoordinate - unknown points format!");
    // Records are stepped by the header's record length (extra bytes included);
    // sizes are checked against the file before anything is allocated.
    const std::uint32_t recordLength = GetRecordLength();
    const std::uint64_t offset = LasRecords::Load<std::uint32_t>(m_header.get() + OffsetToPointData);
    const std::int64_t size = file.Size();
    // A length of 0, possible here with an unknown format, counts as 1. The number of points is
    // then still bounded by the bytes in the file, and with it the allocation of the result.
    const std::uint64_t total = static_cast<std::uint64_t>(std::max<std::uint32_t>(recordLength, 1)) * count;
    if ((known && recordLength < static_cast<std::uint32_t>(LASPointLayout::StandardLength(format))) || size < 0 ||
        offset > static_cast<std::uint64_t>(size) || total > static_cast<std::uint64_t>(size) - offset)
        throw LASException(readError);
    std::vector<Entry> result(entries);
    // An unknown format that was not refused gives entries with their initial values, one for each
    // sampled record.
    if (!known || count == 0)
        return result;

    int position = progress != nullptr ? progress->GetPos() : 0;
    // recordLength cannot be 0 here, as the format is known and its standard length was tested
    // above.
    const std::uint32_t perBlock = std::max<std::uint32_t>(1, (4u << 20) / recordLength);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(perBlock, count)) * recordLength);
    // Runs on across the blocks. With blocks of 4 records and a step of 3, the first block serves
    // records 0 and 3; in the second, which starts at 4, entry 2 is record 6 at place 2. A step
    // larger than a block leaves some blocks without a sample.
    std::uint32_t j = 0;
    for (std::uint32_t first = 0; first < count;) {
        const std::uint32_t records = std::min(perBlock, count - first);
        if (!file.ReadAt(block.data(), static_cast<std::size_t>(records) * recordLength,
                         offset + static_cast<std::uint64_t>(first) * recordLength))
            throw LASException(readError);
        const std::uint64_t end = static_cast<std::uint64_t>(first) + records;
        for (; j < entries && static_cast<std::uint64_t>(j) * step < end; ++j) {
            const std::uint64_t record = static_cast<std::uint64_t>(j) * step - first;
            fill(block.data() + record * recordLength, result[j]);
            // Counts on from the position the bar had at the start, so a bar already in use is not
            // set back. With fewer than 100 entries it moves at each one.
            if (progress != nullptr && (progressStep == 0 || j % progressStep == 0))
                progress->SetPos(position++);
        }
        first += records;
    }
    return result;
}

std::optional<std::vector<std::int8_t>> CLasFile::GetAngle(std::uint32_t step, IProgressBar* progress) const {
    return Sample<std::int8_t>(
        step, progress, "CLasFile::GetAngle - Can't read point", false,
        [](const std::uint8_t* record, std::int8_t& entry) { entry = Legacy::ScanAngleRank(record); });
}

std::optional<std::vector<std::uint8_t>> CLasFile::GetClassification(std::uint32_t step, IProgressBar* progress) const {
    return Sample<std::uint8_t>(
        step, progress, "CLasFile::GetClassification - Can't read point", false,
        [](const std::uint8_t* record, std::uint8_t& entry) { entry = Legacy::ClassificationByte(record); });
}

std::optional<std::vector<LASColor>> CLasFile::GetColor(std::uint32_t step, IProgressBar* progress) const {
    // The offset depends on the format and is negative where records have no colour; the entries
    // then keep their initial values. Without a header the call still goes on to Sample, which
    // throws.
    const int rgb = m_header ? LASPointLayout::RgbOffset(GetPointFormat()) : -1;
    auto channel = [](std::uint16_t value) {
        // Scales 16 bits to 8 and cuts off the fraction: 65535 gives 255, and 32768 gives 127.
        return static_cast<std::uint8_t>(static_cast<float>(value) / 65535.0f * 255.0f);
    };
    return Sample<LASColor>(step, progress, "CLasFile::GetColor - Can't read point", false,
                            [rgb, channel](const std::uint8_t* record, LASColor& entry) {
                                if (rgb < 0)
                                    return;
                                entry.red = channel(LasRecords::Load<std::uint16_t>(record + rgb));
                                entry.green = channel(LasRecords::Load<std::uint16_t>(record + rgb + 2));
                                entry.blue = channel(LasRecords::Load<std::uint16_t>(record + rgb + 4));
                            });
}

// Gives positions less the origin, with the classification as a fourth float. The extent, when
// asked for, is in file coordinates without the origin taken off and covers the sampled records
// alone, so a step of 1 is needed to measure the whole file.
std::optional<std::vector<LASCoordinate>> CLasFile::GetCoordinate(std::uint32_t step, IProgressBar* progress,
                                                                  const float* origin, LASExtent* extent) const {
    // The scales and offsets are read before Sample makes its own header test.
    NeedHeader();
    const std::uint8_t* h = m_header.get();
    const double scale[3] = {LasRecords::Load<double>(h + XScale), LasRecords::Load<double>(h + YScale),
                             LasRecords::Load<double>(h + ZScale)};
    const double offset[3] = {LasRecords::Load<double>(h + XOffset), LasRecords::Load<double>(h + YOffset),
                              LasRecords::Load<double>(h + ZOffset)};
    // Taken off in double, as GetPointCoordinates(point, origin) does.
    const double from[3] = {origin != nullptr ? origin[0] : 0.0, origin != nullptr ? origin[1] : 0.0,
                            origin != nullptr ? origin[2] : 0.0};
    // The least and greatest integers of each axis, turned into the box once read.
    std::int32_t low[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, high[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    auto result =
        Sample<LASCoordinate>(step, progress, "CLasFile::GetCoordinate - Can't read point", true,
                              [&](const std::uint8_t* record, LASCoordinate& entry) {
                                  const std::int32_t xyz[3] = {Legacy::X(record), Legacy::Y(record), Legacy::Z(record)};
                                  // Tracked as integers, so that the extremes are exact and are
                                  // scaled just once at the end.
                                  for (int a = 0; a < 3; ++a) {
                                      low[a] = std::min(low[a], xyz[a]);
                                      high[a] = std::max(high[a], xyz[a]);
                                  }
                                  entry.x = static_cast<float>(xyz[0] * scale[0] + offset[0] - from[0]);
                                  entry.y = static_cast<float>(xyz[1] * scale[1] + offset[1] - from[1]);
                                  entry.z = static_cast<float>(xyz[2] * scale[2] + offset[2] - from[2]);
                                  entry.classification = static_cast<float>(Legacy::ClassificationByte(record));
                              });
    // Without a sampled record low and high still hold their starting values, which are no box, so
    // the caller's extent is left untouched.
    if (extent != nullptr && result && !result->empty())
        for (int a = 0; a < 3; ++a) {
            // A negative scale turns the integers' order around.
            const double first = low[a] * scale[a] + offset[a], last = high[a] * scale[a] + offset[a];
            extent->min[a] = std::min(first, last);
            extent->max[a] = std::max(first, last);
        }
    return result;
}

namespace {

// value with at least places decimals, and up to four more where it has them (a header's
// bound between two steps of the scale).
std::string Decimal(double value, int places) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places + 4, value);
    std::string out = text;
    const std::size_t dot = out.find('.');
    if (dot == std::string::npos)
        return out;
    std::size_t keep = out.size();
    // Strips zeros down to the wanted places: with places = 2, 12.340000 becomes 12.34, while
    // 12.345000 keeps its third decimal and becomes 12.345.
    while (keep > dot + 1 + static_cast<std::size_t>(places) && out[keep - 1] == '0')
        --keep;
    // With places = 0 the digits may all be gone, and the bare dot goes too: 12.0000 becomes 12.
    if (keep == dot + 1)
        --keep;
    return out.substr(0, keep);
}

} // namespace

// Prefers the extent measured from the points. Reading or setting a header drops that extent, and
// the bounds in the header then serve in its place.
LASExtent CLasFile::GetExtent() const {
    if (m_pointExtent)
        return *m_pointExtent;
    NeedHeader();
    const std::uint8_t* h = m_header.get();
    LASExtent extent;
    for (std::size_t a = 0; a < 3; ++a) {
        // The header stores the maximum and minimum of an axis side by side, 8 bytes each, so the
        // next axis is 16 bytes on. Sorting them below copes with bounds stored the wrong way
        // round.
        const double low = LasRecords::Load<double>(h + MinX + 16 * a),
                     high = LasRecords::Load<double>(h + MaxX + 16 * a);
        extent.min[a] = std::min(low, high);
        extent.max[a] = std::max(low, high);
    }
    return extent;
}

// The box of GetExtent relative to an origin, which is taken off in double before the narrowing to
// float.
CBoundingBox CLasFile::GetExtentBox(const float* origin) const {
    const LASExtent extent = GetExtent();
    auto at = [&](const std::array<double, 3>& corner, int axis) {
        return static_cast<float>(corner[axis] - static_cast<double>(origin[axis]));
    };
    return CBoundingBox(at(extent.min, 0), at(extent.min, 1), at(extent.min, 2), at(extent.max, 0), at(extent.max, 1),
                        at(extent.max, 2));
}

// Tells where measured points leave the header's bounds. It gives nullopt when no extent was
// measured, when there is no header or when the points fit, so a value means there is something to
// report.
std::optional<std::string> CLasFile::DescribeHeaderBounds() const {
    if (!m_pointExtent || !m_header)
        return std::nullopt;
    const std::uint8_t* h = m_header.get();
    const std::array<int, 3> decimals = GetCoordinateDecimals();
    std::string text;
    for (std::size_t a = 0; a < 3; ++a) {
        const double low = LasRecords::Load<double>(h + MinX + 16 * a),
                     high = LasRecords::Load<double>(h + MaxX + 16 * a);
        // Differences far below a scale step are the sums' rounding, not the header's.
        const double slack = std::fabs(LasRecords::Load<double>(h + XScale + 8 * a)) * 1e-6;
        const double pointLow = m_pointExtent->min[a], pointHigh = m_pointExtent->max[a];
        // Bounds wider than the points pass. An axis is reported when either end lies outside:
        // points from 1 to 9.5 against a header of 1 to 9 are, points from 2 to 8 are not.
        if (pointLow >= low - slack && pointHigh <= high + slack)
            continue;
        const int places = decimals[a];
        text += std::string(text.empty() ? "" : "; ") + "XYZ"[a] + ": the points lie from " +
                Decimal(pointLow, places) + " to " + Decimal(pointHigh, places) + ", the header says " +
                Decimal(low, places) + " to " + Decimal(high, places);
    }
    if (text.empty())
        return std::nullopt;
    return "Points lie outside the header's bounds. " + text + ".";
}

std::optional<std::vector<std::uint16_t>> CLasFile::GetIntensity(std::uint32_t step, IProgressBar* progress) const {
    static const char* const errors[] = {
        "CLasFile::GetIntensity - Can't read LasPoint0", "CLasFile::GetIntensity - Can't read LasPoint1",
        "CLasFile::GetIntensity - Can't read LasPoint2", "CLasFile::GetIntensity - Can't read LasPoint3",
        "CLasFile::GetIntensity - Can't read LasPoint4", "CLasFile::GetIntensity - Can't read LasPoint5"};
    const std::uint8_t format = m_header ? GetPointFormat() : 0;
    // The index falls back to 0 for formats above 5, which have no text of their own, so that the
    // lookup stays inside the array.
    return Sample<std::uint16_t>(
        step, progress, errors[format <= 5 ? format : 0], false,
        [](const std::uint8_t* record, std::uint16_t& entry) { entry = Legacy::Intensity(record); });
}

// A format above 5 gives a zero for each sampled record rather than the unknown-format exception,
// as the false passed here asks for.
std::optional<std::vector<std::uint8_t>> CLasFile::GetReturns(std::uint32_t step, IProgressBar* progress) const {
    return Sample<std::uint8_t>(
        step, progress, "CLasFile::GetReturns - Can't read point", false,
        [](const std::uint8_t* record, std::uint8_t& entry) { entry = Legacy::ReturnNumber(record); });
}
