#pragma once

// The two modal dialogs that narrow the rows of the statistics window: ticking the admitted
// values of category columns, and typing a query over numeric columns. Both run their own
// alertable loop on the calling thread and return 0 when the user confirmed, else 1.

#include <ZR/Interfaces/IFilter.h>
#include <ZR/Spatial/Rules/RuleSolver.h>

#include <Core/Ptr.h>

#include <UI/Window.h>

#include <map>
#include <string>
#include <vector>

namespace ZR::UI::Dialogs {

// "Filter by category": one check-box list per column (key order) of its offered values.
// "Filter" replaces the filter by one CONTAINS clause per column with ticked values, AND-joined
// (an empty filter when nothing is ticked); values not offered are not kept.
::UI::DialogResult SetNominalFilter(const std::map<std::string, std::vector<std::string>>& categories,
                                    Core::Ptr<ZR::Interfaces::IFilter>& filter);

// "Filter numeric values": the query replaces the solver only once it passes
// RuleSolver::ValidateColumns against the columns; otherwise "Query is not valid" is shown.
::UI::DialogResult SetNumericFilter(const std::vector<std::string>& columns, ZR::Spatial::Shape::RuleSolver& solver);

// The query text as "Filter" reads it: white space trimmed at both ends, carriage returns and
// line feeds removed, apostrophes turned into double quotation marks.
std::string NormaliseQuery(const std::string& text);

} // namespace ZR::UI::Dialogs
