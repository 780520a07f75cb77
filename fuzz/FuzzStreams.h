#pragma once

// A read-only, seekable stream over the fuzz input that hands out at most `chunk` bytes
// per read, so that readers meet short reads as they do from pipes and sockets.

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IStream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace Fuzz {

class InputStream final : public Core::impl::ObjectImpl<Platform::Interfaces::IStream> {
public:
    InputStream(const std::uint8_t* data, std::size_t size, std::uint64_t chunk)
        : m_data(data), m_size(size), m_chunk(chunk == 0 ? 1 : chunk) {}

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode**) override {
        const std::uint64_t n = std::min({count, m_chunk, static_cast<std::uint64_t>(m_size) - m_position});
        if (n > 0)
            std::memcpy(buffer, m_data + m_position, n);
        m_position += n;
        return n;
    }
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode**) override { return 0; }
    std::uint64_t GetPosition(Core::IErrorCode**) override { return m_position; }
    bool SetPosition(std::uint64_t position, Core::IErrorCode**) override {
        m_position = std::min<std::uint64_t>(position, m_size);
        return true;
    }
    std::uint64_t GetLength(Core::IErrorCode**) override { return m_size; }
    bool SetLength(std::uint64_t, Core::IErrorCode**) override { return false; }
    bool CanSeek() override { return true; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return m_position >= m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::uint64_t m_chunk;
    std::uint64_t m_position = 0;
};

inline Core::Ptr<Platform::Interfaces::IStream> MakeInputStream(const std::uint8_t* data, std::size_t size,
                                                                std::uint64_t chunk = ~std::uint64_t(0)) {
    return Core::Ptr<Platform::Interfaces::IStream>(Core::MakeObject<InputStream>(data, size, chunk));
}

// Reads a stream to its end or its first error, keeping at most `limit` bytes; false on error.
inline bool ReadToEnd(Platform::Interfaces::IStream& stream, std::string& out, std::size_t limit,
                      std::size_t piece = 4096) {
    std::string buffer(piece, '\0');
    for (;;) {
        Core::Ptr<Core::IErrorCode> error;
        const std::uint64_t n = stream.Read(buffer.data(), buffer.size(), error.GetAddressOf());
        if (error)
            return false;
        if (n == 0)
            return true;
        if (out.size() < limit)
            out.append(buffer.data(), std::min<std::size_t>(n, limit - out.size()));
    }
}

} // namespace Fuzz
