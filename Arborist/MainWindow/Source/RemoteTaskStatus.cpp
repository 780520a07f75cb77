/*
 * Reduces task lists to what the main window shows and reacts to. ComputeRemoteTaskStatus keeps no
 * state: it picks one main task and one subtask of it and builds their texts, progress bars and
 * archive id. TaskHistoryWatch remembers the last status map and render task between calls, so
 * that each new one asks for a reload once.
 */
#include <Arb/MainWindow/RemoteTaskStatus.h>
#include <Tarsel/Modules/TextProgressBar.h>

#include <Core/StringFunctions.h>

#include <cstddef>

namespace Arb {

namespace {

void RemoveAll(std::string& text, const std::string& part) {
    // An empty part is found at every position and erasing it changes nothing, so the loop would
    // not end.
    if (part.empty())
        return;
    // The search goes on from the place of the removal and does not look back: taking "ab" out of
    // "aabb" leaves "ab".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
}

// The first count code points of UTF-8 text (a sequence is never cut).
std::string FirstCharacters(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < count; ++taken) {
        ++at;
        // Bytes of the form 10xxxxxx continue a code point, so a two-byte "č" moves the position
        // by 2 but counts as 1.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

// The text between the marker and the next space. Without a space the length computed from npos is
// larger than what remains, and substr stops at the end.
std::string WordAfter(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + marker.size();
    return text.substr(start, text.find(' ', start) - start);
}

} // namespace

// Removes the quoted names, with and without the parent's id: for parent P1 and task T2, run
// "\\TARSEL\P1\T2" -i 7 becomes run -i 7. The space after the closing quote is part of the
// pattern, so a name that ends the line stays.
std::string CleanTaskCommandLine(const std::string& commandLine, const std::string& parentTaskId,
                                 const std::string& taskId) {
    const std::string prefix = "\\\\TARSEL\\";
    std::string cleaned = commandLine;
    RemoveAll(cleaned, "\"" + prefix + parentTaskId + "\\" + taskId + "\" ");
    RemoveAll(cleaned, "\"" + prefix + taskId + "\" ");
    return cleaned;
}

RemoteTaskStatus ComputeRemoteTaskStatus(const std::vector<Tarsel::RunningTask>& tasks) {
    using Tarsel::Modules::BuildTextProgressBar;
    RemoteTaskStatus status;
    std::string mainId;
    // The main task is looked up in a pass of its own, since a subtask can be matched only once
    // the main id is known.
    for (const Tarsel::RunningTask& running : tasks)
        if (running.task.taskType == 1) {
            mainId = running.task.taskId;
            break;
        }
    for (const Tarsel::RunningTask& running : tasks) {
        const Tarsel::Task& task = running.task;
        if (task.taskType == 2)
            continue;
        const bool main = task.taskType == 1;
        // Leaves out other main tasks and the subtasks of other parents.
        if (main ? task.taskId != mainId : task.parentTaskId != mainId)
            continue;
        std::string module = task.moduleName;
        RemoveAll(module, "Tarsel.Module.");
        const std::string symbol = main ? "⏵⚙" : "⏵";
        if (main) {
            status.taskList = symbol + " Obdelujem (" + std::to_string(task.progressStep) + "/" +
                              std::to_string(task.progressCount) + ")\n";
            status.taskListProgress = BuildTextProgressBar(task.progressStep, task.progressCount, 10);
            status.taskSeen = true;
            continue;
        }
        const std::string cleaned = CleanTaskCommandLine(task.commandLine, task.parentTaskId, task.taskId);
        // " -i " has precedence; " --id " is read only when the former is absent.
        if (cleaned.find(" -i ") != std::string::npos)
            status.archiveId = WordAfter(cleaned, " -i ");
        else if (cleaned.find(" --id ") != std::string::npos)
            status.archiveId = WordAfter(cleaned, " --id ");
        status.taskList += symbol + " " + module + " (" + FirstCharacters(cleaned, 30) + ")\n";
        if (!task.progressMessage.empty()) {
            // Without a step count the message stands alone; step 3 of 8 puts "3/8" before it.
            status.progressMessage = task.progressCount < 1
                                         ? "✉ " + task.progressMessage
                                         : "✉ " + std::to_string(task.progressStep) + "/" +
                                               std::to_string(task.progressCount) + " " + task.progressMessage;
            status.progressBar = BuildTextProgressBar(task.progressStep, task.progressCount, 10);
            status.progressShown = true;
        }
        status.subTaskShown = true;
        // One subtask is shown, the first that matches.
        break;
    }
    // A main task without a subtask still turns the subtask display on.
    if (!status.subTaskShown)
        status.subTaskShown = status.taskSeen;
    status.taskList = Core::Trim(status.taskList);
    return status;
}

// Compares the first matching entry of each kind with the id remembered from earlier calls, so a
// list that repeats the same task gives no reaction.
TaskHistoryWatch::Reaction TaskHistoryWatch::Update(const std::vector<Tarsel::Task>& entries) {
    Reaction reaction;
    for (const Tarsel::Task& entry : entries)
        if (entry.commandLine.find("create statusmap ") != std::string::npos) {
            if (entry.taskId != m_statusMapTask) {
                m_statusMapTask = entry.taskId;
                reaction.reloadStatusMap = true;
            }
            // Stops at the first match even when its id is known; going on would take an entry
            // further down for a new one.
            break;
        }
    for (const Tarsel::Task& entry : entries)
        if (entry.commandLine.find("render ") != std::string::npos) {
            if (entry.taskId != m_renderTask) {
                m_renderTask = entry.taskId;
                reaction.dropRasterCache = true;
            }
            break;
        }
    return reaction;
}

} // namespace Arb
