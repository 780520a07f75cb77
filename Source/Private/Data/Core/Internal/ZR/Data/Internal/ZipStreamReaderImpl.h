/*
 * Reads a zip archive's directory once, in the constructor, and keeps it as records from which
 * entries are listed and opened. The records hold sizes and offsets but no data, so the source
 * stream is kept for as long as the reader lives.
 */
#pragma once

#include <ZR/Interfaces/IZipStreamReader.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Data::Compression::Zip::impl {

struct ZipEntryRecord {
    std::string Name; // as stored
    std::uint64_t CompressedSize = 0;
    std::uint64_t UncompressedSize = 0;
    std::uint16_t Method = 0;
    std::uint16_t Flags = 0;
    std::uint32_t Crc32 = 0;
    std::uint64_t LocalHeaderOffset = 0;
    // Packed as hours, minutes and two-second steps: 10:30:20 is 10 * 2048 + 30 * 32 + 10 = 21450,
    // so odd seconds are lost.
    std::uint16_t DosTime = 0;
    std::uint16_t DosDate = 0;
};

class ZipStreamReaderImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IZipStreamReader> {
public:
    // Reads the central directory at once; throws when it cannot.
    explicit ZipStreamReaderImpl(Core::Ptr<Platform::Interfaces::IStream> source);

    bool GetEntryNames(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool OpenEntry(const char* name, Platform::Interfaces::IStream** out, Core::IErrorCode** error) override;
    bool GetEntryInfo(const char* name, ::Data::Interfaces::IDateTime** modified, std::uint64_t* uncompressedSize,
                      std::uint64_t* compressedSize, Core::IErrorCode** error) override;

    // The reference points into the reader and must not outlive it.
    const std::vector<ZipEntryRecord>& Entries() const noexcept { return m_entries; }
    const ZipEntryRecord& Find(const char* name) const;
    Core::Ptr<Platform::Interfaces::IStream> Open(const ZipEntryRecord& entry) const;

private:
    Core::Ptr<Platform::Interfaces::IStream> m_source;
    std::uint64_t m_length = 0;
    std::vector<ZipEntryRecord> m_entries;
};

} // namespace ZR::Data::Compression::Zip::impl
