#include <ZR/Database/Postgres/Internal/PgQuery.h>

#include <ZR/Database/Internal/DialectSupport.h>

#include <Core/Ptr.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsPackedRows.h>
#include <Data/ExportsTables.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Variant.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <pqxx/pqxx>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace ZR::Database::Helpers {

namespace {

using ::Data::Structures::ValueType;

constexpr const char* FunctionName = "ZR::Database::Helpers::ExecuteQuery";

[[noreturn]] void FailConversion(std::string_view text, const char* type) {
    throw pqxx::conversion_error("Could not convert '" + std::string(text) + "' to " + type);
}

template <class T>
T Number(std::string_view text, const char* type) {
    T value{};
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc() || end != text.data() + text.size())
        FailConversion(text, type);
    return value;
}

constexpr std::int64_t TicksPerSecond = 10000000;

// Days from 1601-01-01 to the date of the proleptic Gregorian calendar.
std::int64_t DaysSince1601(std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
    // Counted from March, so that the leap day ends a year.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = year / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 1601-01-01 is day 584694 counted so from 0000-03-01.
    return era * 146097 + dayOfEra - 584694;
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, std::int64_t& value) noexcept {
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// The ticks of the text PostgreSQL writes in its ISO style, "YYYY-MM-DD hh:mm:ss", a
// fraction of up to seven digits and a zone offset, the offset applied as the foundation's
// reader applies it and the digits past the millisecond kept. False for any other text
// and for instants before 1601 or past 9999 in UTC: those go through the foundation's reader.
bool ServerTimestampTicks(std::string_view text, std::int64_t& ticks) noexcept {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
        !Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
        !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second))
        return false;
    if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return false;
    constexpr std::int32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > lengths[month - 1] + (month == 2 && leap ? 1 : 0))
        return false;
    std::size_t p = 19;
    std::int64_t fraction = 0;
    if (p < text.size() && text[p] == '.') {
        std::size_t count = 0;
        while (p + 1 + count < text.size() && text[p + 1 + count] >= '0' && text[p + 1 + count] <= '9')
            ++count;
        if (count == 0 || count > 7 || !Digits(text, p + 1, count, fraction))
            return false;
        for (std::size_t i = count; i < 7; ++i)
            fraction *= 10;
        p += 1 + count;
    }
    // The zone offset: hours, then minutes and seconds where the zone's offset has them
    // (local mean times before standard time).
    std::int64_t offsetSeconds = 0;
    if (p < text.size()) {
        if (text[p] != '+' && text[p] != '-')
            return false;
        std::int64_t parts[3] = {0, 0, 0};
        std::size_t at = p + 1;
        for (std::size_t i = 0; i < 3 && at < text.size(); ++i) {
            if ((i > 0 && text[at++] != ':') || !Digits(text, at, 2, parts[i]))
                return false;
            at += 2;
        }
        if (at != text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
            return false;
        offsetSeconds = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * (text[p] == '-' ? -1 : 1);
    }
    const std::int64_t seconds =
        ((DaysSince1601(year, month, day) * 24 + hour) * 60 + minute) * 60 + second - offsetSeconds;
    ticks = seconds * TicksPerSecond + fraction;
    return ticks >= 0 && ticks < DaysSince1601(10000, 1, 1) * 86400 * TicksPerSecond;
}

::Data::Variant DateTime(std::string_view text) {
    if (std::int64_t ticks = 0; ServerTimestampTicks(text, ticks)) {
        Core::Ptr<::Data::Interfaces::IDateTime> value;
        if (Data_CreateDateTimeFromFileTime(static_cast<std::uint64_t>(ticks), value.GetAddressOf()) &&
            !value.IsEmpty())
            return ::Data::Variant(value);
    }
    // Those keep the server's text, which is also what writes them back; read as a date-time,
    // a year before Christ would pass for one after.
    if (DialectSupport::OutsideTheDateTimes(text))
        return ::Data::Variant::FromString(text);
    // PostgreSQL's ISO style separates date and time by a blank.
    std::string iso(text);
    if (iso.size() > 10 && iso[10] == ' ')
        iso[10] = 'T';
    Core::Ptr<::Data::Interfaces::IDateTime> value;
    Core::Ptr<Core::IErrorCode> error;
    if (!Data_CreateDateTimeFromIso8601(iso.c_str(), value.GetAddressOf(), error.GetAddressOf()) || value.IsEmpty())
        throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                       : "Invalid date-time text: " + std::string(text));
    return ::Data::Variant(value);
}

::Data::Variant Json(std::string_view text) {
    Core::Ptr<::Data::Interfaces::IJsonDocument> document;
    Core::Ptr<Core::IErrorCode> error;
    if (!Data_CreateJsonDocument1(text.data(), text.size(), false, document.GetAddressOf(), error.GetAddressOf()) ||
        document.IsEmpty())
        throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                       : "Invalid JSON document");
    return ::Data::Variant(document);
}

::Data::Variant Cell(ValueType type, std::string_view text) {
    switch (type) {
    case ValueType::Int16: return ::Data::Variant(Number<std::int16_t>(text, "smallint"));
    case ValueType::Int32: return ::Data::Variant(Number<std::int32_t>(text, "integer"));
    case ValueType::Int64: return ::Data::Variant(Number<std::int64_t>(text, "bigint"));
    case ValueType::Float: return ::Data::Variant(Number<float>(text, "real"));
    case ValueType::Double: return ::Data::Variant(Number<double>(text, "double precision"));
    case ValueType::Bool: {
        bool value = false;
        pqxx::from_string(std::string(text), value);
        return ::Data::Variant(std::int32_t{value ? 1 : 0});
    }
    case ValueType::SByte: return ::Data::Variant(static_cast<std::int8_t>(text.empty() ? 0 : text[0]));
    case ValueType::DateTime: return DateTime(text);
    case ValueType::JsonDocument: return Json(text);
    case ValueType::Array: return HexBytes(text);
    default: return ::Data::Variant::FromString(text);
    }
}

// Sets the cell to the text's value: a time stamp of the server's form is packed from its ticks.
void SetCell(::Data::Variant& cell, ValueType type, std::string_view text) {
    if (std::int64_t ticks = 0; type == ValueType::DateTime && ServerTimestampTicks(text, ticks)) {
        cell = ::Data::Variant();
        static_cast<::Data::Structures::_VARIANT&>(cell) = Data_PackedDateTime(ticks);
        return;
    }
    cell = Cell(type, text);
}

::Data::Table NewTable() {
    Core::Ptr<::Data::Interfaces::ITable> table;
    Core::Ptr<Core::IErrorCode> error;
    if (!Data_CreateTable(table.GetAddressOf(), error.GetAddressOf()) || table.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITable>());
    return ::Data::Table(table);
}

// Rows of a part of a result, packed for the table apart from it.
class PackedRows {
public:
    PackedRows(::Data::Interfaces::ITable& table, std::size_t expected) {
        Core::Ptr<Core::IErrorCode> error;
        m_rows = Data_CreatePackedRows(&table, expected, error.GetAddressOf());
        if (m_rows == nullptr)
            Fail(error);
    }
    PackedRows(const PackedRows&) = delete;
    PackedRows& operator=(const PackedRows&) = delete;
    ~PackedRows() { Data_FreePackedRows(m_rows); }

    void Add(std::vector<::Data::Variant>& cells) {
        Core::Ptr<Core::IErrorCode> error;
        if (!Data_AddPackedRow(m_rows, cells.data(), cells.size(), error.GetAddressOf()))
            Fail(error);
    }
    void AppendTo(::Data::Interfaces::ITable& table) {
        Core::Ptr<Core::IErrorCode> error;
        if (!Data_AppendPackedRows(&table, m_rows, error.GetAddressOf()))
            Fail(error);
    }

private:
    [[noreturn]] static void Fail(const Core::Ptr<Core::IErrorCode>& error) {
        throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                       : "Error while setting cell value");
    }

    Data_PackedRows* m_rows = nullptr;
};

// A result of at least twice this many rows is converted in parts of at least this many,
// one thread each (the calling thread included).
constexpr std::size_t RowsPerPart = 32768;
constexpr unsigned MostParts = 8;

// A part's rows are taken from the result and converted in slices of this many.
constexpr std::size_t RowsPerSlice = 4096;

unsigned ConversionThreads() noexcept {
    // Read once: asking for the core count reads a system file each time.
    static const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, MostParts);
    return threads;
}

// The rows from Begin to End of a result, converted into a set of their own. On a thread of
// their own, they are handed over in slices: Free counts the slices of Taken this thread may
// fill, Filled those the part's thread may convert.
struct Part {
    Part(::Data::Interfaces::ITable& table, std::size_t begin, std::size_t end, std::size_t cells)
        : Begin(begin), End(end), Rows(table, end - begin) {
        for (std::vector<const char*>& slice : Taken)
            slice.reserve(cells);
    }
    std::size_t Slices() const noexcept { return (End - Begin + RowsPerSlice - 1) / RowsPerSlice; }

    const std::size_t Begin;
    const std::size_t End;
    PackedRows Rows;
    bool OnThread = false;
    std::exception_ptr Failure;
    std::vector<const char*> Taken[2];
    std::counting_semaphore<2> Free{2};
    std::counting_semaphore<2> Filled{0};
};

} // namespace

::Data::Variant HexBytes(std::string_view text) {
    if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x')
        text.remove_prefix(2);
    if (text.size() % 2 != 0)
        throw std::runtime_error("Invalid hexadecimal bytes: an odd number of digits");
    Core::Ptr<::Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()) || array.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IArray>());
    const std::size_t count = text.size() / 2;
    array->Resize(1, count);
    auto* bytes = static_cast<unsigned char*>(array->GetBuffer());
    for (std::size_t i = 0; i < count; ++i) {
        const int high = Core::HexDigitValue(text[2 * i]);
        const int low = Core::HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            throw std::runtime_error("Invalid hexadecimal bytes: a character that is not a hexadecimal digit at " +
                                     std::to_string(2 * i + (high < 0 ? 0 : 1)));
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return ::Data::Variant(array);
}

::Data::Table ResultToTable(const pqxx::result& result, const PgTypes& types) {
    ::Data::Table table = NewTable();
    ::Data::Interfaces::ITable& into = *table.GetInterface();
    const auto columnCount = static_cast<pqxx::row::size_type>(result.columns());
    // Per result column: the table column (the last of a repeated name wins) and its type.
    // Cell positions (a repeated name shares its column, the last value winning); -1 where
    // no column was given.
    std::vector<std::int32_t> positions(columnCount, -1);
    std::vector<ValueType> valueTypes(columnCount);
    for (pqxx::row::size_type i = 0; i < columnCount; ++i) {
        if (::Data::Interfaces::IColumn* column = into.AddColumn(result.column_name(i)))
            positions[i] = column->GetIndex();
        valueTypes[i] = static_cast<ValueType>(PgTypes::GetValueType(types.GetTypeName(result.column_type(i))));
    }
    const auto width = static_cast<std::size_t>(into.GetColumnCount());
    const auto rowCount = static_cast<std::size_t>(result.size());
    if (rowCount == 0)
        return table;
    // Rows are kept packed: a result is mostly handed on or written out again. Large
    // results are converted in parts on several threads and appended in order.
    const std::size_t parts =
        std::min<std::size_t>(ConversionThreads(), std::max<std::size_t>(rowCount / RowsPerPart, 1));
    std::vector<std::unique_ptr<Part>> work;
    work.reserve(parts);
    for (std::size_t part = 0; part < parts; ++part)
        work.push_back(std::make_unique<Part>(into, rowCount * part / parts, rowCount * (part + 1) / parts,
                                              RowsPerSlice * columnCount));
    // A slice's cell texts, row by row, null for a NULL cell and a column not kept. They are
    // taken on this thread alone: every field of a result shares the result's reference counts,
    // which threads taking fields at once contend for. The texts stay the result's.
    const auto take = [&](const Part& part, std::size_t slice, std::vector<const char*>& cells) {
        cells.clear();
        const std::size_t begin = part.Begin + slice * RowsPerSlice;
        const std::size_t end = std::min(part.End, begin + RowsPerSlice);
        const auto last = result.begin() + static_cast<pqxx::result::difference_type>(end);
        for (auto source = result.begin() + static_cast<pqxx::result::difference_type>(begin); source != last;
             ++source) {
            pqxx::row::size_type i = 0;
            // One field walks the row: a field per cell would copy the result's handles.
            for (auto field = source->begin(); i < columnCount; ++field, ++i)
                cells.push_back(positions[i] < 0 || field->is_null() ? nullptr : field->c_str());
        }
    };
    std::atomic<bool> failed{false};
    std::vector<::Data::Variant> here(width);
    const auto convert = [&](Part& part, const std::vector<const char*>& source,
                             std::vector<::Data::Variant>& cells) noexcept {
        if (failed.load(std::memory_order_relaxed))
            return;
        try {
            for (std::size_t at = 0; at < source.size(); at += columnCount) {
                for (pqxx::row::size_type i = 0; i < columnCount; ++i)
                    if (const char* text = source[at + i])
                        SetCell(cells[static_cast<std::size_t>(positions[i])], valueTypes[i], text);
                part.Rows.Add(cells);
            }
        } catch (...) {
            part.Failure = std::current_exception();
            failed.store(true, std::memory_order_relaxed);
        }
    };
    // A part on a thread of its own converts the slices this thread takes for it, two at a time.
    const auto run = [&](Part& part) noexcept {
        std::vector<::Data::Variant> cells(width);
        for (std::size_t slice = 0; slice < part.Slices(); ++slice) {
            part.Filled.acquire();
            convert(part, part.Taken[slice % 2], cells);
            part.Free.release();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    struct Joined {
        std::vector<std::thread>& Threads;
        ~Joined() {
            for (std::thread& thread : Threads)
                thread.join();
        }
    };
    std::exception_ptr takeFailure;
    {
        Joined joined{threads};
        for (std::size_t part = 1; part < parts; ++part) {
            // A part whose thread cannot be had is converted here.
            try {
                threads.emplace_back(run, std::ref(*work[part]));
                work[part]->OnThread = true;
            } catch (const std::system_error&) {
            }
        }
        // Every slice of a part on a thread is handed over, taken or (after a failure) empty, so
        // that the thread runs to its end.
        const auto takeSafely = [&](const Part& next, std::size_t slice, std::vector<const char*>& cells) noexcept {
            cells.clear();
            if (failed.load(std::memory_order_relaxed))
                return;
            try {
                take(next, slice, cells);
            } catch (...) {
                cells.clear();
                takeFailure = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        };
        const auto hand = [&](Part& next, std::size_t slice) noexcept {
            next.Free.acquire();
            takeSafely(next, slice, next.Taken[slice % 2]);
            next.Filled.release();
        };
        // Slice by slice: the parts' next slices taken, then this thread's own converted.
        std::vector<const char*> own;
        own.reserve(RowsPerSlice * columnCount);
        for (std::size_t slice = 0; slice < work.front()->Slices(); ++slice) {
            for (std::size_t part = 1; part < parts; ++part)
                if (slice < work[part]->Slices() && work[part]->OnThread)
                    hand(*work[part], slice);
            takeSafely(*work.front(), slice, own);
            convert(*work.front(), own, here);
        }
        // A part's slices past the first part's end, and the parts without a thread.
        for (std::size_t part = 1; part < parts; ++part) {
            Part& next = *work[part];
            for (std::size_t slice = work.front()->Slices(); next.OnThread && slice < next.Slices(); ++slice)
                hand(next, slice);
            for (std::size_t slice = 0; !next.OnThread && slice < next.Slices(); ++slice) {
                takeSafely(next, slice, own);
                convert(next, own, here);
            }
        }
    }
    // The first failure in row order, as a conversion row by row would meet it.
    for (const std::unique_ptr<Part>& part : work)
        if (part->Failure)
            std::rethrow_exception(part->Failure);
    if (takeFailure)
        std::rethrow_exception(takeFailure);
    for (const std::unique_ptr<Part>& part : work)
        part->Rows.AppendTo(into);
    return table;
}

std::string NumberParameterMarks(const std::string& sql, std::size_t expected) {
    std::string text;
    text.reserve(sql.size() + expected * 2);
    std::size_t number = 0;
    char quote = 0;
    for (const char c : sql) {
        if (quote != 0) {
            // A doubled quote closes and reopens: the same state either way.
            if (c == quote)
                quote = 0;
            text += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            text += c;
        } else if (c == '?') {
            text += "$" + std::to_string(++number);
        } else {
            text += c;
        }
    }
    if (number != expected)
        throw std::runtime_error("The statement's parameter marks do not match its bound values");
    return text;
}

pqxx::result ExecuteBound(const std::string& sql, const ZR::Data::Sql::SqlParameters& values,
                          pqxx::transaction_base* transaction, const char* function) {
    if (transaction == nullptr)
        throw std::runtime_error("Work item not specified!");
    const std::string text = NumberParameterMarks(sql, values.size());
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, function, __FILE__, __LINE__, "SQL Query: %s",
                                text.c_str());
    if (values.empty())
        return transaction->exec(text);
    std::vector<std::optional<std::string>> texts;
    texts.reserve(values.size());
    for (const ::Data::Variant& value : values)
        texts.push_back(value.GetType() == ValueType::Null ? std::nullopt
                                                           : std::optional<std::string>(value.ToString()));
    std::vector<const char*> pointers;
    pointers.reserve(texts.size());
    for (const std::optional<std::string>& value : texts)
        pointers.push_back(value ? value->c_str() : nullptr);
    return transaction->exec_params(text, pqxx::prepare::make_dynamic_params(pointers));
}

::Data::Table ExecuteQuery(const std::string& sql, const PgTypes& types, pqxx::transaction_base* transaction) {
    if (dynamic_cast<pqxx::nontransaction*>(transaction) == nullptr &&
        dynamic_cast<pqxx::work*>(transaction) == nullptr) {
        Platform::Logger::Fatal(FunctionName, __FILE__, __LINE__, "Work item not specified!");
    }
    return ResultToTable(transaction->exec(sql), types);
}

} // namespace ZR::Database::Helpers
