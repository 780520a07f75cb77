/*
 * Measures what a piece of work costs and turns cheap clock readings into steady-clock time.
 * Stopwatch samples CPU time, cycles, IO counters and the steady clock in Start, samples them
 * again in Stop, logs the differences and adds a row if it was given a table. RunClockSpan pairs
 * the processor's counter with the steady clock at Begin and End, and its conversions need both
 * calls made first. Whether the counter is used at all is decided once for the process and shared
 * by every reading and conversion here.
 */
#include <ZR/NodeEngine/Telemetry.h>

#include <ZR/NodeEngine/Limits.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Variant.h>

#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace ZR::NodeEngine {

namespace {

// One cycle counter per thread, opened at its first use; -1 where it is refused.
class CycleCounter {
public:
    // A refused counter doesn't throw: the descriptor stays negative and Read then gives 0, so the
    // cycle figures become 0 while the other measurements go on.
    CycleCounter() {
        perf_event_attr attributes{};
        attributes.type = PERF_TYPE_HARDWARE;
        attributes.size = sizeof attributes;
        attributes.config = PERF_COUNT_HW_CPU_CYCLES;
        // Only cycles spent in user mode are counted, so the figure doesn't cover the kernel time
        // that ReadCpu reports beside it.
        attributes.exclude_kernel = 1;
        attributes.exclude_hv = 1;
        // Process 0 with processor -1 means the calling thread on whichever processor it runs,
        // which is why each thread needs a counter of its own.
        m_fd = static_cast<int>(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
    }
    ~CycleCounter() {
        if (m_fd >= 0)
            close(m_fd);
    }
    // The object owns its descriptor; a copy would close the same one a second time.
    CycleCounter(const CycleCounter&) = delete;
    CycleCounter& operator=(const CycleCounter&) = delete;

    std::uint64_t Read() const {
        std::uint64_t value = 0;
        if (m_fd < 0 || read(m_fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value))
            return 0;
        return value;
    }

private:
    int m_fd = -1;
};

// Units of 100 ns: 2 s and 500 us give 20000000 + 5000 = 20005000. Stop divides by 1e4 to get
// milliseconds, here 2000.5.
std::int64_t To100Ns(const timeval& value) {
    return static_cast<std::int64_t>(value.tv_sec) * 10000000 + static_cast<std::int64_t>(value.tv_usec) * 10;
}

Data::Interfaces::IColumn* Column(Data::Interfaces::ITable& table, const char* name) {
    return Core::CallChecked([&](Core::IErrorCode** error) { return table.GetColumn(name, error); });
}

// SetValue gets no error argument, so its false result is the only sign of failure and is turned
// into an exception here.
void SetCell(Data::Interfaces::ITable& table, std::int64_t row, const char* column, const Data::Variant& value) {
    if (!table.SetValue(row, Column(table, column), &value, nullptr))
        throw std::runtime_error("Error while setting cell value");
}

} // namespace

std::int64_t SteadyNow() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// The counter stands in for the clock only where the processor says it is invariant and
// the kernel, which checks it is in step across processors, keeps its clock on it.
bool CounterIsTheClock() {
#if defined(__x86_64__)
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    // The leaf may not exist on an older processor, in which case __get_cpuid returns 0 and the
    // steady clock is used.
    if (__get_cpuid(0x80000007U, &eax, &ebx, &ecx, &edx) == 0 || (edx & (1U << 8)) == 0)
        return false;
    char name[16] = {};
    std::FILE* source = std::fopen("/sys/devices/system/clocksource/clocksource0/current_clocksource", "re");
    if (source == nullptr)
        return false;
    const bool read = std::fgets(name, sizeof name, source) != nullptr;
    std::fclose(source);
    // fgets keeps the line end, so the comparison has to include it.
    return read && std::strcmp(name, "tsc\n") == 0;
#else
    return false;
#endif
}

bool UseCounter() noexcept {
    // Decided at the first call and then fixed. If the answer could change during a run, readings
    // in ticks would be converted as if they were nanoseconds.
    static const bool use = CounterIsTheClock();
    return use;
}

std::int64_t ReadCounter() noexcept {
#if defined(__x86_64__)
    return static_cast<std::int64_t>(__rdtsc());
#else
    return SteadyNow();
#endif
}

// Both clocks at one moment: the counter's middle around the clock's reading.
void ReadBoth(std::int64_t& counter, std::int64_t& steady) noexcept {
    if (!UseCounter()) {
        steady = SteadyNow();
        counter = steady;
        return;
    }
    const std::int64_t before = ReadCounter();
    steady = SteadyNow();
    const std::int64_t after = ReadCounter();
    // Readings of 100 before and 140 after give 120. Halving the difference rather than the sum
    // keeps the arithmetic from overflowing.
    counter = before + (after - before) / 2;
}

} // namespace

bool RunClockIsCounter() noexcept { return UseCounter(); }

// The end is set equal to the beginning, so until End runs the span is empty: with the counter in
// use, ToSteady gives the beginning for any nonzero reading and Ticks gives 0.
void RunClockSpan::Begin() noexcept {
    ReadBoth(m_counterBegin, m_steadyBegin);
    m_counterEnd = m_counterBegin;
    m_steadyEnd = m_steadyBegin;
    m_nanosecondsPerTick = 0.0;
}

void RunClockSpan::End() noexcept {
    ReadBoth(m_counterEnd, m_steadyEnd);
    const std::int64_t counterSpan = m_counterEnd - m_counterBegin;
    // One multiplication a reading: a run turns two readings a node into the clock's.
    m_nanosecondsPerTick = counterSpan > 0 ? static_cast<double>(m_steadyEnd - m_steadyBegin) / counterSpan : 0.0;
}

std::int64_t RunClockSpan::ToSteady(std::int64_t reading) const noexcept {
    // Zero marks a reading that was not taken. It must stay 0, as the clamp below would turn it
    // into the beginning of the span.
    if (reading == 0)
        return 0;
    if (!UseCounter())
        return reading;
    const std::int64_t counterSpan = m_counterEnd - m_counterBegin;
    if (counterSpan <= 0)
        return m_steadyBegin;
    // Held within the span: processors' counters may differ by a few ticks.
    const std::int64_t offset = std::clamp<std::int64_t>(reading - m_counterBegin, 0, counterSpan);
    // If the counter goes from 1000 to 3000 while the clock advances 1000 ns, a tick is 0.5 ns; a
    // reading of 1500 is then 500 ticks in and lands 250 ns after the beginning.
    const auto scaled = static_cast<std::int64_t>(static_cast<double>(offset) * m_nanosecondsPerTick);
    // Rounding in the floating-point product must not carry the result past the end of the span.
    return m_steadyBegin + std::min(scaled, m_steadyEnd - m_steadyBegin);
}

// The inverse scale of ToSteady, for lengths of time rather than moments: at 0.5 ns a tick, 250 ns
// are 500 ticks.
std::int64_t RunClockSpan::Ticks(std::int64_t nanoseconds) const noexcept {
    if (!UseCounter())
        return nanoseconds;
    if (m_nanosecondsPerTick <= 0.0)
        return 0;
    return static_cast<std::int64_t>(static_cast<double>(nanoseconds) / m_nanosecondsPerTick);
}

// Prefix "A", node 12 and text "run" give "A[NODE 12] run". The exact length is reserved first,
// the 2 being the closing bracket and space, so the appends need no further allocation.
std::string NodeRecordName(std::string_view prefix, int nodeId, std::string_view text) {
    char digits[16];
    const auto [last, error] = std::to_chars(digits, digits + sizeof digits, nodeId);
    constexpr std::string_view node = "[NODE ";
    std::string result;
    result.reserve(prefix.size() + node.size() + static_cast<std::size_t>(last - digits) + 2 + text.size());
    result.append(prefix).append(node).append(digits, last).append("] ").append(text);
    return result;
}

std::string StopwatchRecord::NameAfter(std::string_view prefix) const {
    std::string result;
    result.reserve(prefix.size() + name.size());
    result.append(prefix).append(name);
    return result;
}

std::string StopwatchRecord::Name() const { return NameAfter({}); }

// The flag selects process or thread for the kernel and user times only; the cycles are those of
// the calling thread either way, and its counter is opened by the first call on that thread.
CpuSample ReadCpu(bool processWide) {
    rusage usage{};
    if (getrusage(processWide ? RUSAGE_SELF : RUSAGE_THREAD, &usage) != 0)
        throw std::runtime_error(std::strerror(errno));
    thread_local const CycleCounter counter;
    CpuSample sample;
    sample.kernelTime = To100Ns(usage.ru_stime);
    sample.userTime = To100Ns(usage.ru_utime);
    sample.cycles = counter.Read();
    return sample;
}

IoCounters ReadIoCounters() {
    IoCounters counters{};
    std::FILE* file = std::fopen("/proc/self/io", "re");
    if (file == nullptr)
        throw std::runtime_error(std::strerror(errno));
    char key[32];
    unsigned long long value = 0;
    // Each line is a key and a number; keys not listed here are skipped, and their counters stay
    // 0. The width of 31 leaves room for the terminator in key.
    while (std::fscanf(file, "%31s %llu", key, &value) == 2) {
        if (std::strcmp(key, "syscr:") == 0)
            counters[0] = value;
        else if (std::strcmp(key, "syscw:") == 0)
            counters[1] = value;
        else if (std::strcmp(key, "rchar:") == 0)
            counters[3] = value;
        else if (std::strcmp(key, "wchar:") == 0)
            counters[4] = value;
    }
    std::fclose(file);
    return counters;
}

void Stopwatch::Start(bool wide, const std::string& newTag, const std::string& newGroup, const Data::Table& newTable) {
    processWide = wide;
    tag = newTag;
    group = newGroup;
    table = newTable;
    const CpuSample cpu = ReadCpu(processWide);
    kernelTime = cpu.kernelTime;
    userTime = cpu.userTime;
    cycles = cpu.cycles;
    io = ReadIoCounters();
    // The clock is read last here and first in Stop, so the elapsed time leaves out the cost of
    // taking the samples.
    start = SteadyNow();
}

// Has to run after Start and on the same thread, because the cycle counter, and the CPU time
// unless processWide is set, belong to the calling thread.
void Stopwatch::Stop() {
    const std::int64_t end = SteadyNow();
    const CpuSample cpu = ReadCpu(processWide);
    const IoCounters ioNow = ReadIoCounters();
    // Nanoseconds to milliseconds: 2500000 gives 2.5. The CPU times below are in units of 100 ns,
    // hence their different divisor.
    const double timeMs = static_cast<double>(end - start) / 1e6;
    const double cpuMs = static_cast<double>((cpu.kernelTime + cpu.userTime) - (kernelTime + userTime)) / 1e4;
    const std::uint64_t cycleCount = cpu.cycles - cycles;
    const std::uint64_t bytesRead = (ioNow[3] - io[3]) + (ioNow[5] - io[5]);
    const std::uint64_t bytesWritten = ioNow[4] - io[4];
    const std::string line = Core::StringFormat(
        "[Performance] %s (Time: %f ms, CpuTime: %f ms, CpuCycles: %llu, IO Read: %s, IO Write: %s) [%s]::(%d)",
        tag.c_str(), timeMs, cpuMs, static_cast<unsigned long long>(cycleCount), Core::FormatSize(bytesRead).c_str(),
        Core::FormatSize(bytesWritten).c_str(), group.c_str(), 0);
    Platform::Logger::Log(PerformanceLevel, "ZR::NodeEngine::Stopwatch::Stop", __FILE__, __LINE__, line.c_str());
    // The log line is written in any case; without a table there is no row to add.
    if (table.GetInterface().IsEmpty())
        return;
    Data::Interfaces::ITable& rows = *table.GetInterface();
    // The table keeps the latest rows only.
    while (rows.GetRowCount() >= Limits::MaximumPerformanceRows)
        rows.RemoveRow(0, nullptr);
    if (rows.AddRow() == nullptr)
        throw std::runtime_error("Error while setting cell value");
    // The index is taken after the old rows are removed and the new one added, since both change
    // the count.
    const std::int64_t row = rows.GetRowCount() - 1;
    SetCell(rows, row, "Group", Data::Variant::FromString(group));
    SetCell(rows, row, "Tag", Data::Variant::FromString(tag));
    SetCell(rows, row, "Start", Data::Variant(start));
    SetCell(rows, row, "End", Data::Variant(end));
    SetCell(rows, row, "Ticks", Data::Variant(end - start));
    SetCell(rows, row, "DurationMs", Data::Variant(timeMs));
    SetCell(rows, row, "DurationCpuMs", Data::Variant(cpuMs));
    SetCell(rows, row, "DurationCpuCycles", Data::Variant(cycleCount));
    SetCell(rows, row, "BytesRead", Data::Variant(static_cast<std::int64_t>(bytesRead)));
    SetCell(rows, row, "BytesWritten", Data::Variant(static_cast<std::int64_t>(bytesWritten)));
}

// The column names must match those Stop passes to SetCell, which looks each column up by name.
Data::Table CreatePerformanceTable() {
    Data::Table table;
    if (table.GetInterface().IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::ITable>());
    for (const char* name : {"Group", "Tag", "Start", "End", "Ticks", "DurationMs", "DurationCpuMs",
                             "DurationCpuCycles", "BytesRead", "BytesWritten"})
        table.GetInterface()->AddColumn(name);
    return table;
}

} // namespace ZR::NodeEngine
