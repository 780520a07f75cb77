#pragma once

#include <Data/Table.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::NodeEngine {

// Steady-clock reading in nanoseconds since the clock's epoch.
std::int64_t SteadyNow() noexcept;

// Whether the run's clock (RunClockSpan::Now) reads the time-stamp counter: it does where the
// kernel's steady clock runs on an invariant one (a third of the clock's cost).
bool RunClockIsCounter() noexcept;

// Both clocks read at a run's start and end; readings between map linearly onto the
// steady clock, the counter's rate being the clock's.
class RunClockSpan {
public:
    RunClockSpan() noexcept : m_counter(RunClockIsCounter()) {}

    // The reading a run takes twice for every node: the time-stamp counter where
    // RunClockIsCounter, else the steady clock; inlined.
    std::int64_t Now() const noexcept {
#if defined(__x86_64__)
        if (m_counter)
            return static_cast<std::int64_t>(__builtin_ia32_rdtsc());
#endif
        return SteadyNow();
    }
    void Begin() noexcept;
    void End() noexcept;
    // Steady-clock nanoseconds of a reading taken between Begin and End; 0 (a step that
    // never ended) stays 0.
    std::int64_t ToSteady(std::int64_t reading) const noexcept;
    // Run-clock ticks of a number of steady-clock nanoseconds at the span's rate; 0 for a
    // span that has not ended.
    std::int64_t Ticks(std::int64_t nanoseconds) const noexcept;

private:
    bool m_counter = false;
    std::int64_t m_counterBegin = 0;
    std::int64_t m_steadyBegin = 0;
    std::int64_t m_counterEnd = 0;
    std::int64_t m_steadyEnd = 0;
    // The clock's nanoseconds a counter tick, set by End.
    double m_nanosecondsPerTick = 0.0;
};

// A name and two steady-clock readings; end stays 0 until the step ends.
struct StopwatchRecord {
    explicit StopwatchRecord(std::string recordName) : name(std::move(recordName)), start(SteadyNow()) {}

    // The record's name as the tables show it.
    std::string Name() const;
    // The name after a prefix, in one text.
    std::string NameAfter(std::string_view prefix) const;

    std::string name;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// A node's step in the list of the thread that ran it: "[NODE <node>] Prepare Execution"
// from start to ready, then, when the call was reached without a full stopwatch, the record
// named callText around the call, from ready to end. A reading not taken (a step that
// stopped before its call, a call that never ended) stays 0. One entry of a few words for
// both records: a run writes one for every node.
struct NodeStepRecord {
    const char* callText = nullptr;
    std::int64_t start = 0;
    std::int64_t ready = 0;
    std::int64_t end = 0;
    int nodeId = -1;
};

// "<prefix>[NODE <node>] <text>", as Core::StringFormat writes "[NODE %d] %s" after a prefix.
std::string NodeRecordName(std::string_view prefix, int nodeId, std::string_view text);

// Process I/O counters: read, write and other operation counts, then read, write and
// other transferred bytes.
using IoCounters = std::array<std::uint64_t, 6>;

struct CpuSample {
    std::int64_t kernelTime = 0; // 100-ns units
    std::int64_t userTime = 0;   // 100-ns units
    std::uint64_t cycles = 0;
};

// CPU times and cycles of the calling thread or the whole process; cycles are 0 where
// the performance counters are refused.
CpuSample ReadCpu(bool processWide);
IoCounters ReadIoCounters();

// Full measurement: wall and CPU time, cycles and process I/O, logged as one performance
// line and, with a table, one row of it.
class Stopwatch {
public:
    // The logger's level word of performance lines, written whatever the level filter.
    static constexpr std::int32_t PerformanceLevel = 0xED00;

    void Start(bool processWide, const std::string& tag, const std::string& group, const Data::Table& table);
    void Stop();

    bool processWide = false;
    std::int64_t start = 0;
    std::string tag;
    std::string group;
    Data::Table table{Core::Ptr<Data::Interfaces::ITable>()};
    std::int64_t kernelTime = 0;
    std::int64_t userTime = 0;
    std::uint64_t cycles = 0;
    IoCounters io{};
};

Data::Table CreatePerformanceTable();

} // namespace ZR::NodeEngine
