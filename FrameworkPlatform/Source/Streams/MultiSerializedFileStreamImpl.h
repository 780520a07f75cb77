#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IFileMapping.h>
#include <Platform/Interfaces/IStream.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::IO::impl {

// Produces a serialized batch on demand: per file its metadata text, then the file's
// bytes copied straight from a mapping of the file (one mapping open at a time).
class MultiSerializedFileStreamImpl final : public Core::impl::ObjectImpl<Interfaces::IStream> {
public:
    struct Entry {
        std::string Metadata;
        std::string LocalPath;
        std::uint64_t FileSize = 0;
        std::uint64_t Start = 0;
        std::uint64_t Length = 0; // metadata length + file size
    };

    explicit MultiSerializedFileStreamImpl(std::vector<Entry> entries);

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    std::uint64_t Write(const void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    std::uint64_t GetPosition(Core::IErrorCode** error) override { return m_position; }
    bool SetPosition(std::uint64_t position, Core::IErrorCode** error) override;
    std::uint64_t GetLength(Core::IErrorCode** error) override { return m_total; }
    bool SetLength(std::uint64_t length, Core::IErrorCode** error) override;
    bool CanSeek() override { return true; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return m_entries.empty() || m_position == m_total; }

private:
    ~MultiSerializedFileStreamImpl() override = default;
    std::size_t EntryAt(std::uint64_t position) const;
    const unsigned char* MapContent(std::size_t index);

    std::vector<Entry> m_entries;
    std::uint64_t m_total = 0;
    std::uint64_t m_position = 0;
    std::size_t m_mappedIndex = 0;
    Core::Ptr<Interfaces::IFileMapping> m_mapping;
};

} // namespace Platform::IO::impl
