/*
 * Opens a LAS file, checks its header and brings it to one layout for old and new versions, then
 * serves points from chunks that the chunk manager loads. The header has to be read first, because
 * the manager is built on a pointer to it. GetPoint answers from the chunk used last and turns to
 * the manager only when the index lies outside it.
 */
#include "LasFile.h"

#include "narrowing_from_cast.h"

#include <Common/PosixFile.h>
#include <Las/LasHeaderCheck.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>

namespace Corvane {

namespace {

using LasRecords::Load;

using LasRecords::Store;

} // namespace

LasFile::LasFile(const std::string& path, std::int32_t flags)
    : LasFile(path, flags, details::async_chunk_manager::Options{}) {}

LasFile::LasFile(const std::string& path, std::int32_t flags, details::async_chunk_manager::Options options)
    : m_path(path) {
    // A missing or refused file throws here, before a temporary file has been created.
    ReadHeader();
    m_flags = flags;
    if (m_flags & TemporaryOutput)
        m_outputPath = MakeTempFileName(m_path);
    m_manager = std::make_unique<details::async_chunk_manager>(m_header.get(), m_path, m_outputPath, options);
}

// Ends the manager while the header it points to still exists.
LasFile::~LasFile() { m_manager.reset(); }

void LasFile::ReadHeader() {
    Dalvo::PosixFile file(m_path, O_RDONLY);
    if (!file.IsOpen())
        throw std::runtime_error("ReadHeader - Can not open file " + m_path);
    m_header.reset();
    // Filled as a local buffer and moved to m_header only at the end, so a refused file leaves no
    // half-checked header behind.
    auto header = std::make_unique<std::uint8_t[]>(HeaderBytes);
    std::memset(header.get(), 0, HeaderBytes);
    // A shorter file leaves the rest zero.
    file.ReadUpTo(header.get(), HeaderBytes, 0);
    const std::int64_t fileSize = file.Size();
    file.Close();
    if (std::memcmp(header.get(), "LASF", 4) != 0)
        throw std::runtime_error("ReadHeader - Wrong file signature on file " + m_path);
    // The framework's reader's refusals, in its words.
    if (const auto fault =
            LasHeaderCheck::Fault(header.get(), static_cast<std::uint64_t>(std::max<std::int64_t>(fileSize, 0))))
        throw std::runtime_error(m_path + ": " + *fault);
    std::uint8_t* h = header.get();
    // The major version is the low byte and the minor the high one, so 1.2 loads as 0x0201 and 1.4
    // as 0x0401.
    const std::uint16_t version = Load<std::uint16_t>(h + LasRecords::VersionMajor);
    if (version < 0x0401) {
        // Headers before 1.4 end at or before this field, so the bytes read here belong to
        // whatever follows them. They are cleared first, then the 32-bit counts are widened into
        // the 64-bit fields.
        std::memset(h + LasRecords::StartOfFirstEVLR, 0, HeaderBytes - LasRecords::StartOfFirstEVLR);
        Store<std::uint64_t>(h + LasRecords::PointCount64, Load<std::uint32_t>(h + LasRecords::NumberOfPointRecords));
        for (int r = 0; r < 5; ++r)
            Store<std::uint64_t>(h + LasRecords::PointsByReturn64 + 8 * r,
                                 Load<std::uint32_t>(h + LasRecords::LegacyPointsByReturn + 4 * r));
    }
    // The waveform start came with 1.3; in a 1.2 file these eight bytes lie past the header.
    if (version < 0x0301)
        std::memset(h + LasRecords::StartOfWaveformData, 0, 8);
    m_header = std::move(header);
}

std::array<float, 6> LasFile::GetBoundingBox() const {
    const std::uint8_t* h = m_header.get();
    auto axis = [h](std::size_t maxAt, std::size_t minAt) {
        // Narrowing to float costs digits: 4512345.67 becomes 4512345.5. Ordering the pair
        // afterwards copes with swapped header values: maximum 2 and minimum 5 give 5 and 2.
        float a = static_cast<float>(Load<double>(h + maxAt));
        float b = static_cast<float>(Load<double>(h + minAt));
        return std::pair{std::max(a, b), std::min(a, b)};
    };
    auto [maxX, minX] = axis(LasRecords::MaxX, LasRecords::MinX);
    auto [maxY, minY] = axis(LasRecords::MaxY, LasRecords::MinY);
    auto [maxZ, minZ] = axis(LasRecords::MaxZ, LasRecords::MinZ);
    return {maxX, maxY, maxZ, minX, minY, minZ};
}

// Holds for old versions too, because ReadHeader widened their count into this field.
std::uint64_t LasFile::GetPointCount() const { return Load<std::uint64_t>(m_header.get() + LasRecords::PointCount64); }

void LasFile::LoadEntireFile() {
    // The switch may free the chunk in use even when it fails afterwards.
    m_current = nullptr;
    try {
        m_current = m_manager->LoadEntireFile();
    } catch (const narrowing_from_cast&) {
        throw std::runtime_error("Not possible to load entire file into memory!");
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Failed allocating memory for reading the whole file.");
    }
}

LASPoint::PointView LasFile::GetPoint(std::uint64_t index) {
    // With firstPoint 1000 and pointCount 500, index 1499 is served from this chunk and 1500
    // causes a fetch. NotLoaded is tested before the sum, which could wrap round with it.
    if (m_current == nullptr || m_current->firstPoint == details::Chunk::NotLoaded || index < m_current->firstPoint ||
        index >= m_current->firstPoint + m_current->pointCount) {
        try {
            m_current = m_manager->GetChunk(index);
        } catch (const std::bad_alloc&) {
            // The fetch is repeated once, and only with a temporary output; a second bad_alloc
            // goes to the caller.
            if (!(m_flags & TemporaryOutput))
                throw;
            std::cout << "We seem to have run out of memory! No worries though." << std::endl;
            std::cout << "Freeing up buffer from queued writes! Please wait" << std::endl;
            m_manager->FreeQueuedBuffers();
            std::cout << "Some buffer was probably freed! Lets try to allocate memory one more time!" << std::endl;
            m_current = m_manager->GetChunk(index);
        }
    }
    const std::uint64_t within = index - m_current->firstPoint;
    if (within > 0xFFFFFFFFu)
        throw narrowing_from_cast();
    // Set for reads as well, since a setter on the returned view does not report its change.
    m_current->modified = true;
    return m_current->holder->At(static_cast<std::uint32_t>(within));
}

std::array<float, 3> LasFile::GetPointCoordinates(const LASPoint::iPoint& point, int axes) const {
    const std::uint8_t* h = m_header.get();
    const double raw[3] = {static_cast<double>(point.GetX()), static_cast<double>(point.GetY()),
                           static_cast<double>(point.GetZ())};
    std::array<float, 3> out{};
    for (int axis = 0; axis < 3; ++axis) {
        double value = raw[axis];
        // An axes value of 5 scales X and Z and leaves Y raw. A raw X of 123456 with scale 0.01
        // and offset 1000 gives 2234.56, computed in double and narrowed last.
        if (axes & (1 << axis))
            value = value * Load<double>(h + LasRecords::XScale + 8 * axis) +
                    Load<double>(h + LasRecords::XOffset + 8 * axis);
        out[axis] = static_cast<float>(value);
    }
    return out;
}

std::string LasFile::FormatTimestamp(std::time_t time) {
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char text[32];
    std::size_t length = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &utc);
    return std::string(text, length);
}

std::string LasFile::MakeTempFileName(const std::string& path) { return MakeTempFileName(path, std::time(nullptr)); }

std::string LasFile::MakeTempFileName(const std::string& path, std::time_t time) {
    const std::string stamp = FormatTimestamp(time);
    // Created here with O_EXCL, so no other file can take the name before the manager writes.
    for (long counter = -1;; ++counter) {
        std::string candidate =
            path + "_" + stamp + (counter < 0 ? std::string() : "_" + std::to_string(counter)) + ".tmp";
        Dalvo::PosixFile file(candidate, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (file.IsOpen())
            return candidate;
        // EEXIST means the name is taken, so the next counter is tried, up to 1000000. Any other
        // error ends the search at once.
        if (errno != EEXIST || counter >= 1000000)
            throw std::runtime_error("MakeTempFileName - Can not create file " + candidate);
    }
}

} // namespace Corvane
