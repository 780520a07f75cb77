// ZRData_BuildTaskPlan: a year of per-minute runs for 1,000 tasks (weekday masks, amounts
// and range starts varied), against the dateutil.rrule reference script on every 100th task
// (counters python_seconds_per_task, ours_seconds_per_task, python_ratio; the entry count and
// a sample of entries must match). And tasks whose range starts years back with sub-day units:
// the walk goes day by day, so its cost follows the days, not the steps.
#include "BenchSmoke.h"

#include <ZR/Data/Exports.h>

#include <ZrTesting/BenchSupport.h>

#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string Reference = std::string(ZR_BENCH_TESTING_DATA) + "/TaskPlan/task_plan_reference.py";

struct TaskCase {
    std::int32_t Pattern = -1;
    std::int32_t Amount = 1;
    std::int32_t Bits = 0;
    std::optional<std::string> Start; // YYYY-MM-DDTHH:MM:SS, UTC
    std::string WindowStart;
    std::string WindowEnd;
};

// The reference script's input line of a task.
std::string Line(const TaskCase& task) {
    return std::to_string(task.Pattern) + " " + std::to_string(task.Amount) + " 0 " + std::to_string(task.Bits) + " " +
           task.Start.value_or("-") + " - " + task.WindowStart + " " + task.WindowEnd + "\n";
}

// The 1,000 tasks: every minute, every 2nd or 3rd minute; all days, weekdays, weekends or
// Monday-Wednesday-Friday; counted from the window or from a start in the year before.
std::vector<TaskCase> YearTasks() {
    static constexpr std::int32_t masks[] = {0, 0x1F, 0x60, 0x15};
    std::vector<TaskCase> tasks;
    // The smoke run takes every tenth of them: each builds a year of minutes.
    const int count = ZrBench::Sized(1000, 100);
    for (int i = 0; i < count; ++i) {
        TaskCase task;
        task.Amount = 1 + i % 3;
        task.Bits = masks[(i / 3) % 4];
        if (i % 2 == 1) {
            char start[32];
            std::snprintf(start, sizeof start, "2024-%02d-%02dT%02d:%02d:%02d", 1 + i % 12, 1 + i % 28, i % 24,
                          (i * 7) % 60, (i * 13) % 60);
            task.Start = start;
        }
        task.WindowStart = "2025-01-01T00:00:00";
        task.WindowEnd = "2025-12-31T23:59:59";
        tasks.push_back(task);
    }
    return tasks;
}

Data::DateTime At(const std::string& text) { return Data::DateTime::FromIso8601(text + "Z"); }

Core::Ptr<Data::Interfaces::IObjectList> Build(const TaskCase& task) {
    const Data::DateTime from = At(task.WindowStart), to = At(task.WindowEnd);
    const Data::DateTime start = task.Start ? At(*task.Start) : Data::DateTime();
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::Ptr<Core::IErrorCode> error;
    if (!ZRData_BuildTaskPlan(task.Pattern, task.Amount, 0, task.Bits, start.GetInterface().GetRaw(), nullptr,
                              from.GetInterface().GetRaw(), to.GetInterface().GetRaw(), list.GetAddressOf(),
                              error.GetAddressOf()))
        throw std::runtime_error(std::string("ZRData_BuildTaskPlan failed: ") + error->GetMessage());
    return list;
}

Data::Interfaces::IDateTime* Entry(Data::Interfaces::IObjectList& list, std::size_t index) {
    return dynamic_cast<Data::Interfaces::IDateTime*>(list.GetAt(index));
}

std::string Iso(Data::Interfaces::IObjectList& list, std::size_t index) {
    return Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(Entry(list, index))).ToIso8601().substr(0, 19);
}

double Seconds(std::chrono::steady_clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// Wall time of the reference script over the input, less its start-up (an empty input).
double ReferenceSeconds(const std::string& input, std::string& output) {
    const auto bare = std::chrono::steady_clock::now();
    ZrTesting::RunCommand({"/usr/bin/python3", Reference}, {std::string(), false});
    const double startUp = Seconds(std::chrono::steady_clock::now() - bare);
    const auto begin = std::chrono::steady_clock::now();
    const auto result = ZrTesting::RunCommand({"/usr/bin/python3", Reference}, {input, false});
    const double elapsed = Seconds(std::chrono::steady_clock::now() - begin);
    if (result.status != 0)
        throw std::runtime_error("reference script failed: " + result.output.substr(0, 400));
    output = result.output;
    return elapsed - startUp;
}

// The entry count and the first, last and every 9,973rd entry against one output line
// (entries of 19 characters, blank-separated).
std::string Compare(Data::Interfaces::IObjectList& ours, const std::string& line, const std::string& what) {
    const std::size_t count = line.empty() ? 0 : (line.size() + 1) / 20;
    if (count != ours.GetCount())
        return what + ": " + std::to_string(ours.GetCount()) + " entries, reference " + std::to_string(count);
    std::vector<std::size_t> sample;
    for (std::size_t i = 0; i < count; i += 9973)
        sample.push_back(i);
    if (count > 0)
        sample.push_back(count - 1);
    for (const std::size_t i : sample)
        if (Iso(ours, i) != line.substr(i * 20, 19))
            return what + ": entry " + std::to_string(i) + " " + Iso(ours, i) + ", reference " +
                   line.substr(i * 20, 19);
    return {};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        begin = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

void BM_YearOfMinutesThousandTasks(benchmark::State& state) {
    const std::vector<TaskCase> tasks = YearTasks();
    std::int64_t entries = 0;
    for (auto _ : state) {
        entries = 0;
        for (const TaskCase& task : tasks)
            entries += static_cast<std::int64_t>(Build(task)->GetCount());
    }
    state.counters["tasks"] = static_cast<double>(tasks.size());
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["entries_per_second"] =
        benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate);

    // Every 100th task through the reference, and ours again on the same tasks.
    std::vector<TaskCase> sample;
    std::string input;
    for (std::size_t i = 0; i < tasks.size(); i += 100) {
        sample.push_back(tasks[i]);
        input += Line(tasks[i]);
    }
    std::string output;
    const double python = ReferenceSeconds(input, output);
    const std::vector<std::string> expected = Lines(output);
    if (expected.size() != sample.size())
        return state.SkipWithError("reference gave another number of plans");
    double ours = 0;
    for (std::size_t i = 0; i < sample.size(); ++i) {
        const auto begin = std::chrono::steady_clock::now();
        const auto list = Build(sample[i]);
        ours += Seconds(std::chrono::steady_clock::now() - begin);
        const std::string fault = Compare(*list, expected[i], "task " + std::to_string(i * 100));
        if (!fault.empty())
            return state.SkipWithError(fault.c_str());
    }
    state.counters["sample_tasks"] = static_cast<double>(sample.size());
    state.counters["python_seconds_per_task"] = python / static_cast<double>(sample.size());
    state.counters["ours_seconds_per_task"] = ours / static_cast<double>(sample.size());
    state.counters["python_ratio"] = python / ours;
}
BENCHMARK(BM_YearOfMinutesThousandTasks)->Unit(benchmark::kSecond)->Iterations(ZrBench::Runs(1));

// A range start years back, a one-day window: seconds (pattern -2) and milliseconds (-3)
// from 1900 are checked against the arithmetic of their steps; minutes from 2022 and hours
// from 1900 against the reference (which walks every step).
struct OldStart {
    TaskCase Task;
    bool Reference;
};

const OldStart OldStarts[] = {
    {{-2, 7, 0, "1900-01-01T00:00:03", "2025-06-01T00:00:00", "2025-06-01T23:59:59"}, false},
    {{-3, 997, 0, "1900-01-01T00:00:00", "2025-06-01T00:00:00", "2025-06-01T00:59:59"}, false},
    {{-1, 7, 0x1F, "2022-01-01T00:00:05", "2025-06-02T00:00:00", "2025-06-02T23:59:59"}, true},
    {{0, 5, 0, "1900-01-01T00:30:00", "2025-06-01T00:00:00", "2025-06-03T23:59:59"}, true},
};

std::int64_t UnitTicks(std::int32_t pattern) {
    return pattern == -3 ? 10'000 : pattern == -2 ? 10'000'000 : pattern == -1 ? 600'000'000 : 36'000'000'000;
}

// Without a filter, entries are start + k * amount units within the window.
std::string CheckArithmetic(const TaskCase& task, Data::Interfaces::IObjectList& list) {
    const std::int64_t step = UnitTicks(task.Pattern) * task.Amount;
    const std::int64_t start = At(*task.Start).GetInterface()->GetTicks();
    const std::int64_t from = At(task.WindowStart).GetInterface()->GetTicks();
    const std::int64_t to = At(task.WindowEnd).GetInterface()->GetTicks();
    std::int64_t expected = start + (from - start + step - 1) / step * step;
    std::size_t index = 0;
    for (; expected <= to; expected += step, ++index)
        if (index >= list.GetCount() || Entry(list, index)->GetTicks() != expected)
            return "entry " + std::to_string(index) + " differs from start + k * step";
    if (index != list.GetCount())
        return std::to_string(list.GetCount()) + " entries, expected " + std::to_string(index);
    return {};
}

void BM_OldRangeStart(benchmark::State& state) {
    const OldStart& old = OldStarts[state.range(0)];
    std::size_t entries = 0;
    for (auto _ : state)
        entries = Build(old.Task)->GetCount();
    state.SetLabel(std::to_string(old.Task.Pattern) + " x" + std::to_string(old.Task.Amount) + " from " +
                   *old.Task.Start);
    state.counters["entries"] = static_cast<double>(entries);
    const auto list = Build(old.Task);
    std::string fault;
    if (old.Reference) {
        std::string output;
        state.counters["python_seconds"] = ReferenceSeconds(Line(old.Task), output);
        const std::vector<std::string> expected = Lines(output);
        fault = expected.size() == 1 ? Compare(*list, expected[0], "old start") : "reference gave no plan";
    } else {
        fault = CheckArithmetic(old.Task, *list);
    }
    if (!fault.empty())
        state.SkipWithError(fault.c_str());
}
BENCHMARK(BM_OldRangeStart)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
