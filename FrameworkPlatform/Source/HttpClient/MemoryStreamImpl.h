#pragma once

#include <Streams/MemoryStreamBaseImpl.h>

#include <cstdint>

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
    // Adds bytes at the end; the position stays where it is. A small body is held on the
    // heap; beyond that the room grows by mapping pages and moving them, never by copying
    // again, and never beyond `most` bytes (0: no bound),
    // so a body stopped at its limit holds about the limit. Throws std::bad_alloc when
    // the system gives no more room.
    void Append(const void* bytes, std::uint64_t count, std::uint64_t most = 0);
    const unsigned char* GetData() const noexcept { return m_data; }
    std::uint64_t GetSize() const noexcept { return m_length; }

private:
    ~MemoryStreamImpl() override;
    void Grow(std::uint64_t capacity);

    std::uint64_t m_capacity = 0; // bytes of room at m_data
    bool m_mapped = false;        // m_data is mapped pages, else a heap block
};

Core::Ptr<MemoryStreamImpl> CreateMemoryStream();

} // namespace Platform::Windows::Network::Http::impl
