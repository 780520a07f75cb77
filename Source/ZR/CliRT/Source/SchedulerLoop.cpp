// The scheduler loop: passes over the due basic tasks on the command's thread and the
// real-time executor, which plans the real-time tasks a minute ahead and starts each of
// their runs on a thread of its own.
#include "PropertyModel.h"
#include "ScheduledTasks.h"
#include "SystemInstanceImpl.h"

#include <Core/ErrorCode.h>
#include <Data/Uuid.h>
#include <Platform/Logger.h>
#include <ZR/Core/Exports.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

namespace ZR::Cli {

namespace fs = std::filesystem;
namespace Internal = Api::Extensions::Internal;
using Clock = std::chrono::steady_clock;

namespace {

// Interface ids that ExecuteScheduledTask compares with the interface of an implementation to
// choose how the task is invoked.
constexpr const char* ReplicatorId = "90947e57-5455-4913-b4a1-765a11dbd656";
constexpr const char* DataProcessorId = "5c1eaaf2-56e2-497d-a46c-d2e0b40238a4";
constexpr const char* WorkspaceDataProcessorId = "bef6b6a6-7677-4878-9d06-8630857a476c";
constexpr const char* DataMonitorId = "b1fcc544-c418-41af-8113-8619886c11d8";

// The text goes through "%s", so a percent sign in a task name or an error message is never read
// as a format directive.
void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

std::string UuidText(const Data::Structures::_UUID& id) { return Data::Uuid(id).ToString(); }

bool Is(const Data::Structures::_UUID& id, const char* text) { return Data::Uuid(id) == Data::Uuid::FromString(text); }

// Orders ids by their raw bytes. That is enough for lookups in a map and says nothing about the
// order of their written form.
struct UuidLess {
    bool operator()(const Data::Structures::_UUID& a, const Data::Structures::_UUID& b) const {
        return std::memcmp(&a, &b, sizeof a) < 0;
    }
};
using ModuleMap = std::map<Data::Structures::_UUID, std::string, UuidLess>;

// The string is built from pointer and length, so the message need not end with a null. No error
// gives an empty text.
std::string ErrorText(const Core::Ptr<Core::IErrorCode>& error) {
    return error.IsEmpty() ? std::string() : std::string(error->GetMessage(), error->GetLength());
}

// The clock point after the given time, saturating at the clock's end.
Clock::time_point After(std::chrono::milliseconds span) {
    const Clock::time_point now = Clock::now();
    // A time already past gives a point that has been reached, so the waits return at once.
    if (span.count() <= 0)
        return now;
    if (Clock::time_point::max() - now <= span)
        return Clock::time_point::max();
    return now + std::chrono::duration_cast<Clock::duration>(span);
}

// The 64-bit parameter keeps the product from overflowing for any 32-bit period: 2147483647
// minutes are 128849018820000 milliseconds.
std::chrono::milliseconds Minutes(std::int64_t minutes) { return std::chrono::milliseconds(minutes * 60000); }

// SIGTERM while the loop runs: the handler only writes to a pipe that the waits watch.
int g_stopPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions, and write is one. The pipe does not
// block, so a full one cannot hang the handler. The result can be dropped, because a full pipe
// already makes the read end readable.
extern "C" void OnStopSignal(int) {
    const char byte = 1;
    const ssize_t written = ::write(g_stopPipe[1], &byte, 1);
    static_cast<void>(written);
}

// Watches for SIGTERM during its lifetime. The pipe is a global that the handler can reach, so
// only one instance may exist at a time. The byte is not read back: once raised, the signal stays
// raised for every later check.
class StopSignal {
public:
    StopSignal() {
        // The pipe must exist before the handler is installed, or an early signal would write to
        // descriptor -1. O_CLOEXEC keeps programs started by a task from inheriting the
        // descriptors.
        if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error(std::string("Cannot watch for the stop signal: ") + std::strerror(errno));
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // Restarts interrupted system calls such as reads in a running task. poll is not restarted
        // by this flag, which the loop in WaitUntil allows for.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, &m_previous);
    }
    // The previous action comes back before the pipe closes, so a later signal no longer leads to
    // a closed descriptor.
    ~StopSignal() {
        ::sigaction(SIGTERM, &m_previous, nullptr);
        ::close(g_stopPipe[0]);
        ::close(g_stopPipe[1]);
        g_stopPipe[0] = g_stopPipe[1] = -1;
    }
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool Raised() const {
        pollfd watched{g_stopPipe[0], POLLIN, 0};
        // A timeout of zero only looks and does not wait. A failed poll counts as not raised.
        return ::poll(&watched, 1, 0) > 0;
    }

    // Sleeps until the clock reaches the point; true when the stop signal came first.
    bool WaitUntil(Clock::time_point until) const {
        // The result of the poll below is ignored. Each turn decides anew from the pipe and the
        // clock, so an interrupted or early wake-up only costs another turn.
        while (true) {
            if (Raised())
                return true;
            const Clock::time_point now = Clock::now();
            if (now >= until)
                return false;
            // Rounded up, because 0.4 milliseconds cut down to 0 would make poll return at once
            // and the loop spin until the deadline. The poll takes an int, so longer waits are
            // split into stretches of at most 2147483647 milliseconds, about 24 days.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            pollfd watched{g_stopPipe[0], POLLIN, 0};
            ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left, std::numeric_limits<int>::max())));
        }
    }

private:
    struct sigaction m_previous {};
};

// The modification time and size of the database and its write-ahead log.
std::string DatabaseStamp(const std::string& path) {
    // The stamp is only compared with another one. With write-ahead logging a commit can leave the
    // main file untouched, so the log counts too. A file of 4096 bytes changed at 12 s and 5 ns,
    // without a log, gives "12.5:4096;-;", and a log that appears later changes the text.
    std::string stamp;
    for (const std::string& file : {path, path + "-wal"}) {
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0)
            stamp += std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":" +
                     std::to_string(info.st_size) + ";";
        else
            stamp += "-;";
    }
    return stamp;
}

std::chrono::milliseconds MillisecondsUntil(const Data::DateTime& time) {
    const Data::DateTime now = Data::DateTime::Now();
    // 10000 ticks make a millisecond, and the division drops the rest: 15000 ticks ahead give 1. A
    // past time gives zero or a negative span, which After turns into the present.
    return std::chrono::milliseconds((time->GetTicks() - now->GetTicks()) / 10000);
}

// A longer name would be refused as a whole, so it is cut: "RealTime Executor" becomes "RealTime
// Execut".
void NameThread(const char* name) {
    // Thread names hold at most 15 characters.
    pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
}

std::string ThreadText() {
    // A hash in hexadecimal that serves to match the log lines of one run. It is not the thread
    // number the system shows.
    const std::size_t hash = std::hash<std::thread::id>()(std::this_thread::get_id());
    char text[32];
    std::snprintf(text, sizeof text, "%zx", hash);
    return text;
}

Core::Ptr<ZR::Interfaces::IExtensionContext> NewContext() {
    Core::Ptr<ZR::Interfaces::IExtensionContext> context;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return ZRCore_CreateExtensionContext(context.GetAddressOf(), error); });
    return context;
}

// The context of the extension folders, or an empty one when none of them exists.
Core::Ptr<ZR::Interfaces::IExtensionContext> FolderContext(const std::vector<std::string>& folders) {
    // One existing folder is enough to scan the whole list. The error-code form of exists treats a
    // folder that cannot be examined as absent instead of throwing.
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (fs::exists(folder, ec))
            return CreateExtensionContextFromFolders(folders);
    }
    return NewContext();
}

// An implementation whose record has no module gives an empty path.
std::string ModulePath(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context, const Data::Structures::_UUID& id) {
    const Api::Extensions::Implementation record = MakeExtensionImplementation(context, id);
    return record.Module ? std::string(record.Module->GetPath()) : std::string();
}

// Loads the library into the context after checking it where it lies now.
Core::Ptr<Platform::Interfaces::IDll> AddCheckedLibrary(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context,
                                                        const std::vector<std::string>& folders,
                                                        const std::string& path) {
    // The path was found by an earlier scan, and in the executor up to a minute may pass before
    // the load, so the file is examined again here. An empty reason lets the load go on. Otherwise
    // the exception ends up in the task's record or in the executor's log.
    const std::string reason = UntrustedExtensionLibrary(folders, path);
    if (!reason.empty())
        throw std::runtime_error("Extension " + path + " is refused: " + reason);
    Core::Ptr<Platform::Interfaces::IDll> library;
    AddExtensionLibrary(context, path, &library);
    return library;
}

} // namespace

// Plans the real-time tasks and starts their runs until it is stopped.
class RealTimeExecutor {
public:
    // The window starts at the present, so runs missed before the start are not caught up. The
    // thread starts in the body, when all members are already constructed.
    explicit RealTimeExecutor(SystemInstanceImpl& host) : m_host(host), m_lastCheck(Data::DateTime::Now()) {
        m_thread = std::thread([this] { Run(); });
    }
    // Stop may have been called before. It can be repeated, since it joins only a joinable thread
    // and empties the list of runs.
    ~RealTimeExecutor() { Stop(); }
    RealTimeExecutor(const RealTimeExecutor&) = delete;
    RealTimeExecutor& operator=(const RealTimeExecutor&) = delete;

    // Ends planning; runs already started are waited for.
    void Stop() {
        {
            // Set under the mutex, so that a waiter between its test of the flag and its sleep
            // cannot miss the notification.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        // The planning thread is joined first because it is the one that adds and removes runs.
        // After that the list can be walked here without a lock.
        if (m_thread.joinable())
            m_thread.join();
        for (Execution& execution : m_executions)
            execution.thread.join();
        m_executions.clear();
    }

private:
    // A started run. The thread sets the flag as its last act, and shared ownership keeps the flag
    // alive for whichever side finishes later.
    struct Execution {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // False when the executor stops first.
    bool WaitUntil(Clock::time_point until, const std::function<bool()>& woken = {}) {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            const Clock::time_point now = Clock::now();
            if (now >= until)
                return true;
            // A change to wait for is looked at twice a second; the clock alone is waited for in one sleep.
            const Clock::time_point next = woken ? std::min(until, now + std::chrono::milliseconds(500)) : until;
            m_wake.wait_until(lock, next);
            if (woken && !m_stop) {
                // The callback looks at files, so it runs without the mutex and Stop need not wait
                // for it. The flag is tested again once the lock is back.
                lock.unlock();
                const bool changed = woken();
                lock.lock();
                if (changed)
                    return true;
            }
        }
        return false;
    }

    bool Stopping() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stop;
    }

    void Reap() {
        for (auto it = m_executions.begin(); it != m_executions.end();) {
            // Only threads that report their end are joined, so this does not hold up planning
            // while a long run goes on.
            if (it->done->load()) {
                it->thread.join();
                it = m_executions.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Run() {
        NameThread("RealTime Executor");
        while (!Stopping()) {
            try {
                // A failure, such as a database that cannot be opened, must not end the planning
                // thread. It is logged, and the pause of a second keeps a lasting failure from
                // spinning.
                PlanningStep();
            } catch (const std::exception& e) {
                Log(Platform::Logger::LevelError, __func__, __LINE__, e.what());
                WaitUntil(After(std::chrono::seconds(1)));
            }
            Reap();
        }
    }

    // One round: takes the runs in the minute after m_lastCheck, waits for each time in turn and
    // starts its tasks. Returning early is normal, since Run calls it again until the stop.
    void PlanningStep() {
        const std::vector<std::string> folders = m_host.GetExtensionPaths();
        for (const std::string& folder : folders) {
            std::error_code ec;
            if (!fs::exists(folder, ec)) {
                // Nothing is planned while a folder is missing.
                WaitUntil(After(std::chrono::seconds(1)));
                return;
            }
        }
        // Opened on first use, read-only, and kept for later rounds. If opening throws, the member
        // stays empty and the next round tries again.
        if (m_scheduler.IsEmpty())
            m_scheduler = m_host.OpenTaskScheduler(false);
        const std::string database = m_host.m_schedulerDatabasePath.string();
        // Taken before the tasks are read. A change made between the two steps then shows as a
        // difference during the wait instead of being lost.
        const std::string stamp = DatabaseStamp(database);
        const std::vector<Api::ScheduledTask> tasks = GetRealTimeTasks(m_scheduler);
        // Cloned because AddMinutes changes the value in place. From 12:00:30 the window covers
        // times after 12:00:30 up to and including 12:01:30.
        Data::DateTime windowEnd = m_lastCheck.Clone();
        windowEnd->AddMinutes(1);
        const std::vector<PlanEntry> plan = BuildPlan(tasks, m_lastCheck, windowEnd);
        if (plan.empty()) {
            // The next window starts at this check and not at the end of the wait. If a task due
            // at 12:00:40 is added at 12:00:20 after a check at 12:00:00, the changed stamp ends
            // the wait and the new window still holds that run.
            m_lastCheck = Data::DateTime::Now();
            // Idle until the window has passed or the schedule changes.
            WaitUntil(After(MillisecondsUntil(windowEnd)), [&] { return DatabaseStamp(database) != stamp; });
            return;
        }
        // Plans leave out their start time, so the last planned run is not planned twice. With
        // runs at 12:00:10 and 12:00:40, the next window begins just after 12:00:40. It is set
        // before the work below, so an exception there does not repeat the plan.
        m_lastCheck = plan.back().Time;

        ModuleMap modules;
        {
            // This context only serves to find the module paths and is released at the end of the
            // block, before the waiting starts.
            const Core::Ptr<ZR::Interfaces::IExtensionContext> context = CreateExtensionContextFromFolders(folders);
            for (const PlanEntry& entry : plan)
                for (const Api::ScheduledTask& task : entry.Tasks) {
                    const Data::Structures::_UUID id = task.GetImplementationId();
                    if (modules.count(id) == 0 && context->HasImplementation(&id))
                        modules[id] = ModulePath(context, id);
                }
        }
        Log(Platform::Logger::LevelInfo, __func__, __LINE__, "Executing realtime tasks");
        for (const PlanEntry& entry : plan) {
            const std::chrono::milliseconds wait = MillisecondsUntil(entry.Time);
            // This wait does not watch the database: a change of the schedule is noticed in the
            // next round. A time at most a millisecond away, or past, is started directly.
            if (wait.count() > 1 && !WaitUntil(After(wait)))
                return;
            if (Stopping())
                return;
            Reap();
            // Each planned time gets a context of its own, shared by the runs started then and
            // kept alive by their threads.
            const Core::Ptr<ZR::Interfaces::IExtensionContext> context = NewContext();
            for (const Api::ScheduledTask& task : entry.Tasks) {
                const Data::Structures::_UUID id = task.GetImplementationId();
                const auto found = modules.find(id);
                // Tasks with the same implementation need one load only. An implementation without
                // a known module is reported in the second loop.
                if (context->HasImplementation(&id) || found == modules.end())
                    continue;
                // A library that fails to load affects its own tasks only; the others due at this
                // time still start.
                try {
                    AddCheckedLibrary(context, folders, found->second);
                } catch (const std::exception& e) {
                    Log(Platform::Logger::LevelError, __func__, __LINE__,
                        Braces("Failed to load dll from {} due: {}", found->second, e.what()));
                }
            }
            // Guards the map of running tasks, which the run threads also change when they end.
            std::lock_guard<std::mutex> lock(m_host.m_schedulerMutex);
            for (const Api::ScheduledTask& task : entry.Tasks) {
                const std::int64_t taskId = task.GetId();
                // A task still running is skipped for this time, not queued. If a run due each
                // minute starts at 12:00 and takes 90 seconds, the one at 12:01 is dropped and the
                // one at 12:02 starts.
                if (m_host.m_runningTasks.count(taskId) != 0)
                    continue;
                const Data::Structures::_UUID id = task.GetImplementationId();
                if (!context->HasImplementation(&id)) {
                    Log(Platform::Logger::LevelError, __func__, __LINE__,
                        Braces("Implementation {} for task {} is not loaded into the extension context!", UuidText(id),
                               task.GetName()));
                    continue;
                }
                // Marked before the thread starts, so the thread's own removal of the mark can
                // only come afterwards.
                m_host.m_runningTasks[taskId] = true;
                auto done = std::make_shared<std::atomic<bool>>(false);
                try {
                    // The lambda holds copies of the context, the task and the flag's pointer, so
                    // the run does not depend on this loop's variables.
                    m_executions.push_back(
                        {std::thread([this, context, task, done] { ExecutionStep(context, task, *done); }), done});
                } catch (const std::exception& e) {
                    // A thread that did not start runs nothing: the task is due again at its next time.
                    m_host.m_runningTasks.erase(taskId);
                    Log(Platform::Logger::LevelError, __func__, __LINE__,
                        Braces("Task {} cannot start its thread: {}", task.GetName(), e.what()));
                }
            }
        }
    }

    void ExecutionStep(Core::Ptr<ZR::Interfaces::IExtensionContext> context, Api::ScheduledTask task,
                       std::atomic<bool>& done) {
        NameThread("RealTime Task Executor");
        // Declared outside the try block so the handlers can log it. It is still empty if reading
        // the name is what failed.
        std::string name;
        // Both handlers are needed, because an exception that leaves a thread's function ends the
        // whole process.
        try {
            name = task.GetName();
            Log(Platform::Logger::LevelInfo, __func__, __LINE__,
                Braces("Executing {} on thread {}", name, ThreadText()));
            m_host.ExecuteScheduledTask(context, task);
            Log(Platform::Logger::LevelInfo, __func__, __LINE__,
                Braces("Executed {} on thread {}", name, ThreadText()));
        } catch (const std::exception& e) {
            Log(Platform::Logger::LevelError, __func__, __LINE__,
                Braces("Task {} failed to execute due {}", name, e.what()));
        } catch (...) {
            Log(Platform::Logger::LevelError, __func__, __LINE__,
                Braces("Task {} failed to execute due {}", name, "Unknown error occured during task invocation"));
        }
        {
            // Done after success and failure alike. A mark left behind would make the planner skip
            // this task from then on.
            std::lock_guard<std::mutex> lock(m_host.m_schedulerMutex);
            m_host.m_runningTasks.erase(task.GetId());
        }
        // The context and the task go before the thread says it is done.
        context = Core::Ptr<ZR::Interfaces::IExtensionContext>();
        task = Api::ScheduledTask();
        done.store(true);
    }

    // Must outlive the executor, whose threads use its mutex, its map of running tasks and its
    // invocation methods.
    SystemInstanceImpl& m_host;
    // The exclusive start of the next planning window.
    Data::DateTime m_lastCheck;
    Api::TaskScheduler m_scheduler;
    // Guards m_stop only. The map of running tasks has its own mutex in the host.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::list<Execution> m_executions;
    std::thread m_thread;
};

// The constructor starts the thread, so the executor is already planning when it is returned.
std::unique_ptr<RealTimeExecutor> SystemInstanceImpl::PrepareRealTimeExecutionThread() {
    return std::make_unique<RealTimeExecutor>(*this);
}

Api::TaskScheduler SystemInstanceImpl::OpenTaskScheduler(bool writable) const {
    return Api::OpenTaskScheduler(m_schedulerDatabasePath.string(), writable);
}

void SystemInstanceImpl::PrintNextScheduledRuns(const ::Data::DateTime* firstPass) {
    const Api::TaskScheduler scheduler = OpenTaskScheduler(false);
    for (const Api::ScheduledTask& task : scheduler.GetScheduledTasks()) {
        const std::string tag = UuidText(task.GetTagId());
        Data::DateTime next = task.GetNextRun();
        // An overdue basic task cannot run before the first pass, so that time is shown instead:
        // with a first pass at 12:10, 12:05 becomes 12:10 and 12:30 stays. Real-time tasks do not
        // wait for passes and keep their own time.
        if (firstPass != nullptr && !task.IsRealTime() && next->CompareTo(firstPass->GetInterface().GetRaw()) < 0)
            next = firstPass->Clone();
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            Braces("Next scheduled run for {} ({}) will be at {}", task.GetName(), tag, FormatLongDateTime(next)));
        const Api::ScheduledTaskExecutionResult last = task.GetLastExecutionResult();
        if (!last.IsEmpty())
            if (const Core::Ptr<Core::IErrorCode> error = GetError(last); !error.IsEmpty())
                Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                    Braces("Previous scheduled run for {} ({}) failed with error: {}", task.GetName(), tag,
                           ErrorText(error)));
    }
}

void SystemInstanceImpl::ExecuteScheduledTask(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context,
                                              const Api::ScheduledTask& task) {
    Data::Properties properties = task.GetProperties();
    const Api::Extensions::Implementation record = MakeExtensionImplementation(context, task.GetImplementationId());
    const Data::Structures::_UUID& kind = record.Info.InterfaceId;
    // Lives to the end of the function and so spans both the resolving and the invocation.
    Internal::KeepAlive keepAlive;
    // For each kind of task a property that cannot be resolved is set to throw, so the run fails
    // before the extension is invoked.
    auto options = [](bool openForWrite, bool generateDefaultSecret) {
        Internal::ResolvePropertiesOptions resolve(openForWrite, generateDefaultSecret);
        resolve.NotResolvedHandling = Internal::NotResolvedThrow;
        return resolve;
    };
    // The interface of the implementation decides the branch. An interface other than these four
    // invokes nothing.
    if (Is(kind, ReplicatorId)) {
        Internal::ResolveProperties(properties, options(false, false), true, keepAlive);
        InvokeReplicator(record, properties);
    } else if (Is(kind, DataProcessorId) || Is(kind, WorkspaceDataProcessorId)) {
        // Only the inputs are resolved; the outputs are handed over as stored.
        Data::Properties inputs = Internal::GetPropertyGroup(properties, "Inputs");
        const Data::Properties outputs = Internal::GetPropertyGroup(properties, "Outputs");
        Internal::ResolveProperties(inputs, options(false, false), true, keepAlive);
        OnInvokeDataProcessor(record, inputs, outputs);
    } else if (Is(kind, DataMonitorId)) {
        Data::Properties sources = Internal::GetPropertyGroup(properties, "Sources");
        Data::Properties sinks = Internal::GetPropertyGroup(properties, "Sinks");
        Data::Properties config = Internal::GetPropertyGroup(properties, "Config");
        // The set as a whole comes first, then each group with its own options. Only the sinks are
        // opened for writing, and both sources and sinks allow a default secret to be generated.
        Internal::ResolveProperties(properties, options(false, false), false, keepAlive);
        Internal::ResolveProperties(sources, options(false, true), true, keepAlive);
        Internal::ResolveProperties(config, options(false, false), true, keepAlive);
        Internal::ResolveProperties(sinks, options(true, true), true, keepAlive);
        OnInvokeDataMonitor(record, properties);
    }
}

std::int32_t SystemInstanceImpl::OnRun(bool immediately, const std::string& period, bool keepRunning,
                                       const std::vector<std::int32_t>& taskIds) {
    // The host keeps its own extension context: each pass loads the libraries it runs.
    EnableLogging();
    // Zero is a valid period; a negative one is refused before the database is opened.
    const std::int32_t minutes = ParseSigned32(period);
    if (minutes < 0)
        throw Platform::CommandLine::UsageError("The period of the scheduler must not be negative: " + period);
    {
        // Opening it writable creates or migrates the database before the executor opens it
        // read-only. The block closes it again.
        const Api::TaskScheduler scheduler = OpenTaskScheduler(true);
        // Chosen tasks must exist: an id that names none is refused before anything runs.
        if (!taskIds.empty()) {
            const std::vector<Api::ScheduledTask> tasks = scheduler.GetScheduledTasks();
            for (const std::int32_t wanted : taskIds)
                if (std::none_of(tasks.begin(), tasks.end(),
                                 [wanted](const Api::ScheduledTask& task) { return task.GetId() == wanted; }))
                    throw std::runtime_error(Braces("No scheduled task has the id {}", wanted));
        }
    }
    // Declared before the executor and therefore destroyed after it, so the signal stays watched
    // until the executor's threads have been joined.
    const StopSignal stop;
    std::unique_ptr<RealTimeExecutor> executor;
    if (keepRunning) {
        Log(Platform::Logger::LevelInfo, __func__, __LINE__, "Starting realtime task executors");
        executor = PrepareRealTimeExecutionThread();
    }
    // Passes follow one another at least a second apart.
    const std::chrono::milliseconds pause =
        std::max<std::chrono::milliseconds>(Minutes(minutes), std::chrono::seconds(1));
    bool stopped = false;
    // Stays true when the stop comes before the first pass, which then is no failure.
    bool passed = true;
    if (!immediately) {
        // Without the immediate start, the first pass comes one full period from now: with 5
        // minutes at 12:00, at 12:05.
        Data::DateTime next = Data::DateTime::Now();
        next->AddMinutes(minutes);
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            "Next scheduled run will be at " + FormatLongDateTime(next));
        PrintNextScheduledRuns(&next);
        if (minutes > 0)
            stopped = stop.WaitUntil(After(Minutes(minutes)));
    }
    while (!stopped) {
        passed = RunPass(taskIds);
        if (!keepRunning)
            break;
        Data::DateTime next = Data::DateTime::Now();
        next->AddMinutes(minutes);
        Log(Platform::Logger::LevelDebug, __func__, __LINE__,
            "Next scheduled run will be at " + FormatLongDateTime(next));
        // The pause counts from the end of a pass. A period of 5 minutes and a pass of 2 make the
        // passes start 7 minutes apart.
        stopped = stop.WaitUntil(After(pause));
    }
    if (stopped)
        Log(Platform::Logger::LevelInfo, __func__, __LINE__, "Scheduler stopped");
    // Waits for real-time runs in progress, so the command can return well after the signal.
    if (executor)
        executor->Stop();
    // Running chosen tasks fails when one of them failed; the loop's passes log their failures.
    return !taskIds.empty() && !passed ? 1 : 0;
}

bool SystemInstanceImpl::RunPass(const std::vector<std::int32_t>& taskIds) {
    bool failed = false;
    try {
        const Api::TaskScheduler scheduler = OpenTaskScheduler(true);
        // Chosen tasks come from the full list, without the due test of GetDueTasks, so they run
        // whatever their next time is.
        const std::vector<Api::ScheduledTask> tasks =
            taskIds.empty() ? GetDueTasks(scheduler) : scheduler.GetScheduledTasks();
        const std::vector<std::string> folders = GetExtensionPaths();
        ModuleMap modules;
        std::vector<std::pair<Data::Uuid, Data::Uuid>> implementations;
        {
            // Used only to collect module paths and the known pairs of interface and
            // implementation. The tasks run in a separate context that starts empty.
            const Core::Ptr<ZR::Interfaces::IExtensionContext> context = FolderContext(folders);
            for (const Api::ScheduledTask& task : tasks) {
                const Data::Structures::_UUID id = task.GetImplementationId();
                if (context->HasImplementation(&id))
                    modules[id] = ModulePath(context, id);
            }
            for (const auto& record : GetExtensionImplementations(context, GetImplementationIds(context)))
                implementations.emplace_back(record.InterfaceId, record.Id);
        }
        const Core::Ptr<ZR::Interfaces::IExtensionContext> pass = NewContext();
        for (const Api::ScheduledTask& task : tasks) {
            const std::int64_t id = task.GetId();
            // The range is tested before the cast. Otherwise the id 4294967301 would be cut to 5
            // and match a chosen 5.
            if (!taskIds.empty() &&
                (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max() ||
                 std::find(taskIds.begin(), taskIds.end(), static_cast<std::int32_t>(id)) == taskIds.end()))
                continue;
            const std::string tag = UuidText(task.GetTagId());
            const std::string name = task.GetName();
            Log(Platform::Logger::LevelInfo, __func__, __LINE__,
                Braces("Invoking scheduled task with id {}, tagid {} and name {}", id, tag, name));
            // An exception in the body becomes the error in this task's record, so the pass goes
            // on with the next task.
            const Api::ScheduledTaskExecutionResult record = ExecuteTaskWithRecord(task, [&] {
                const Data::Structures::_UUID implementationId = task.GetImplementationId();
                const auto found = modules.find(implementationId);
                if (found == modules.end())
                    throw std::runtime_error(
                        Braces("Module not found for implementation {} for task with id {}, tagid {} and name {}",
                               UuidText(implementationId), id, tag, name));
                // Loaded for this task and removed after it, so tasks that share a library each
                // load it afresh and no library lingers between them.
                const Core::Ptr<Platform::Interfaces::IDll> library = AddCheckedLibrary(pass, folders, found->second);
                const Data::Uuid interfaceId(task.GetInterfaceId());
                try {
                    for (const auto& [kind, implementation] : implementations)
                        if (kind == interfaceId && implementation == Data::Uuid(implementationId))
                            ExecuteScheduledTask(pass, task);
                } catch (...) {
                    // The outcome of the removal is ignored here, since the record should hold the
                    // exception that ended the task.
                    pass->RemoveModule(library.GetRaw(), nullptr);
                    throw;
                }
                Core::CallChecked(
                    [&](Core::IErrorCode** error) { return pass->RemoveModule(library.GetRaw(), error); });
            });
            const Core::Ptr<Core::IErrorCode> error = GetError(record);
            // One failed task marks the whole pass, and later successes do not clear it.
            failed = failed || !error.IsEmpty();
            if (!error.IsEmpty())
                Log(Platform::Logger::LevelError, __func__, __LINE__,
                    Braces("Failed to execute scheduled task with id {}, tagid {} and name {} due error: {}", id, tag,
                           name, ErrorText(error)));
            Log(Platform::Logger::LevelInfo, __func__, __LINE__,
                Braces("Next scheduled run for {} ({}) will be at {}", name, tag,
                       FormatLongDateTime(record.GetNextScheduledRun())));
        }
    } catch (const std::exception& e) {
        // Reached by errors outside a task's body, such as a database that does not open. They end
        // this pass only; the loop in OnRun starts the next one as usual.
        Log(Platform::Logger::LevelError, __func__, __LINE__, e.what());
        failed = true;
    }
    return !failed;
}

} // namespace ZR::Cli
