#pragma once

#include <Data/DateTime.h>

#include <cstdint>

namespace ZR::Api::Data {

// When a real-time task runs: a unit, every how many passing steps, a repetition
// limit, a weekday/day/month filter and an optional range.
struct TaskRecurrence {
    std::int32_t Pattern = 0;
    std::int32_t Amount = 1;
    std::int32_t Repetitions = 0;
    std::int32_t BitField = 0;
    ::Data::DateTime RangeFrom;
    ::Data::DateTime RangeTo;
};

} // namespace ZR::Api::Data
