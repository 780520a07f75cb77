#pragma once

// What the task bar shows of the server's running tasks, and what the task history asks of
// the main window; computed without a window.

#include <Tarsel/Tasks.h>

#include <string>
#include <vector>

namespace Arb {

struct RemoteTaskStatus {
    // The main task's line and the first counted sub-task's line, trimmed.
    std::string taskList;
    // The main task's progress bar.
    std::string taskListProgress;
    // "✉ <message>" or "✉ <step>/<count> <message>" of the sub-task, and its progress bar.
    std::string progressMessage;
    std::string progressBar;
    // The word after " -i " (or " --id ") of the sub-task's command line.
    std::string archiveId;
    bool taskSeen = false;
    bool subTaskShown = false;
    bool progressShown = false;
};

RemoteTaskStatus ComputeRemoteTaskStatus(const std::vector<Tarsel::RunningTask>& tasks);

// The command line of a sub-task without its two quoted work folders
// ("\"\\\\TARSEL\\<parent>\\<task>\" " and "\"\\\\TARSEL\\<task>\" ").
std::string CleanTaskCommandLine(const std::string& commandLine, const std::string& parentTaskId,
                                 const std::string& taskId);

// The newest status-map and rendering tasks of the history, each acted on once.
class TaskHistoryWatch {
public:
    struct Reaction {
        bool reloadStatusMap = false;
        bool dropRasterCache = false;
    };
    Reaction Update(const std::vector<Tarsel::Task>& entries);

private:
    std::string m_statusMapTask;
    std::string m_renderTask;
};

} // namespace Arb
