#pragma once

#include <Data/Table.h>
#include <Tarsel/Activity.h>

#include <vector>

namespace Tarsel::Modules {

// The activities as a new table of 22 columns, one row per activity in order; absent
// optional values are null cells. The activities dialog writes it as CSV.
Data::Table ActivitiesToTable(const std::vector<Activity>& activities);

} // namespace Tarsel::Modules
