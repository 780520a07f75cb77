#pragma once

#include <Streams/MemoryStreamBaseImpl.h>

#include <cstdint>
#include <vector>

namespace Platform::Windows::Network::Http::impl {

// Read-only stream over the body of a buffered response; the request appends
// each received piece.
class MemoryStreamImpl final : public Platform::Windows::IO::impl::MemoryStreamBaseImpl<MemoryStreamImpl> {
public:
    MemoryStreamImpl() : MemoryStreamBaseImpl(true, false) {}

    std::uint64_t Write(const void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    bool SetLength(std::uint64_t length, Core::IErrorCode** error) override;

    // Room for a body of the given length, so that appending it does not move the bytes.
    void Reserve(std::uint64_t length);
    // Adds bytes at the end; the position stays where it is.
    void Append(const void* bytes, std::uint64_t count);
    const unsigned char* GetData() const noexcept { return m_data; }
    std::uint64_t GetSize() const noexcept { return m_length; }

private:
    ~MemoryStreamImpl() override = default;

    std::vector<unsigned char> m_storage;
};

Core::Ptr<MemoryStreamImpl> CreateMemoryStream();

} // namespace Platform::Windows::Network::Http::impl
