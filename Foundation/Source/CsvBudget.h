#pragma once

#include <Data/Limits.h>

#include <cstdint>
#include <string_view>

namespace Data::impl {

// The memory a CSV table being read will take, estimated from the least that its text,
// lines, columns and further cells cost (measured); past the limit every step throws
// std::runtime_error naming Limits::MaxCsvTableBytes.
class CsvTableBudget {
public:
    explicit CsvTableBudget(std::uint64_t limit = Limits::MaxCsvTableBytes) noexcept : m_limit(limit) {}

    // The text and the most lines its line breaks can give, before the lines are listed.
    void StartText(std::string_view text);
    void AddLines(std::uint64_t lines) { Spend(lines, LineCost); }
    void AddColumns(std::uint64_t columns) { Spend(columns, ColumnCost); }
    // The cells of a row after its first, which its line already counts.
    void AddRowCells(std::uint64_t cells) { Spend(cells > 0 ? cells - 1 : 0, CellCost); }

    std::uint64_t Cost() const noexcept { return m_cost; }

    // Each line: its place in the line list, its packed row and its first cell.
    static constexpr std::uint64_t LineCost = 96;
    static constexpr std::uint64_t CellCost = 16;
    static constexpr std::uint64_t ColumnCost = 256;

private:
    void Spend(std::uint64_t count, std::uint64_t each);

    std::uint64_t m_limit;
    std::uint64_t m_cost = 0;
};

} // namespace Data::impl
