#include "CsvReader.h"

#include "CsvBudget.h"
#include "ObjectListImpl.h"
#include "TableConversionText.h"
#include "TableImpl.h"
#include "ValueDetection.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Core/Utf.h>
#include <Data/DetectDateTime.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <Data/Limits.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace Data::impl {

namespace {

using Structures::ValueType;

// Whitespace and NUL around the whole text; the same without NUL around cells.
constexpr std::string_view TextSet("\t\n\v\f\r \0", 7);
constexpr std::string_view CellSet("\t\n\v\f\r ", 6);
constexpr std::size_t LayoutLines = 100;
constexpr std::size_t HeaderSearchLines = 99;
constexpr const char* MergedLinesMessage = "A quote that does not open the field runs across the end of the line";

// Lines keep the whitespace characters the separator is made of, so that a line
// that begins or ends with an empty field keeps it.
std::string LineSet(std::string_view separator) {
    std::string set;
    for (char c : TextSet)
        if (separator.find(c) == std::string_view::npos)
            set += c;
    return set;
}

// A field written between quotes, with every quote inside doubled.
bool IsQuotedField(std::string_view field) noexcept {
    if (field.size() < 2 || field.front() != '"' || field.back() != '"')
        return false;
    for (std::size_t i = 1; i + 1 < field.size(); ++i) {
        if (field[i] != '"')
            continue;
        if (i + 2 < field.size() && field[i + 1] == '"')
            ++i;
        else
            return false;
    }
    return true;
}

std::string Unquote(std::string_view field) {
    std::string text;
    text.reserve(field.size() - 2);
    for (std::size_t i = 1; i + 1 < field.size(); ++i) {
        text += field[i];
        if (field[i] == '"')
            ++i;
    }
    return text;
}

bool LooksLikeJson(std::string_view text) noexcept {
    return text.size() >= 2 &&
           ((text.front() == '{' && text.back() == '}') || (text.front() == '[' && text.back() == ']'));
}

// The content of a quoted field: a text, or a JSON document when it is one.
Variant QuotedValue(std::string_view field) {
    const std::string text = Unquote(field);
    if (LooksLikeJson(text)) {
        Core::Ptr<Interfaces::IJsonDocument> document;
        if (!Data_CreateJsonDocument(document.GetAddressOf()) || document.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Interfaces::IJsonDocument>());
        document->SetText(text.data(), text.size());
        if (document->IsValid())
            return Variant(document);
    }
    return Variant::FromString(text);
}

// An integer in the narrowest of Int64, UInt64, Int128 and UInt128 that holds it;
// beyond them it stays text, so that nothing is lost and the file still reads.
Variant IntegerValue(std::string_view field) {
    std::int64_t signedValue = 0;
    const char* last = field.data() + field.size();
    if (auto [end, ec] = std::from_chars(field.data(), last, signedValue); ec == std::errc() && end == last)
        return Variant(signedValue);
    std::uint64_t unsignedValue = 0;
    if (auto [end, ec] = std::from_chars(field.data(), last, unsignedValue); ec == std::errc() && end == last)
        return Variant(unsignedValue);
    if (std::optional<Variant> wide = Parse128(field))
        return *wide;
    return Variant::FromString(field);
}

// A double, or the text where no double holds the number (beyond the range, or so
// small that it would read as zero).
Variant DecimalValue(std::string_view field) {
    double value = 0;
    const char* last = field.data() + field.size();
    if (auto [end, ec] = std::from_chars(field.data(), last, value); ec == std::errc() && end == last)
        return Variant(value);
    return Variant::FromString(field);
}

// A cell's value from its trimmed text: Null when empty, the content of a quoted
// field as text, a number where the text is one (codes with leading zeros stay
// text), otherwise the detected type.
Variant CellValue(std::string_view field) {
    if (field.empty())
        return Variant();
    if (IsQuotedField(field))
        return QuotedValue(field);
    // A date-time is read once: detection would read it, and then the conversion.
    if (((field.front() >= '0' && field.front() <= '9') || field.front() == 'T') &&
        field.find_first_of("-:") != std::string_view::npos) {
        if (Core::Ptr<Interfaces::IDateTime> dateTime = DetectDateTime(field, false, false))
            return Variant(dateTime);
    }
    switch (ClassifyCsvNumber(field)) {
    case CsvNumber::Integer: return IntegerValue(field);
    case CsvNumber::Decimal: return DecimalValue(field);
    case CsvNumber::Code: return Variant::FromString(field);
    case CsvNumber::None: break;
    }
    const ValueType type = DetectValueType(field);
    if (type == ValueType::Unknown)
        return Variant();
    if (type != ValueType::String && type != ValueType::DateTime)
        return Variant::FromString(field); // no number by the rule above
    return ParseValue(field, type);
}

// The kind of a cell for finding the header line: numbers and codes are no names.
ValueType LayoutType(std::string_view field) {
    switch (ClassifyCsvNumber(field)) {
    case CsvNumber::Integer:
    case CsvNumber::Code: return ValueType::Int64;
    case CsvNumber::Decimal: return ValueType::Double;
    case CsvNumber::None: break;
    }
    return DetectValueType(field);
}

std::string ColumnName(std::string_view candidate) {
    const std::string_view trimmed = Core::TrimView(candidate, CellSet);
    return IsQuotedField(trimmed) ? Unquote(trimmed) : std::string(trimmed);
}

std::string NewIdentifierText() {
    Structures::_UUID id{};
    Core::Ptr<Interfaces::IString> text;
    if (!Data_NewUuid(&id) || !Data_UuidToString(&id, text.GetAddressOf()) || text.IsEmpty())
        throw std::runtime_error("Cannot create a new identifier!");
    const char* utf8 = text->GetUtf8();
    return utf8 != nullptr ? std::string(utf8, text->GetLength()) : std::string();
}

class Reader {
public:
    Reader(std::string_view separator, CsvMode mode)
        : m_separator(separator), m_lineSet(LineSet(separator)), m_mode(mode),
          m_table(Core::MakeObject<TableImpl>()) {
        if (mode != CsvMode::Strict)
            m_errors = Core::MakeObject<ObjectListImpl>();
    }

    CsvResult Read(std::string_view data) {
        if (data.size() >= 3 && data.substr(0, 3) == "\xEF\xBB\xBF")
            data.remove_prefix(3);
        data = Core::TrimView(data, TextSet);
        m_budget.StartText(data);
        SplitCsv(data, "\n", m_lineSet, false, m_lines);
        m_budget.AddLines(m_lines.size());

        const std::size_t examined = std::min(m_lines.size(), LayoutLines);
        std::vector<std::size_t> counts(examined);
        for (std::size_t i = 0; i < examined; ++i) {
            SplitCsv(m_lines[i], m_separator, TextSet, true, m_fields);
            counts[i] = m_fields.size();
            m_width = std::max(m_width, m_fields.size());
        }
        const std::size_t widest =
            static_cast<std::size_t>(std::find(counts.begin(), counts.end(), m_width) - counts.begin());
        m_widest = widest;
        m_commonWidth = CommonCount(counts);
        SplitCsv(m_lines[widest], m_separator, TextSet, true, m_fields);
        std::vector<std::string_view> candidates = m_fields;

        const std::size_t first = FindLayout(widest);
        AddColumns(candidates);
        // Lines above the first data line that are neither the title nor the header
        // would be lost: each is a problem, as a line wider than the table is.
        std::vector<std::size_t> rows;
        if (m_headerLine && *m_headerLine != widest) {
            SplitCsv(m_lines[*m_headerLine], m_separator, std::string_view(), true, m_fields);
            ReportNarrow(WidthMessage(m_fields.size(), m_width, widest));
        }
        for (std::size_t line = 0; line < first && line < m_lines.size(); ++line) {
            if ((m_titled && line == 0) || (m_headerLine && *m_headerLine == line) || line == widest)
                continue;
            SplitCsv(m_lines[line], m_separator, std::string_view(), true, m_fields);
            ReportNarrow(WidthMessage(m_fields.size(), line));
            if (m_mode == CsvMode::Keep)
                rows.push_back(line);
        }
        for (std::size_t line = first; line < m_lines.size(); ++line)
            rows.push_back(line);
        AddRows(rows);

        CsvResult result;
        result.Table = m_table;
        result.Errors = m_errors;
        return result;
    }

private:
    enum class Header { Found, None, Undecided };

    // Decides whether there is a header line, names the columns' source and the
    // table, and returns the first data line.
    std::size_t FindLayout(std::size_t widest) {
        std::vector<ValueType> types(m_width, ValueType::Unknown);
        std::vector<ValueType> reference;
        Header header = Header::Undecided;
        std::size_t headerLine = 0;
        for (std::size_t line = widest == 0 ? 0 : widest - 1, seen = 1;; ++line, ++seen) {
            SplitCsv(m_lines[line], m_separator, std::string_view(), true, m_fields);
            for (std::size_t i = 0; i < m_fields.size() && i < m_width; ++i) {
                const ValueType type = LayoutType(Core::TrimView(m_fields[i], CellSet));
                if (type != ValueType::Unknown)
                    types[i] = type;
            }
            if (std::all_of(types.begin(), types.end(), [](ValueType t) { return t == ValueType::String; })) {
                header = Header::Found;
                headerLine = line;
                break;
            }
            if (reference.empty()) {
                reference = types;
            } else if (reference == types) {
                header = Header::None;
                break;
            }
            if (line + 1 >= m_lines.size() || seen >= HeaderSearchLines)
                break;
        }

        const std::size_t beforeWidest = widest >= 2 ? widest - 2 : 0;
        std::size_t first = 0;
        bool named = false;
        switch (header) {
        case Header::Found:
            first = headerLine + 1;
            named = headerLine >= 1;
            break;
        case Header::None:
            first = beforeWidest;
            named = first >= 2;
            m_numberedColumns = true;
            break;
        case Header::Undecided:
            first = 1 + beforeWidest;
            named = first >= 2;
            break;
        }
        if (header == Header::Found)
            m_headerLine = headerLine;
        m_titled = named;
        if (named) {
            SplitCsv(m_lines[0], m_separator, TextSet, true, m_fields);
            if (!m_fields.empty() && !m_fields.front().empty()) {
                const std::string title(m_fields.front());
                Core::CallChecked([&](Core::IErrorCode** e) { return m_table->SetName(title.c_str(), e); });
            }
        }
        return first;
    }

    // A name used twice would merge two fields into one column and drop one of
    // them: the later column gets "_2" (or the next free number) appended.
    void AddColumns(const std::vector<std::string_view>& candidates) {
        m_budget.AddColumns(m_width);
        std::unordered_set<std::string> used;
        for (std::size_t i = 0; i < m_width; ++i) {
            std::string name = m_numberedColumns ? Core::StringFormat("Column %d", static_cast<int>(i + 1))
                                                 : ColumnName(i < candidates.size() ? candidates[i] : "");
            if (name.empty())
                name = "Unnamed_" + NewIdentifierText();
            if (used.count(name) != 0) {
                std::string unique;
                for (int n = 2;; ++n) {
                    unique = name + "_" + std::to_string(n);
                    if (used.count(unique) == 0)
                        break;
                }
                name = std::move(unique);
            }
            used.insert(name);
            m_table->AddColumn(name.c_str());
        }
    }

    void Report(const std::string& message) {
        if (m_mode == CsvMode::Strict)
            throw std::runtime_error(message);
        m_errors->Add(Core::MakeError(Core::ErrorCodeMessage, message).GetRaw());
    }

    // A line narrower than the table. When most lines are that narrow and the widest line is
    // the odd one, a strict read names the widest line: it is the one that is wrong.
    void ReportNarrow(const std::string& message) {
        if (m_mode == CsvMode::Strict && m_commonWidth < m_width)
            throw std::runtime_error(WidthMessage(m_commonWidth, m_width, m_widest));
        Report(message);
    }

    // The field count most of the lines have; the larger one of a tie.
    static std::size_t CommonCount(const std::vector<std::size_t>& counts) {
        std::vector<std::size_t> sorted = counts;
        std::sort(sorted.begin(), sorted.end());
        std::size_t best = 0, bestRun = 0;
        for (std::size_t i = 0; i < sorted.size();) {
            std::size_t j = i;
            while (j < sorted.size() && sorted[j] == sorted[i])
                ++j;
            if (j - i >= bestRun) {
                best = sorted[i];
                bestRun = j - i;
            }
            i = j;
        }
        return best;
    }

    std::string WidthMessage(std::size_t values, std::size_t line) const { return WidthMessage(m_width, values, line); }

    static std::string WidthMessage(std::size_t columns, std::size_t values, std::size_t line) {
        return Core::StringFormat("Csv file does not have consistent usage of column separator between "
                                  "lines!, Columns %d vs Values %d at line %d",
                                  static_cast<int>(columns), static_cast<int>(values), static_cast<int>(line));
    }

    void AddRows(const std::vector<std::size_t>& lines) {
        std::vector<Variant> values;
        for (std::size_t line : lines) {
            SplitCsv(m_lines[line], m_separator, std::string_view(), true, m_fields);
            if (m_fields.size() > m_width) {
                Report(WidthMessage(m_fields.size(), line));
                if (m_mode == CsvMode::Skip)
                    continue;
                m_fields.resize(m_width);
            }
            m_budget.AddRowCells(m_fields.size());
            values.clear();
            bool keep = true;
            for (std::size_t i = 0; i < m_fields.size(); ++i) {
                const std::string_view field = Core::TrimView(m_fields[i], CellSet);
                // A quote inside a field opens no quoted part: a line break taken in
                // by one would merge lines into one cell.
                Variant value =
                    field.find_first_of("\r\n") != std::string_view::npos && !IsQuotedField(field)
                        ? Variant::FromErrorCode(Core::MakeError(Core::ErrorCodeMessage, MergedLinesMessage))
                        : CellValue(field);
                if (value.GetType() == ValueType::ErrorCode) {
                    Core::IErrorCode* error = value.GetErrorCode();
                    Report(Core::StringFormat("Could not parse cell in line %d, cell %d. Error message: %s",
                                              static_cast<int>(line), static_cast<int>(i),
                                              error != nullptr ? error->GetMessage() : ""));
                    if (m_mode == CsvMode::Skip) {
                        keep = false;
                        break;
                    }
                }
                values.push_back(std::move(value));
            }
            // Read tables are mostly written out again: their rows stay packed until used.
            if (keep)
                m_table->AppendPackedRow(std::move(values));
        }
    }

    CsvTableBudget m_budget;
    std::string_view m_separator;
    std::string m_lineSet;
    CsvMode m_mode;
    Core::Ptr<TableImpl> m_table;
    Core::Ptr<ObjectListImpl> m_errors;
    std::vector<std::string_view> m_lines;
    std::vector<std::string_view> m_fields;
    std::size_t m_width = 0;
    std::size_t m_widest = 0;
    std::size_t m_commonWidth = 0;
    bool m_numberedColumns = false;
    bool m_titled = false;
    std::optional<std::size_t> m_headerLine;
};

} // namespace

CsvNumber ClassifyCsvNumber(std::string_view text) noexcept {
    std::size_t i = !text.empty() && text.front() == '-' ? 1 : 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    const std::size_t whole = digits();
    const std::size_t wholeStart = i - whole;
    std::size_t fraction = 0;
    bool point = false;
    if (i < text.size() && text[i] == '.') {
        point = true;
        ++i;
        fraction = digits();
    }
    if (whole + fraction == 0)
        return CsvNumber::None;
    bool exponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        exponent = true;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return CsvNumber::None;
    }
    if (i != text.size())
        return CsvNumber::None;
    if (whole > 1 && text[wholeStart] == '0')
        return CsvNumber::Code;
    return point || exponent ? CsvNumber::Decimal : CsvNumber::Integer;
}

void CheckCsvInputSize(std::size_t size) {
    if (static_cast<std::uint64_t>(size) > Limits::MaxCsvInputBytes)
        throw std::runtime_error("CSV input is larger than the limit MaxCsvInputBytes (" +
                                 std::to_string(Limits::MaxCsvInputBytes) + " bytes)");
}

void CheckCsvSeparator(std::string_view separator) {
    if (separator.empty() || separator.find_first_of("\"\r\n") != std::string_view::npos)
        throw std::runtime_error("The separator must not be empty, nor contain a quote or a line break!");
}

std::string_view DetectCsvSeparator(std::string_view data) noexcept {
    const std::size_t first = data.find_first_of(",;\t|");
    return first == std::string_view::npos ? std::string_view(",") : data.substr(first, 1);
}

void SplitCsv(std::string_view text, std::string_view delimiter, std::string_view trimSet, bool keepEmpty,
              std::vector<std::string_view>& pieces) {
    pieces.clear();
    // Positions of the quote marks: a doubled quote is an escaped one and counts not.
    std::vector<std::size_t> marks;
    for (std::size_t i = text.find('"'); i != std::string_view::npos; i = text.find('"', i + 1)) {
        if (i + 1 < text.size() && text[i + 1] == '"')
            ++i;
        else
            marks.push_back(i);
    }
    auto add = [&](std::string_view piece) {
        piece = Core::TrimView(piece, trimSet);
        if (keepEmpty || !piece.empty())
            pieces.push_back(piece);
    };
    std::size_t start = 0;
    if (!delimiter.empty()) {
        // Lines end at LF, CR LF or a lone CR (old Mac files); CR LF gives an empty
        // piece between the two, which line splitting drops.
        const bool lines = delimiter == "\n";
        const auto next = [&](std::size_t from) {
            return lines ? text.find_first_of("\r\n", from) : text.find(delimiter, from);
        };
        const std::size_t step = lines ? 1 : delimiter.size();
        std::size_t before = 0; // quote marks before the occurrence
        for (std::size_t at = next(0); at != std::string_view::npos;) {
            while (before < marks.size() && marks[before] < at)
                ++before;
            const bool quoted = (before % 2) == 1 && before < marks.size();
            if (!quoted) {
                add(text.substr(start, at - start));
                start = at + step;
            }
            at = next(at + step);
        }
    }
    add(text.substr(start));
    if (pieces.empty())
        pieces.push_back(Core::TrimView(text, trimSet));
}

namespace {

// The UTF-8 text a UTF-16 text with its byte order mark stands for.
std::string FromUtf16(std::string_view data) {
    if (data.size() % 2 != 0)
        throw std::runtime_error("The CSV text in UTF-16 has an odd number of bytes");
    const bool little = data[0] == '\xFF';
    std::u16string units((data.size() - 2) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(data[2 + 2 * i]);
        const auto second = static_cast<unsigned char>(data[3 + 2 * i]);
        units[i] = static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second);
    }
    return Core::Utf::ToUtf8(units);
}

} // namespace

CsvResult ReadCsv(std::string_view data, std::string_view separator, CsvMode mode) {
    CheckCsvInputSize(data.size());
    CheckCsvSeparator(separator);
    if (data.size() >= 2 && (data.substr(0, 2) == "\xFF\xFE" || data.substr(0, 2) == "\xFE\xFF")) {
        const std::string text = FromUtf16(data);
        Reader reader(separator, mode);
        return reader.Read(text);
    }
    Reader reader(separator, mode);
    return reader.Read(data);
}

} // namespace Data::impl
