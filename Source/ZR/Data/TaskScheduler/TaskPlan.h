#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ZR::Data::impl {

// A recurrence and a window, all times as 100 ns ticks since 1601-01-01 UTC.
struct TaskPlanRequest {
    std::int32_t Pattern = 1;
    std::int32_t Amount = 1;
    std::int32_t Repetitions = 0;
    std::int32_t BitField = 0;
    std::optional<std::int64_t> RangeStart;
    std::optional<std::int64_t> RangeEnd;
    std::int64_t WindowStart = 0;
    std::int64_t WindowEnd = 0;
};

// Most entries one plan may hold; a larger plan is refused instead of exhausting memory.
inline constexpr std::size_t MaximumTaskPlanEntries = 10'000'000;

// The run times of the recurrence within the window, ascending. Steps are walked one
// day at a time, sub-day units arithmetically within each day, so an old range start
// costs one iteration per day.
std::vector<std::int64_t> BuildTaskPlan(const TaskPlanRequest& request);

} // namespace ZR::Data::impl
