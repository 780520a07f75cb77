/*
 * Turns a table into one CSV string in a single pass: the column names first, then the rows, with
 * each field appended to one growing buffer. A value is first sorted by its type, then written
 * bare or handed to a text path that decides on quotes. That decision uses the same number and
 * type detection that gives unquoted text a type, so a written text comes back as text. The
 * separator is checked before the table is touched.
 */
#include "CsvWriter.h"

#include "CsvReader.h"
#include "RowImpl.h"
#include "TableConversionText.h"
#include "ValueDetection.h"

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Variant.h>

#include <charconv>
#include <cstring>
#include <vector>

namespace Data::impl {

namespace {

using Structures::ValueKind;
using Structures::ValueType;

// The length is given because the set ends in a NUL character; built from the literal alone, the
// view would stop before it and lose that member.
constexpr std::string_view EdgeSet("\t\n\v\f\r \0", 7);

// One writer serves one Write call: the buffer is never cleared at the start and is moved out at
// the end.
class Writer {
public:
    Writer(std::string_view separator, bool quoteAllTexts) : m_separator(separator), m_quoteAllTexts(quoteAllTexts) {}

    std::string Write(Interfaces::ITable& table) {
        const std::int64_t columnCount = table.GetColumnCount();
        std::vector<Interfaces::IColumn*> columns;
        for (std::int64_t i = 0; i < columnCount; ++i)
            columns.push_back(Core::CallChecked(
                [&](Core::IErrorCode** e) { return table.GetColumnAt(static_cast<std::int32_t>(i), e); }));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i != 0)
                m_out += m_separator;
            const char* name = columns[i]->GetName();
            AppendText(name != nullptr ? std::string_view(name) : std::string_view(), false);
        }
        m_out += '\n';

        const std::int64_t rows = table.GetRowCount();
        const auto width = static_cast<std::int32_t>(columns.size());
        // Declared outside the loop so that its storage can serve row after row; cell pointers
        // taken from it are used only within the current row.
        std::vector<Variant> scratch;
        for (std::int64_t r = 0; r < rows; ++r) {
            if (r != 0)
                m_out += '\n';
            Interfaces::IRow* row = Core::CallChecked([&](Core::IErrorCode** e) { return table.GetRow(r, e); });
            // Marks where this row begins, to tell afterwards whether anything was written.
            // Separators count: two Null cells give "," and need no help, while a single Null cell
            // adds nothing.
            const std::size_t lineStart = m_out.size();
            const std::int32_t cells = row->GetCount();
            // A row of this library is read without unpacking its cells for good.
            auto* own = dynamic_cast<RowImpl*>(row);
            const Variant* values = own != nullptr ? own->ReadCells(scratch) : nullptr;
            for (std::int32_t i = 0; i < width; ++i) {
                if (i != 0)
                    m_out += m_separator;
                // Cells are read by pointer where possible. An index past the row's own count, or
                // a cell without a pointer, goes through GetValueAt below.
                const Structures::_VARIANT* cell = i >= cells          ? nullptr
                                                   : values != nullptr ? &values[i]
                                                                       : row->GetCell(i);
                if (cell != nullptr) {
                    AppendValue(*cell);
                } else {
                    Variant value;
                    Core::CallChecked([&](Core::IErrorCode** e) { return row->GetValueAt(i, &value, e); });
                    AppendValue(value);
                }
            }
            // A line of nothing would be dropped as blank: an empty text keeps the row.
            if (m_out.size() == lineStart)
                m_out += "\"\"";
        }
        return std::move(m_out);
    }

private:
    // Whether the text must be quoted to read back as written.
    bool NeedsQuotes(std::string_view text) const noexcept {
        // front() and back() need at least one character. AppendText quotes empty texts itself, so
        // nothing is lost here.
        if (text.empty())
            return false;
        if (EdgeSet.find(text.front()) != std::string_view::npos || EdgeSet.find(text.back()) != std::string_view::npos)
            return true;
        if (text.find_first_of("\"\r\n") != std::string_view::npos)
            return true;
        // The bytes of a UTF-8 byte order mark. The first column name opens the output, where a
        // bare mark could be taken for the mark of the whole text.
        if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
            return true;
        // One character of a longer separator is enough. With "::" the text "a:" written bare
        // would give "a:::", which splits one character too early.
        return m_separator.size() == 1 ? text.find(m_separator.front()) != std::string_view::npos
                                       : text.find_first_of(m_separator) != std::string_view::npos;
    }

    // The text say "hi" becomes "say ""hi""".
    void AppendQuoted(std::string_view text) {
        m_out += '"';
        for (char c : text) {
            if (c == '"')
                m_out += '"';
            m_out += c;
        }
        m_out += '"';
    }

    // Texts (and names) are quoted also where they would read back as another
    // type or as Null.
    void AppendText(std::string_view text, bool quoteAll) {
        // Code counts as a number here too, so the text 007 is quoted although it would stay text
        // when read.
        if (quoteAll || text.empty() || NeedsQuotes(text) || ClassifyCsvNumber(text) != CsvNumber::None ||
            DetectValueType(text) != ValueType::String)
            AppendQuoted(text);
        else
            m_out += text;
    }

    // For values that are not texts: quotes are added only where the layout needs them, never to
    // protect the type, so the bare form can still be recognised.
    void AppendOther(std::string_view text) {
        if (NeedsQuotes(text))
            AppendQuoted(text);
        else
            m_out += text;
    }

    // Null writes nothing at all, which keeps it apart from an empty text, written as a pair of
    // quotes.
    void AppendValue(const Structures::_VARIANT& cell) {
        if (Structures::IsNullOrEmpty(cell))
            return;
        const Variant value(&cell);
        switch (value.GetType()) {
        case ValueType::Int16:
        case ValueType::Int32:
        case ValueType::Int64:
        case ValueType::SByte: {
            // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run
            // out of room and its error code needs no check. It writes no terminator; the end
            // pointer gives the length.
            char buffer[24];
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.ToInt64());
            m_out.append(buffer, end);
            break;
        }
        // Kept apart from the signed types because a UInt64 above 9223372036854775807 does not fit
        // ToInt64.
        case ValueType::Byte:
        case ValueType::UInt16:
        case ValueType::UInt32:
        case ValueType::UInt64: {
            char buffer[24];
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.ToUInt64());
            m_out.append(buffer, end);
            break;
        }
        case ValueType::Int128:
            m_out += Int128Text(value.ToInt128());
            break;
        case ValueType::UInt128:
            m_out += UInt128Text(value.ToUInt128());
            break;
        case ValueType::Double:
        case ValueType::Float:
            m_out += ShortestDoubleText(value.ToDouble());
            break;
        case ValueType::String:
            AppendText(value.as_string_view(), m_quoteAllTexts);
            break;
        // Documents count as texts: a JSON document that is just 42 gets quotes, which AppendOther
        // would not add.
        case ValueType::JsonDocument:
        case ValueType::XmlDocument:
            AppendText(value.ToString(), m_quoteAllTexts);
            break;
        default:
            AppendOther(value.ToString());
            break;
        }
    }

    // Only a view: the caller's separator must outlive the writer.
    std::string_view m_separator;
    bool m_quoteAllTexts;
    std::string m_out;
};

} // namespace

std::string WriteCsv(Interfaces::ITable& table, std::string_view separator, bool quoteAllTexts) {
    CheckCsvSeparator(separator);
    Writer writer(separator, quoteAllTexts);
    return writer.Write(table);
}

} // namespace Data::impl
