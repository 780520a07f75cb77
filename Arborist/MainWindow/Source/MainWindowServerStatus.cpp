/*
 * Polls the server for its connection state, running tasks and task history, and carries the
 * answers to the status bars. The requests are asynchronous: each one gets a callback that holds
 * the window only weakly and does nothing once it is gone. Running tasks set the texts and
 * visibility of the task bar and the interval of the task timer, while the history can trigger a
 * reload of the status map or a drop of the raster caches. A failed task request leads to a
 * connection check.
 */
#include <Arb/MainInstance.h>
#include <Core/LogRecord.h>
#include <Tarsel/Json/TaskJson.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace Arb {

using Platform::Logger::LevelError;
using Platform::Logger::LogRecord;

namespace {

constexpr const char* SourceFile = "Arborist/MainWindow/MainWindowServerStatus";
using Callback = Platform::Threading::impl::AsyncTaskStatusCallbackImpl;

// A status callback whose completion reads the JSON answer and hands it on while the window lives.
// A failed request has the connection checked at once, so the status bar does not wait for the
// connection timer to tell that the server is gone.
Core::Ptr<Callback> JsonCallback(std::weak_ptr<MainInstance*> self,
                                 std::function<void(MainInstance&, Data::JsonDocument)> handler) {
    auto callback = Core::MakeObject<Callback>();
    // The handler is moved into the closure and stays there, so one callback object can serve many
    // requests. It must therefore keep nothing that belongs to a single answer.
    callback->m_completed = [self, handler = std::move(handler)](Platform::Threading::AsyncTask task, Data::Variant) {
        // The lock comes before anything else because an answer can arrive after the window has
        // gone. Only the weak pointer is captured, so a pending request does not keep the window's
        // entry alive.
        const std::shared_ptr<MainInstance*> window = self.lock();
        if (!window)
            return;
        try {
            // Reading the value, parsing the JSON and running the handler share one try block. An
            // exception from the handler itself, for example while the status bar is updated, is
            // thus also logged and followed by a connection check.
            handler(**window, Data::JsonDocument(Tarsel::ITarselServices::JsonTask(std::move(task)).GetValue()));
        } catch (const std::exception& error) {
            LogRecord(LevelError, "Arb::MainInstance::RequestRemoteTaskState", SourceFile, __LINE__, "%s",
                      error.what());
            (*window)->CheckTarselConnectionSoon();
        }
    };
    callback->m_failed = [self](Platform::Threading::AsyncTask, Core::ErrorCode error) {
        const std::shared_ptr<MainInstance*> window = self.lock();
        if (!window)
            return;
        const std::string message(error.GetMessage());
        LogRecord(LevelError, "Arb::MainInstance::RequestRemoteTaskState", SourceFile, __LINE__, "%s", message.c_str());
        (*window)->CheckTarselConnectionSoon();
    };
    return callback;
}

} // namespace

void MainInstance::CheckTarselConnection() {
    const Core::Ptr<Tarsel::ITarselServices> services = moduleInstance->GetServices();
    if (!services)
        return;
    const auto online = services->IsServicesOnlineAsync();
    // The callback is kept in a field so that it outlives this function, which returns before the
    // answer comes. Each check replaces the callback of the previous one.
    m_connectionCallback = Core::MakeObject<Callback>();
    std::weak_ptr<MainInstance*> self = m_self;
    m_connectionCallback->m_completed = [self](Platform::Threading::AsyncTask task, Data::Variant) {
        const std::shared_ptr<MainInstance*> window = self.lock();
        if (!window)
            return;
        // Stays false when GetValue throws, so an exception and a plain answer of false show the
        // same "no connection" text.
        bool answered = false;
        try {
            answered = Platform::Threading::AsyncTaskWithResultValue<bool>(std::move(task)).GetValue();
        } catch (const std::exception&) {
        }
        MainInstance& main = **window;
        main.SetStatusText(false, "loadingTARSEL",
                           answered ? "✔️ Povezan na strežnik" : "❌ Ni povezave s strežnikom");
        main.statusBar.Render();
    };
    online->SetStatusCallback(m_connectionCallback.GetRaw());
}

// Used inside the status callbacks, where a standard exception from starting the check must not
// travel on into the code that called them. It ends in the log here.
void MainInstance::CheckTarselConnectionSoon() {
    try {
        CheckTarselConnection();
    } catch (const std::exception& error) {
        LogRecord(LevelError, "Arb::MainInstance::CheckTarselConnection", SourceFile, __LINE__, "%s", error.what());
    }
}

void MainInstance::RequestRemoteTaskState() {
    const Core::Ptr<Tarsel::ITarselServices> services = moduleInstance->GetServices();
    if (!services)
        return;
    // The current user is asked for ("user") and not waited for.
    try {
        // The login refresh has its own try block so that a failure to start it does not prevent
        // the two task requests below.
        services->RefreshLoginAsync();
    } catch (const std::exception& error) {
        LogRecord(LevelError, "Arb::MainInstance::RequestRemoteTaskState", SourceFile, __LINE__, "%s", error.what());
    }
    // Both callbacks are created on the first poll and reused on later ones. They need m_self to
    // be set by then, since they copy the weak pointer once.
    if (!runningTasksCallback)
        runningTasksCallback = JsonCallback(m_self, [](MainInstance& main, Data::JsonDocument document) {
            main.UpdateRemoteTaskStatus(Tarsel::Json::ToRunningTasks(std::move(document)));
        });
    if (!tasksCallback)
        tasksCallback = JsonCallback(m_self, [](MainInstance& main, Data::JsonDocument document) {
            main.UpdateFromTaskHistory(Tarsel::Json::ToTasks(std::move(document)));
        });
    services->GetRunningTasks()->SetStatusCallback(runningTasksCallback.GetRaw());
    services->GetTaskHistory(50, 0)->SetStatusCallback(tasksCallback.GetRaw());
}

void MainInstance::UpdateRemoteTaskStatus(const std::vector<Tarsel::RunningTask>& tasks) {
    const RemoteTaskStatus status = ComputeRemoteTaskStatus(tasks);
    SetStatusVisible(true, "remoteTaskSymbol", status.subTaskShown);
    SetStatusVisible(true, "remoteTaskList", status.subTaskShown);
    SetStatusVisible(true, "remoteTaskListProgress", status.taskSeen);
    SetStatusVisible(true, "remoteTaskProgressMessage", status.progressShown);
    SetStatusVisible(true, "remoteTaskProgress", status.progressShown);
    SetStatusText(true, "remoteTaskList", status.taskList);
    SetStatusText(true, "remoteTaskListProgress", status.taskListProgress);
    SetStatusText(true, "remoteTaskProgressMessage", status.progressMessage);
    SetStatusText(true, "remoteTaskProgress", status.progressBar);
    // The archive text is looked up only when a task names an archive; otherwise the item is
    // hidden and keeps its old text unseen.
    if (!status.archiveId.empty()) {
        SetStatusVisible(true, "remoteSnapshot", true);
        SetStatusText(true, "remoteSnapshot", archives.TaskText(status.archiveId));
    } else {
        SetStatusVisible(true, "remoteSnapshot", false);
    }
    taskStatusBar.Render();

    // One task started here is enough for the fast poll. If tasks a and b run and remoteTaskIds
    // holds b, the interval is 1000; once no listed task is ours, it returns to TaskTimerInterval.
    bool ours = false;
    for (const Tarsel::RunningTask& running : tasks)
        ours = ours || remoteTaskIds.contains(running.task.taskId);
    m_taskTimerInterval = ours ? 1000 : TaskTimerInterval;
    // The interval is stored in the field even when there is no window or timer to apply it to.
    if (window && taskTimerId != 0)
        window->SetTimerInterval(static_cast<std::uint64_t>(taskTimerId), m_taskTimerInterval);
}

void MainInstance::UpdateFromTaskHistory(const std::vector<Tarsel::Task>& entries) {
    // The two flags are independent, so one history answer can cause both reactions, the status
    // map first. For each, a handler in the context replaces the built-in work.
    const TaskHistoryWatch::Reaction reaction = m_historyWatch.Update(entries);
    if (reaction.reloadStatusMap) {
        if (m_context.reloadStatusMap)
            m_context.reloadStatusMap();
        else
            AddStatusmapProductShapes();
    }
    if (reaction.dropRasterCache) {
        if (m_context.dropRasterProductsCache)
            m_context.dropRasterProductsCache();
        else
            DropRasterProductsCache();
    }
}

} // namespace Arb
