#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IStream.h>

#include <cstdint>
#include <map>
#include <vector>

namespace Platform::IO::impl {

// One read-only stream over several streams read one after another.
class MultiStreamViewImpl final : public Core::impl::ObjectImpl<Interfaces::IStream> {
public:
    explicit MultiStreamViewImpl(const std::vector<Core::Ptr<Interfaces::IStream>>& streams);

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    std::uint64_t Write(const void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    std::uint64_t GetPosition(Core::IErrorCode** error) override;
    bool SetPosition(std::uint64_t position, Core::IErrorCode** error) override;
    std::uint64_t GetLength(Core::IErrorCode** error) override;
    bool SetLength(std::uint64_t length, Core::IErrorCode** error) override;
    bool CanSeek() override { return m_seekable; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return m_current == m_parts.end(); }

private:
    struct Part {
        Core::Ptr<Interfaces::IStream> Stream;
        std::uint64_t Length = 0;
    };
    using Parts = std::map<std::uint64_t, Part>;

    ~MultiStreamViewImpl() override = default;

    // Key: offset of the stream's last byte in the view when seekable, else its index.
    Parts m_parts;
    Parts::iterator m_current;
    std::uint64_t m_position = 0;
    std::uint64_t m_length = 0;
    bool m_seekable = true;
};

} // namespace Platform::IO::impl
