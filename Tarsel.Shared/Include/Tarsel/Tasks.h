#pragma once

#include <cstdint>
#include <string>

namespace Tarsel {

// One server task. The times stay the server's texts.
struct Task {
    std::int64_t id = 0;
    std::string instanceId;
    std::string taskId;
    std::string parentTaskId;
    std::string moduleName;
    std::string commandLine;
    std::string logFile;
    std::string started;
    std::int64_t processId = 0;
    std::string status;
    std::string inserted;
    std::string updated;
    std::string userId;
    std::string progressMessage;
    std::string errorMessage;
    std::int32_t progressStep = 0;
    std::int32_t progressCount = 0;
    // The server's code; read for running tasks only (1 is marked, 2 skipped by the display).
    std::int32_t taskType = 0;
};

// One entry of the running-task list.
struct RunningTask {
    Task task;
};

// One module command line to run on the server.
struct CommandItem {
    std::string command;
    // Handed to the server's worker unchanged.
    bool detach = false;
};

} // namespace Tarsel
