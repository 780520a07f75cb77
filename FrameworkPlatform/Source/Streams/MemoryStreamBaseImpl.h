#pragma once

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/StringFormat.h>
#include <Platform/Interfaces/IStream.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Platform::Windows::IO::impl {

// Reading and positioning of a stream over a block of memory that the derived
// class owns; the derived class writes and resizes.
template <class Derived>
class MemoryStreamBaseImpl : public Core::impl::ObjectImpl<Platform::Interfaces::IStream> {
public:
    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&]() -> std::uint64_t {
            if (!m_canRead)
                throw std::runtime_error("Stream is write only! Read operation is not supported");
            Core::CheckNotNull(buffer);
            // After a shrink the position may lie past the end: nothing to read there.
            if (m_position >= m_length)
                return 0;
            const std::uint64_t n = count < m_length - m_position ? count : m_length - m_position;
            if (n == 0)
                return 0;
            std::memcpy(buffer, m_data + m_position, static_cast<std::size_t>(n));
            m_position += n;
            return n;
        });
    }

    std::uint64_t GetPosition(Core::IErrorCode** /*error*/) override { return m_position; }

    bool SetPosition(std::uint64_t position, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            if (position > m_length)
                throw std::runtime_error(Core::StringFormat(
                    "Position must be smaller or equal to stream size which is %llu bytes! Position was %llu",
                    static_cast<unsigned long long>(m_length), static_cast<unsigned long long>(position)));
            m_position = position;
            return true;
        });
    }

    std::uint64_t GetLength(Core::IErrorCode** /*error*/) override { return m_length; }
    bool CanSeek() override { return true; }
    bool CanRead() override { return m_canRead; }
    bool CanWrite() override { return m_canWrite; }
    bool IsEof() override { return m_position == m_length; }

protected:
    MemoryStreamBaseImpl(bool canRead, bool canWrite) : m_canRead(canRead), m_canWrite(canWrite) {}

    unsigned char* m_data = nullptr;
    std::uint64_t m_length = 0;
    std::uint64_t m_position = 0;
    bool m_canRead;
    bool m_canWrite;
};

} // namespace Platform::Windows::IO::impl
