/*
 * Feeds fixed bytes to code that reads from an IStream, and collects what such a stream gives
 * back. MakeStream puts the bytes in a read-only TestStream behind the interface, and ReadAll
 * drains a stream until a read returns 0. A small chunk forces short reads, which shows whether a
 * consumer copes with less than it asked for.
 */
#pragma once

#include <Platform/Interfaces/IStream.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZrTesting/RunCommand.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace DataTests {

// A seekable in-memory stream that hands out at most Chunk bytes per read.
class TestStream final : public Core::impl::ObjectImpl<Platform::Interfaces::IStream> {
public:
    explicit TestStream(std::string data, std::uint64_t chunk = ~std::uint64_t(0))
        : m_data(std::move(data)), m_chunk(chunk) {}

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode**) override {
        // SetPosition clamps to the size and Read advances by no more than the remainder, so this
        // subtraction cannot wrap below zero. With 10 bytes and a chunk of 4, reads of 8 give 4,
        // 4, 2 and then 0.
        const std::uint64_t n = std::min({count, m_chunk, static_cast<std::uint64_t>(m_data.size()) - m_position});
        std::memcpy(buffer, m_data.data() + m_position, n);
        m_position += n;
        ++Reads;
        return n;
    }
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode**) override { return 0; }
    std::uint64_t GetPosition(Core::IErrorCode**) override { return m_position; }
    bool SetPosition(std::uint64_t position, Core::IErrorCode**) override {
        m_position = std::min<std::uint64_t>(position, m_data.size());
        return true;
    }
    std::uint64_t GetLength(Core::IErrorCode**) override { return m_data.size(); }
    bool SetLength(std::uint64_t, Core::IErrorCode**) override { return false; }
    bool CanSeek() override { return true; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return m_position >= m_data.size(); }

    int Reads = 0;

private:
    std::string m_data;
    std::uint64_t m_chunk;
    std::uint64_t m_position = 0;
};

inline Core::Ptr<Platform::Interfaces::IStream> MakeStream(std::string data, std::uint64_t chunk = ~std::uint64_t(0)) {
    return Core::Ptr<Platform::Interfaces::IStream>(Core::MakeObject<TestStream>(std::move(data), chunk));
}

// Everything the stream gives, in reads of the given size; throws the first error.
inline std::string ReadAll(Platform::Interfaces::IStream& stream, std::size_t size = 65536) {
    std::string all;
    std::string buffer(size, '\0');
    for (;;) {
        Core::Ptr<Core::IErrorCode> error;
        const std::uint64_t n = stream.Read(buffer.data(), buffer.size(), error.GetAddressOf());
        // Checked before the count, so a failed read that returns 0 is not taken for the end. The
        // size must be above 0, since an empty buffer would end the loop at once.
        if (error)
            throw std::runtime_error(error->GetMessage());
        if (n == 0)
            return all;
        all.append(buffer.data(), n);
    }
}

using ZrTesting::RunShell;

} // namespace DataTests
