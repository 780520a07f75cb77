#pragma once

#include <Data/Limits.h>

#include <cstdint>
#include <string_view>

namespace Data::impl {

// The memory a CSV table being read will take, counted from what its text, lines, rows,
// columns and further cells hold (measured); past the limit every step throws
// std::runtime_error naming Limits::MaxCsvTableBytes, or the machine's memory when its
// share (Core::MemoryBound) is less.
class CsvTableBudget {
public:
    CsvTableBudget() noexcept;
    explicit CsvTableBudget(std::uint64_t limit) noexcept : m_limit(limit) {}

    // The text and the most lines its line breaks can give, before the lines are listed.
    void StartText(std::string_view text);
    void AddLines(std::uint64_t lines) { Spend(lines, LineCost); }
    void AddColumns(std::uint64_t columns) { Spend(columns, ColumnCost); }
    // The cells of a row after its first, which its line already counts.
    // A row appended: its packed row, and the cells after its first, which its line counts.
    void AddRowCells(std::uint64_t cells) {
        Spend(1, RowCost);
        Spend(cells > 0 ? cells - 1 : 0, CellCost);
    }

    std::uint64_t Cost() const noexcept { return m_cost; }

    // Each line: its place in the line list, its packed row and its first cell; each row
    // appended holds a further RowCost (a row of one character takes 176 bytes in all).
    static constexpr std::uint64_t LineCost = 96;
    static constexpr std::uint64_t RowCost = 80;
    static constexpr std::uint64_t CellCost = 16;
    static constexpr std::uint64_t ColumnCost = 256;

private:
    void Spend(std::uint64_t count, std::uint64_t each);

    std::uint64_t m_limit;
    bool m_machineBound = false;
    std::uint64_t m_cost = 0;
};

} // namespace Data::impl
