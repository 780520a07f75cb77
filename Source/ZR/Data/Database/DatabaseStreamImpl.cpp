#include "DatabaseStreamImpl.h"

#include "TaskWait.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Row.h>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace ZR::Data::impl {

DatabaseStreamImpl::DatabaseStreamImpl(Core::Ptr<ZR::Interfaces::IConnection> connection, std::uint64_t length,
                                       const std::string& table, const std::string& keyColumn, std::string keyValue,
                                       const std::string& dataColumn, bool sequential)
    : m_connection(std::move(connection)), m_length(length), m_key(std::move(keyValue)), m_sequential(sequential) {
    if (m_connection.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IConnection>());
    const SqlDialect dialect = SqlDialect::Of(m_connection.GetRaw());
    m_query = "SELECT " + dialect.BlobRange(dialect.Quote(dataColumn), "START", "COUNT") + " FROM " +
              dialect.Quote(table) + " WHERE " + dialect.Quote(keyColumn) + " = ${KEY}";
}

std::uint64_t DatabaseStreamImpl::Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        if (count == 0)
            return 0;
        Core::CheckNotNull(buffer);
        constexpr std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        // The databases take 32-bit offsets and lengths; a larger read asks for less.
        const std::uint64_t asked = count > largest ? largest : count;
        if (m_position >= largest)
            return 0;
        ::Data::Properties parameters;
        parameters.Register("KEY", ::Data::Variant::FromString(m_key), "");
        parameters.Register("START", ::Data::Variant(static_cast<std::int64_t>(m_position + 1)), "");
        parameters.Register("COUNT", ::Data::Variant(static_cast<std::int64_t>(asked)), "");
        const ::Data::Table result = QueryParameterized(*m_connection, m_query, parameters);
        const ::Data::Variant value = result.GetFirstRow().GetValueAt(0);
        if (::Data::Structures::IsNullOrEmpty(value))
            throw std::runtime_error("Variant contains no data. It's null!");
        const std::uint64_t size = value.Size();
        const void* data = value.data();
        // Never more than asked, whatever the database returns.
        const std::uint64_t copied = size > asked ? asked : size;
        if (copied > 0)
            std::memcpy(buffer, data, static_cast<std::size_t>(copied));
        m_position += copied;
        return copied;
    });
}

bool DatabaseStreamImpl::SetPosition(std::uint64_t position, Core::IErrorCode** error) {
    if (m_sequential) {
        Core::StoreError(error, Core::ErrorCodeMessage, "Stream is sequential. SetPosition is not supported");
        return true;
    }
    m_position = position;
    return true;
}

} // namespace ZR::Data::impl
