#pragma once

#include "SqlDialect.h"

#include <ZR/Interfaces/IConnection.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IStream.h>

#include <cstdint>
#include <string>

namespace ZR::Data::impl {

// A read-only stream over one blob cell: every read asks for exactly the requested
// byte range on the connection's worker (so it must not be called on that worker): a
// SQLite connection reads the blob's pages incrementally, other kinds (and cells that
// cannot be read so) run one query. The key is bound, never written into the text.
class DatabaseStreamImpl final : public Core::impl::ObjectImpl<Platform::Interfaces::IStream> {
public:
    DatabaseStreamImpl(Core::Ptr<ZR::Interfaces::IConnection> connection, std::uint64_t length,
                       const std::string& table, const std::string& keyColumn, std::string keyValue,
                       const std::string& dataColumn, bool sequential);

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode**) override { return 0; }
    std::uint64_t GetPosition(Core::IErrorCode**) override { return m_position; }
    bool SetPosition(std::uint64_t position, Core::IErrorCode** error) override;
    std::uint64_t GetLength(Core::IErrorCode**) override { return m_length; }
    bool SetLength(std::uint64_t, Core::IErrorCode**) override { return true; }
    bool CanSeek() override { return !m_sequential; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return m_position >= m_length; }

    // The query of every read, with the variables KEY, START (1-based) and COUNT.
    const std::string& GetQuery() const noexcept { return m_query; }

private:
    ~DatabaseStreamImpl() override = default;

    Core::Ptr<ZR::Interfaces::IConnection> m_connection;
    std::uint64_t m_length = 0;
    std::uint64_t m_position = 0;
    std::string m_query;
    std::string m_table;
    std::string m_keyColumn;
    std::string m_dataColumn;
    std::string m_key;
    bool m_sequential = false;
};

} // namespace ZR::Data::impl
