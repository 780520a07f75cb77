#include "CsvBudget.h"

#include <Core/MemoryBound.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Data::impl {

CsvTableBudget::CsvTableBudget() noexcept
    : m_limit(Core::MemoryBound(Limits::MaxCsvTableBytes)), m_machineBound(m_limit < Limits::MaxCsvTableBytes) {}

void CsvTableBudget::StartText(std::string_view text) {
    // Every line break may start a line (a lone CR in old Mac files).
    auto breaks = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    if (breaks == 0)
        breaks = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\r'));
    Spend(text.size(), 1);
    Spend(breaks + 1, LineCost);
    // The lines are counted again, exactly, once they are listed.
    m_cost -= (breaks + 1) * LineCost;
}

void CsvTableBudget::Spend(std::uint64_t count, std::uint64_t each) {
    const std::uint64_t room = m_limit - std::min(m_cost, m_limit);
    if (count > room / each)
        throw std::runtime_error(m_machineBound ? "CSV table would take more memory than " + Core::MemoryBoundName() +
                                                      " (" + std::to_string(m_limit) + " bytes)"
                                                : "CSV table would take more memory than the limit MaxCsvTableBytes (" +
                                                      std::to_string(m_limit) + " bytes)");
    m_cost += count * each;
}

} // namespace Data::impl
