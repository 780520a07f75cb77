#pragma once

#include <Platform/Interfaces/IStream.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ZR::Data::Compression::Deflate::impl {

// A read-only stream that inflates raw deflate or gzip data from a source, as it is
// read. Every gzip member is read; compressed data that ends before its deflate
// stream does is an error, not an early end.
class DeflateReaderImpl final : public Core::impl::ObjectImpl<Platform::Interfaces::IStream> {
public:
    enum class Format { RawDeflate, Gzip };

    // Throws when zlib cannot set up inflation.
    DeflateReaderImpl(Core::Ptr<Platform::Interfaces::IStream> source, Format format);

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

private:
    ~DeflateReaderImpl() override;

    std::uint64_t Inflate(unsigned char* buffer, std::uint64_t count);
    // Reads the next chunk of compressed bytes; false at the source's end.
    bool Refill();

    struct ZStream;
    Core::Ptr<Platform::Interfaces::IStream> m_source;
    Format m_format;
    std::unique_ptr<ZStream> m_zstream;
    std::vector<unsigned char> m_input;
    std::uint64_t m_consumed = 0;
    std::uint64_t m_produced = 0;
    bool m_started = false;
    bool m_needInput = true;
    bool m_sourceEnded = false;
    bool m_end = false;
};

} // namespace ZR::Data::Compression::Deflate::impl
