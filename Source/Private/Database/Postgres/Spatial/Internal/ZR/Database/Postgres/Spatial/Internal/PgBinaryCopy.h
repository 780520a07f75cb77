#pragma once

#include <Data/Variant.h>

#include <pqxx/transaction_base>

#include <libpq-fe.h>

#include <optional>
#include <string>
#include <string_view>

namespace ZR::Database::impl {

// How a column's cells go in COPY's binary form.
enum class BinaryCell { Int2, Int4, Int8, Float4, Float8, Text, Bool, Date, Timestamp, Geometry };

// The binary form of a column of the type pg_type names; none where only COPY's text form
// is written.
std::optional<BinaryCell> BinaryCellOf(std::string_view typeName);

// Appends the value's field (its length, then its bytes; length -1 for NULL) when the binary
// form gives the column exactly the value the text form gives it (the geometry excepted,
// which the caller writes); false, with out unchanged, for any other value, which the text
// form then writes (and the server refuses or converts as it does there).
bool AppendBinaryField(BinaryCell cell, const ::Data::Variant& value, std::string& out);

// Appends a big-endian 32-bit integer (a field's length).
void AppendBinaryInt32(std::string& out, std::int32_t value);

// COPY ... FROM STDIN in binary form on the transaction's connection (whose libpq connection
// is given): the signature goes first, each Write holds whole rows (the field count, then the
// fields), Complete ends the data.
class BinaryCopyWriter {
public:
    BinaryCopyWriter(pqxx::transaction_base& work, PGconn* connection, const std::string& table,
                     const std::string& columns);
    BinaryCopyWriter(const BinaryCopyWriter&) = delete;
    BinaryCopyWriter& operator=(const BinaryCopyWriter&) = delete;
    // A writer not completed ends its COPY as failed.
    ~BinaryCopyWriter();

    void Write(std::string_view data);
    // The server's refusal throws pqxx::sql_error with its text, a lost connection
    // pqxx::broken_connection.
    void Complete();

private:
    // Reads the server's answer once the data ended (or could not go on): a refusal or a
    // lost connection throws, as does data that could not be ended.
    void Finish(bool ended);

    PGconn* m_connection;
    std::string m_statement;
    bool m_open = false;
};

} // namespace ZR::Database::impl
