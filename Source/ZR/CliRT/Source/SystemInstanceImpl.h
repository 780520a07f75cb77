#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Data/Properties.h>
#include <Data/Structures/Uuid.h>
#include <Platform/CliApp.h>
#include <Platform/CommandLine.h>
#include <Platform/Console.h>
#include <Platform/Interfaces/IDll.h>
#include <ZR/Interfaces/IExtensionContext.h>

#include <rapidjson/document.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Api::Extensions {

// The description of one implementation as the host carries it.
struct ExtensionImplementation {
    Data::Structures::_UUID InterfaceId{};
    Data::Structures::_UUID Id{};
    std::string Name;
    std::string Description;
    Core::Ptr<Data::Interfaces::IProperties> Properties;
};

// An implementation with the library and the extension host that serve it.
struct Implementation {
    Core::Ptr<Platform::Interfaces::IDll> Module;
    Core::Ptr<ZR::Interfaces::Ext::IExtensionHost> Host;
    ExtensionImplementation Info;
};

} // namespace ZR::Api::Extensions

namespace ZR::Api {
class TaskScheduler;
class ScheduledTask;
} // namespace ZR::Api

namespace ZR::Api::Extensions::Internal {

// The property that a command-line option fills: its name and the dotted path of its groups.
struct PrefixedKey {
    std::string Key;
    std::string Prefix;
};
using OptionTable = std::unordered_map<Platform::CommandLine::Option*, PrefixedKey>;
using KeepAlive = std::vector<Core::Ptr<Core::IObject>>;

} // namespace ZR::Api::Extensions::Internal

namespace ZR::Cli {

Api::Extensions::Implementation MakeExtensionImplementation(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context,
                                                            const Data::Structures::_UUID& id);
Core::Ptr<Data::Interfaces::IProperties> GetImplementationPropertiesFromHost(ZR::Interfaces::Ext::IExtensionHost* host,
                                                                             const Data::Structures::_UUID& id);
Core::Ptr<ZR::Interfaces::IExtensionContext> CreateExtensionContextFromFolders(const std::vector<std::string>& folders);

// Why a library must not be loaded from the extension folders, or empty when it may.
std::string UntrustedExtensionLibrary(const std::vector<std::string>& folders, const std::filesystem::path& library);

// Whether an ELF shared library defines a dynamic symbol, read without loading it.
bool ElfExportsSymbol(const std::filesystem::path& path, const char* symbol);

class RealTimeExecutor;

class ModuleInstanceBaseImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    ModuleInstanceBaseImpl(Platform::Windows::Console::CliApp application,
                           Core::Ptr<Platform::Interfaces::IConsole> console)
        : m_console(std::move(console)), m_application(std::move(application)) {}
    ~ModuleInstanceBaseImpl() override;
    ModuleInstanceBaseImpl(const ModuleInstanceBaseImpl&) = delete;
    ModuleInstanceBaseImpl& operator=(const ModuleInstanceBaseImpl&) = delete;

    // Tab in the caller's console completes command names of this host, until it ends.
    void OfferCompletion();

    std::filesystem::path GetLogFolder() const;
    void EnableLogging();
    const Platform::Windows::Console::CliApp& GetApplication() const { return m_application; }
    Platform::Console GetConsole() const { return Platform::Console(m_console); }

protected:
    std::optional<std::filesystem::path> m_customLogFolder;
    std::string m_logFilePath;
    Core::Ptr<Platform::Interfaces::IConsole> m_console;
    Platform::Console m_ownConsole;
    Platform::Windows::Console::CliApp m_application;
    bool m_completionOffered = false;
    // The credential store's absence is said once.
    bool m_storeWarned = false;
    // While the command tree is built, stored values only shape the options: no warning.
    bool m_buildingCli = false;
};

class SystemInstanceImpl final : public ModuleInstanceBaseImpl {
public:
    SystemInstanceImpl(Platform::Windows::Console::CliApp application,
                       Core::Ptr<Platform::Interfaces::IConsole> console, const std::string& schedulerDatabasePath,
                       const char* logFolder);

    void InitializeCli();
    std::vector<std::string> GetExtensionPaths() const;
    void LoadImplementations();
    void LoadSpatialLibraries();
    // One line on the console for each extension folder or library skipped as untrusted.
    void WarnUntrustedExtensions();

    std::int32_t OnListModules();
    std::int32_t PrintModuleImplementations(const std::vector<Api::Extensions::ExtensionImplementation>& list);
    std::int32_t PrintImplementationInfo(const Api::Extensions::ExtensionImplementation& implementation, bool resolve);

    // The listing of a set at the console; secure values are masked.
    void PrintProperties(const Data::Properties& properties);
    // Coloured status lines: "[OK] \t" or "[!!] \t" before the message.
    // "[OK]" and "[!!]" lines: progress on standard error, or a listing's lines on the results.
    void PrintSuccess(const std::string& message, bool listing = false);
    void PrintFailure(const std::string& message, bool listing = false);
    // The set with the configuration stored under the target laid over it.
    Data::Properties GetStoredProperties(const std::string& target, Data::Properties properties, bool resolve);
    Data::Properties GetStoredInputProperties(const Api::Extensions::Implementation& implementation, bool resolve);
    Data::Properties GetStoredOutputProperties(const Api::Extensions::Implementation& implementation);
    Data::Properties GetStoredImplementationProperties(const Api::Extensions::Implementation& implementation);
    std::int32_t OnConfigureImplementation(const Api::Extensions::ExtensionImplementation& implementation);
    void ClearConfigurration(const std::string& kind, const Api::Extensions::ExtensionImplementation& implementation,
                             const std::string& target);

    // Invoking an implementation once, by its kind.
    std::int32_t OnInvokeImplementation(const Api::Extensions::ExtensionImplementation& implementation,
                                        const Api::Extensions::Internal::OptionTable& options);
    std::int32_t OnInvokeDataProcessor(const Api::Extensions::Implementation& implementation,
                                       const Api::Extensions::Internal::OptionTable& options);
    std::int32_t OnInvokeDataProcessor(const Api::Extensions::Implementation& implementation, Data::Properties inputs,
                                       Data::Properties targets);
    std::int32_t OnInvokeDataMonitor(const Api::Extensions::Implementation& implementation,
                                     Data::Properties properties);
    std::int32_t OnInvokeHttpProcessor(const Api::Extensions::Implementation& implementation,
                                       const Api::Extensions::Internal::OptionTable& options);
    std::int32_t InvokeReplicator(const Api::Extensions::Implementation& implementation, Data::Properties properties);

    // Scheduling and the scheduler, reached through the command tree.
    std::int32_t OnScheduleImplementation(const Api::Extensions::ExtensionImplementation& implementation,
                                          const std::string& name, const std::string& description,
                                          const std::string& tagId, const std::string& runPeriod);
    std::int32_t OnScheduleRealTimeImplementation(const Api::Extensions::ExtensionImplementation& implementation,
                                                  std::int32_t periodKind, const std::string& name,
                                                  const std::string& description, const std::string& tagId,
                                                  const std::string& period, const std::string& start,
                                                  const std::string& end, const std::string& weekdays,
                                                  const std::string& repeats, const std::string& day,
                                                  const std::string& month);
    std::int32_t OnUnscheduleImplementation(const Api::Extensions::ExtensionImplementation& implementation);
    std::int32_t OnModifyScheduledTask(const std::string& taskId, const std::optional<std::string>& name,
                                       const std::optional<std::string>& description,
                                       const std::optional<std::string>& tagId,
                                       const std::optional<std::string>& runPeriod, bool scheduleNow);
    std::int32_t OnModifyRealTimeTask(const std::string& taskId, const std::optional<std::string>& name,
                                      const std::optional<std::string>& description,
                                      const std::optional<std::string>& tagId,
                                      const std::optional<std::string>& periodType,
                                      const std::optional<std::string>& period, const std::optional<std::string>& start,
                                      const std::optional<std::string>& end, const std::optional<std::string>& weekdays,
                                      const std::optional<std::string>& repeats, const std::optional<std::string>& day,
                                      const std::optional<std::string>& month);
    std::int32_t OnConfigureScheduledImplementation(const std::string& taskId);
    std::int32_t OnRun(bool immediately, const std::string& period, bool keepRunning,
                       const std::vector<std::int32_t>& taskIds);
    std::int32_t PrintScheduledTaskProperties(std::int32_t taskId, bool resolve);
    // The tasks of one implementation, or all tasks when none is given.
    std::int32_t PrintScheduledTasks(const Api::Extensions::ExtensionImplementation* implementation);
    std::int32_t PrintScheduledTaskErrors();
    std::int32_t PrintTaskSchedule();

    // The scheduler loop's parts.
    Api::TaskScheduler OpenTaskScheduler(bool writable) const;
    void ExecuteScheduledTask(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context,
                              const Api::ScheduledTask& task);
    // Basic tasks due before the first pass are announced at the first pass, when they run.
    void PrintNextScheduledRuns(const ::Data::DateTime* firstPass = nullptr);
    // Starts the thread that plans and starts the real-time runs; it stops when released.
    std::unique_ptr<RealTimeExecutor> PrepareRealTimeExecutionThread();

    const Core::Ptr<ZR::Interfaces::IExtensionContext>& GetExtensionContext() const { return m_context; }
    Api::Extensions::Internal::KeepAlive& GetKeepAlive() { return m_keepAlive; }
    Data::Properties ReadPropertiesFromConsole(const Data::Properties& properties);

private:
    friend class RealTimeExecutor;

    // One pass over the due tasks, or over the tasks of the ids.
    // False when a task of the pass failed or the pass could not run.
    bool RunPass(const std::vector<std::int32_t>& taskIds);
    void PrepareCommonCli();
    void PrepareCli();
    void PrepareSimpleCli();
    void PrepareSchedulerCli();
    void SetupModuleCli(const std::string& name, const std::vector<Api::Extensions::ExtensionImplementation>& list);
    void SetupImplementationCliOnCommand(Platform::CommandLine::Command& command,
                                         const Api::Extensions::ExtensionImplementation& implementation, bool simple,
                                         std::size_t width);
    void SetupInvoke(Platform::CommandLine::Command& command,
                     const Api::Extensions::ExtensionImplementation& implementation);
    void BindScheduleRealTimeTaskCommand(Platform::CommandLine::Command& command,
                                         const Api::Extensions::ExtensionImplementation& implementation,
                                         std::int32_t periodKind, const std::string& help,
                                         const std::string& placeholder, const std::string& unit);

    std::int64_t m_created = 0;
    rapidjson::Document m_config;
    Core::Ptr<ZR::Interfaces::IExtensionContext> m_context;
    std::vector<Api::Extensions::ExtensionImplementation> m_replicators;
    std::vector<Api::Extensions::ExtensionImplementation> m_processors;
    std::vector<Api::Extensions::ExtensionImplementation> m_monitors;
    std::vector<Api::Extensions::ExtensionImplementation> m_controllers;
    bool m_simpleMode = false;
    std::filesystem::path m_schedulerDatabasePath;
    std::vector<std::string> m_defaultExtensionPaths;
    std::vector<Core::Ptr<Platform::Interfaces::IDll>> m_spatialLibraries;
    std::vector<Core::Ptr<Core::IObject>> m_keepAlive;
    // Real-time executions running now, by task id; guarded by the scheduler mutex.
    std::unordered_map<std::int64_t, bool> m_runningTasks;
    std::mutex m_schedulerMutex;
};

// A new host with its command tree built; the second form keeps its logs in the folder.
Core::Ptr<SystemInstanceImpl> CreateSystemInstance(Core::Ptr<Platform::Interfaces::IConsole> console,
                                                   const Platform::Windows::Console::CliApp& application,
                                                   const std::string& schedulerDatabasePath);
Core::Ptr<SystemInstanceImpl> CreateSystemInstance(Core::Ptr<Platform::Interfaces::IConsole> console,
                                                   const Platform::Windows::Console::CliApp& application,
                                                   const std::string& schedulerDatabasePath,
                                                   const std::string& logFolder);

// The line with its last word completed to a command name, or nothing.
std::optional<std::string> CompleteLastWord(Platform::Windows::Console::impl::CliAppImpl* application,
                                            const std::string& line);

// Runs one command line: 0 success, 1 failed command, 2 failed run.
std::int32_t Execute(const Platform::Windows::Console::CliApp& application, const Platform::Console& console,
                     const std::string& line);

namespace Common {
void PrintHelp(const Platform::Windows::Console::CliApp& application, const Platform::Console& console);
void PrintHelp(const Platform::Windows::Console::impl::CliAppImpl* application, const Platform::Console& console);
void BindHelp(Platform::Windows::Console::CliApp& application, const Platform::Console& console);
} // namespace Common

} // namespace ZR::Cli
