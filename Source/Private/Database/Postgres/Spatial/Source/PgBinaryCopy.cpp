/*
 * Turns single values into the fields of PostgreSQL's binary COPY format and streams finished rows
 * to the server through libpq. A column's type name is first mapped to a cell kind, and that kind
 * then decides which value types are accepted and how their bytes are laid out. Each conversion
 * makes its tests before it appends, so a refused value leaves no half-written field in the row.
 * The writer sends the signature when built, then the rows, then the end mark; failures in sending
 * or ending data meet in Finish, which reads libpq's pending results before it throws.
 */
#include <ZR/Database/Postgres/Spatial/Internal/PgBinaryCopy.h>

#include <Data/Interfaces/IDateTime.h>
#include <Data/Structures/ValueType.h>

#include <pqxx/except>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace ZR::Database::impl {

namespace {

using ::Data::Variant;
using ::Data::Structures::ValueType;

// "PGCOPY\n\377\r\n\0", no flags, no header extension.
constexpr char Signature[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
// Given explicitly because the signature holds zero bytes, at which a length taken from the
// pointer would stop, and because the array has one more byte, the literal's terminator.
constexpr std::size_t SignatureSize = 19;

// The template argument sets the number of bytes written, so a caller must pass the exact width
// the format wants: int16 258 gives 01 02, int32 258 gives 00 00 01 02. The unsigned copy keeps
// the shifts free of sign bits.
template <class Integer>
void AppendBigEndian(std::string& out, Integer value) {
    using Unsigned = std::make_unsigned_t<Integer>;
    auto bits = static_cast<Unsigned>(value);
    char bytes[sizeof(Integer)];
    for (std::size_t i = sizeof(Integer); i > 0; --i) {
        bytes[i - 1] = static_cast<char>(bits & 0xFFu);
        bits = static_cast<Unsigned>(bits >> 8);
    }
    out.append(bytes, sizeof bytes);
}

template <class Integer>
void AppendField(std::string& out, Integer value) {
    AppendBinaryInt32(out, static_cast<std::int32_t>(sizeof(Integer)));
    AppendBigEndian(out, value);
}

// The integer in a column of the width, when it holds it.
template <class Integer>
bool AppendInteger(std::string& out, std::int64_t number) {
    // Tested in 64 bits before the narrowing cast: 40000 from a UInt16 does not fit int2 (at most
    // 32767) and is left to the text form, while int4 takes it.
    if (number < std::numeric_limits<Integer>::min() || number > std::numeric_limits<Integer>::max())
        return false;
    AppendField(out, static_cast<Integer>(number));
    return true;
}

// A finite number other than -0 by its bits.
template <class Bits, class Real>
bool AppendReal(std::string& out, Real number) {
    if (!std::isfinite(number) || (number == 0 && std::signbit(number)))
        return false;
    AppendField(out, std::bit_cast<Bits>(number));
    return true;
}

// Days from 1970-01-01 to the proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before. 2000-01-01 becomes year 1999.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too, so that yearOfEra stays within 0 to 399. For 1999 the
    // era is 4 and yearOfEra 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Months run from 0 (March) to 11 (February), and 153 is the length of five months from March.
    // January is month 10: (1530 + 2) / 5 = 306 days after 1 March.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 moves the origin from 0000-03-01 to
    // 1970-01-01. For 2000-01-01: 4 * 146097 + 146037 - 719468 = 10957.
    return era * 146097 + dayOfEra - 719468;
}

// PostgreSQL counts dates and times from 2000-01-01; a date-time's ticks (100 ns) count
// from 1601-01-01.
const std::int64_t PostgresEpochDays = DaysFromCivil(2000, 1, 1);
// Uses PostgresEpochDays, so it must stay defined after it. The distance is 10957 + 134774 =
// 145731 days, times the ticks of a day.
const std::int64_t PostgresEpochTicks = (PostgresEpochDays - DaysFromCivil(1601, 1, 1)) * 864000000000;

// Despite the name, unsigned 16- and 32-bit types are accepted as well, since int64 holds all
// their values. Other types go as text.
bool IsSignedWord(ValueType type) {
    switch (type) {
    case ValueType::Int16:
    case ValueType::UInt16:
    case ValueType::Int32:
    case ValueType::UInt32:
    case ValueType::Int64: return true;
    default: return false;
    }
}

// The date-time the text form writes as "yyyy-mm-ddThh:mm:ss.fffffffffZ" with a four-digit
// year, which the server reads field by field.
const ::Data::Interfaces::IDateTime* PlainDateTime(const Variant& value) {
    if (value.GetType() != ValueType::DateTime || !value.IsDateTime())
        return nullptr;
    const ::Data::Interfaces::IDateTime* time = value.GetDateTime();
    if (time == nullptr || time->GetTicks() < 0 || time->GetYear() < 1 || time->GetYear() > 9999)
        return nullptr;
    return time;
}

// Decodes each sequence to its code point and checks the point afterwards. E2 82 AC gives U+20AC
// and passes; E0 80 80 decodes to 0 and is refused as overlong.
bool IsValidUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07u;
        } else {
            // A stray continuation byte (80 to BF), C0 or C1, which could only start overlong
            // forms, or a lead above F4.
            return false;
        }
        if (at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            point = (point << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and points past U+10FFFF.
        if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
            (point >= 0xD800 && point <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

} // namespace

std::optional<BinaryCell> BinaryCellOf(std::string_view typeName) {
    // The two time stamps read the text form's fields; "Z" is taken for UTC by the one with a
    // zone, whose session is in UTC, and left out by the other.
    static constexpr std::pair<std::string_view, BinaryCell> Cells[] = {{"int2", BinaryCell::Int2},
                                                                        {"int4", BinaryCell::Int4},
                                                                        {"int8", BinaryCell::Int8},
                                                                        {"float4", BinaryCell::Float4},
                                                                        {"float8", BinaryCell::Float8},
                                                                        {"text", BinaryCell::Text},
                                                                        {"varchar", BinaryCell::Text},
                                                                        {"bool", BinaryCell::Bool},
                                                                        {"date", BinaryCell::Date},
                                                                        {"timestamp", BinaryCell::Timestamp},
                                                                        {"timestamptz", BinaryCell::Timestamp},
                                                                        {"geometry", BinaryCell::Geometry}};
    for (const auto& [name, cell] : Cells)
        if (name == typeName)
            return cell;
    return std::nullopt;
}

void AppendBinaryInt32(std::string& out, std::int32_t value) { AppendBigEndian(out, value); }

bool AppendBinaryField(BinaryCell cell, const Variant& value, std::string& out) {
    // Comes before the switch, so a null is written the same way for every cell kind, whatever the
    // value's type.
    if (::Data::Structures::IsNullOrEmpty(value)) {
        AppendBinaryInt32(out, -1);
        return true;
    }
    const ValueType type = value.GetType();
    switch (cell) {
    case BinaryCell::Int2: return IsSignedWord(type) && AppendInteger<std::int16_t>(out, value.ToInt64());
    case BinaryCell::Int4: return IsSignedWord(type) && AppendInteger<std::int32_t>(out, value.ToInt64());
    case BinaryCell::Int8: return IsSignedWord(type) && AppendInteger<std::int64_t>(out, value.ToInt64());
    // The text form writes a finite number's shortest text, which reads back as the same
    // number of its own width; other numbers and widths go as text.
    case BinaryCell::Float4: return type == ValueType::Float && AppendReal<std::uint32_t>(out, value.ToFloat());
    case BinaryCell::Float8: return type == ValueType::Double && AppendReal<std::uint64_t>(out, value.ToDouble());
    case BinaryCell::Text: {
        if (type != ValueType::String)
            return false;
        const std::string_view text = value.as_string_view();
        // The length field is a signed 32-bit count of bytes, not characters, and PostgreSQL text
        // cannot hold a zero byte. "é" in UTF-8 goes as length 2, then C3 A9.
        if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
            text.find('\0') != std::string_view::npos || !IsValidUtf8(text))
            return false;
        AppendBinaryInt32(out, static_cast<std::int32_t>(text.size()));
        out.append(text);
        return true;
    }
    case BinaryCell::Bool:
        if (type != ValueType::Bool || value.GetKind() != ::Data::Structures::ValueKind::Value)
            return false;
        AppendBinaryInt32(out, 1);
        out += value.ToBool() ? '\1' : '\0';
        return true;
    case BinaryCell::Date: {
        const ::Data::Interfaces::IDateTime* time = PlainDateTime(value);
        if (time == nullptr)
            return false;
        // Only the calendar date counts; the time of day is dropped. 1999-12-31 gives -1, and
        // years 1 to 9999 stay well within 32 bits.
        const std::int64_t days = DaysFromCivil(time->GetYear(), time->GetMonth(), time->GetDay()) - PostgresEpochDays;
        AppendField(out, static_cast<std::int32_t>(days));
        return true;
    }
    case BinaryCell::Timestamp: {
        // Whole microseconds only: the server rounds a finer fraction of the text.
        const ::Data::Interfaces::IDateTime* time = PlainDateTime(value);
        if (time == nullptr || time->GetTicks() % 10 != 0)
            return false;
        // Ten ticks make a microsecond. The epoch is itself a multiple of ten, so the test on the
        // ticks alone makes this division exact. One second past 2000-01-01 gives 1000000.
        AppendField(out, (time->GetTicks() - PostgresEpochTicks) / 10);
        return true;
    }
    case BinaryCell::Geometry: return false;
    }
    return false;
}

BinaryCopyWriter::BinaryCopyWriter(pqxx::transaction_base& work, PGconn* connection, const std::string& table,
                                   const std::string& columns)
    : m_connection(connection), m_statement("COPY " + table + " (" + columns + ") FROM STDIN (FORMAT binary)") {
    // The server must have entered the COPY before any data is sent. If this throws, no COPY is
    // open; if the signature's Write fails, Finish has already ended the COPY, which matters
    // because the destructor does not run for an unfinished object.
    work.exec(m_statement);
    m_open = true;
    Write(std::string_view(Signature, SignatureSize));
}

BinaryCopyWriter::~BinaryCopyWriter() {
    if (!m_open)
        return;
    // The message makes the server fail the COPY, so none of its rows stay. The results are read
    // until null because libpq takes no new command before that; the error among them is dropped,
    // as a destructor must not throw.
    if (PQputCopyEnd(m_connection, "the rows were not all written") == 1)
        while (PGresult* result = PQgetResult(m_connection))
            PQclear(result);
}

void BinaryCopyWriter::Write(std::string_view data) {
    if (data.empty())
        return;
    // Finish(false) throws on every path, so a caller never continues after a failed send.
    if (PQputCopyData(m_connection, data.data(), static_cast<int>(data.size())) != 1)
        Finish(false);
}

void BinaryCopyWriter::Complete() {
    // The end of the data: a field count of -1.
    std::string trailer;
    // The type fixes the width at two bytes, FF FF, standing where the next row's field count
    // would be.
    AppendBigEndian(trailer, std::int16_t{-1});
    Write(trailer);
    Finish(PQputCopyEnd(m_connection, nullptr) == 1);
}

void BinaryCopyWriter::Finish(bool ended) {
    // The server's answer: the end of the command, or its refusal of the data.
    m_open = false;
    std::string failure;
    std::string state;
    bool refused = false;
    while (PGresult* result = PQgetResult(m_connection)) {
        const ExecStatusType status = PQresultStatus(result);
        // Only the first refusal is kept; later results are still read and cleared.
        if (status != PGRES_COMMAND_OK && status != PGRES_COPY_IN && !refused) {
            refused = true;
            // Text and state are copied because both pointers belong to the result, which PQclear
            // frees.
            failure = PQresultErrorMessage(result);
            const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            state = code != nullptr ? code : "";
        }
        PQclear(result);
        // Still in the COPY: the data could not be ended.
        if (status == PGRES_COPY_IN && PQputCopyEnd(m_connection, "the rows were not all written") != 1)
            break;
    }
    // Tested first, since a lost connection may also have left an error result; its text is then
    // used for this exception.
    if (PQstatus(m_connection) != CONNECTION_OK)
        throw pqxx::broken_connection(failure.empty() ? std::string(PQerrorMessage(m_connection)) : failure);
    if (refused)
        throw pqxx::sql_error(failure, m_statement, state.empty() ? nullptr : state.c_str());
    // Reached when sending failed but the server reported no error of its own, so that unsent rows
    // are not taken for written ones.
    if (!ended)
        throw pqxx::failure("The rows could not be sent: " + std::string(PQerrorMessage(m_connection)));
}

} // namespace ZR::Database::impl
