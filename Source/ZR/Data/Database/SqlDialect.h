#pragma once

#include <ZR/Interfaces/IConnection.h>

#include <string>
#include <string_view>

namespace ZR::Data::impl {

// What the database stream and the object storage write differently per kind of
// connection: quoted names, the blob range read and the binary key comparison.
class SqlDialect {
public:
    enum class Kind { SQLite, Postgres, MSSQL };

    explicit SqlDialect(Kind kind) noexcept : m_kind(kind) {}
    // The dialect of a connection's kind; the remote kind speaks SQLite's.
    static SqlDialect Of(ZR::Interfaces::IConnection* connection);

    Kind GetKind() const noexcept { return m_kind; }
    // A name as one quoted identifier.
    std::string Quote(std::string_view name) const;
    // The bytes [start, start + count) of a blob column (start 1-based), with the two
    // variables holding start and count.
    std::string BlobRange(const std::string& quotedColumn, std::string_view startVariable,
                          std::string_view countVariable) const;
    // The columns of a new object-storage table by their names (by default "Key", the
    // primary key compared byte by byte, "Size", "LastModified" and "Data").
    std::string CreateColumns(std::string_view key = "Key", std::string_view size = "Size",
                              std::string_view lastModified = "LastModified", std::string_view data = "Data") const;
    // A text column compared and ordered byte by byte.
    std::string Binary(const std::string& quotedColumn) const;

private:
    Kind m_kind;
};

} // namespace ZR::Data::impl
