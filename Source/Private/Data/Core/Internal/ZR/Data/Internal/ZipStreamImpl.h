#pragma once

#include <ZR/Interfaces/IZipStream.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace ZR::Data::Compression::Zip::impl {

// Writes the archive as it is read: local headers, data, data descriptors, then the
// central directory and end records. Only what a read needs is produced.
class ZipStreamImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IZipStream> {
public:
    // Version 20 (32-bit sizes) or 45 (ZIP64); buffer size 0 selects 131072.
    ZipStreamImpl(std::int32_t version, std::int32_t bufferSize);

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    std::uint64_t Write(const void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    std::uint64_t GetPosition(Core::IErrorCode** error) override { return m_produced; }
    bool SetPosition(std::uint64_t position, Core::IErrorCode** error) override;
    std::uint64_t GetLength(Core::IErrorCode** error) override { return 0; }
    bool SetLength(std::uint64_t length, Core::IErrorCode** error) override;
    bool CanSeek() override { return false; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return m_end; }
    bool AddEntry(const char* name, Platform::Interfaces::IStream* source, ::Data::Interfaces::IDateTime* time,
                  unsigned level, Core::IErrorCode** error) override;

private:
    ~ZipStreamImpl() override;

    struct Entry;
    struct Record {
        std::string Name;
        std::uint16_t Flags = 0;
        std::uint16_t Method = 0;
        std::uint16_t DosTime = 0;
        std::uint16_t DosDate = 0;
        std::uint32_t Crc32 = 0;
        std::uint64_t CompressedSize = 0;
        std::uint64_t UncompressedSize = 0;
        std::uint64_t LocalHeaderOffset = 0;
        std::array<unsigned char, 30> LocalHeader{};
    };

    // One step of production: an entry's header, a chunk of its data, its end, or the trailer.
    void Produce();
    void Begin(Entry& entry);
    void Complete(Entry& entry);
    void WriteTrailer();
    void Append(const void* data, std::size_t size);

    std::uint16_t m_version;
    bool m_zip64;
    std::size_t m_bufferSize;
    std::deque<std::unique_ptr<Entry>> m_pending;
    std::vector<Record> m_records;
    bool m_trailerWritten = false;
    bool m_end = false;
    std::size_t m_readPosition = 0;
    std::uint64_t m_produced = 0;
    std::vector<unsigned char> m_output;
    std::vector<unsigned char> m_input;
    std::vector<unsigned char> m_deflated;
};

} // namespace ZR::Data::Compression::Zip::impl
