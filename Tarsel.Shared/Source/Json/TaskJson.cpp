#include <Tarsel/Json/TaskJson.h>

#include "JsonReading.h"

#include <Data/JsonObject.h>
#include <Platform/AppResult.h>

namespace Tarsel::Json {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Json/TaskJson.cpp";

using namespace impl;

// Every task field is optional: absent or null keeps the default.
Task ReadTask(const rapidjson::Value& object, bool running) {
    RequireObject(object, "id");
    Members members(object);
    Task task;
    ReadOptional(members, "id", task.id, Int64);
    ReadOptional(members, "instanceId", task.instanceId, LenientText);
    ReadOptional(members, "taskId", task.taskId, LenientText);
    ReadOptional(members, "parentTaskId", task.parentTaskId, LenientText);
    ReadOptional(members, "moduleName", task.moduleName, LenientText);
    ReadOptional(members, "commandLine", task.commandLine, LenientText);
    ReadOptional(members, "logFile", task.logFile, LenientText);
    ReadOptional(members, "started", task.started, LenientText);
    ReadOptional(members, "processId", task.processId, Int64);
    ReadOptional(members, "status", task.status, LenientText);
    ReadOptional(members, "inserted", task.inserted, LenientText);
    ReadOptional(members, "updated", task.updated, LenientText);
    ReadOptional(members, "userId", task.userId, LenientText);
    ReadOptional(members, "progressMessage", task.progressMessage, LenientText);
    ReadOptional(members, "progressStep", task.progressStep, Int32);
    ReadOptional(members, "progressCount", task.progressCount, Int32);
    ReadOptional(members, "errorMessage", task.errorMessage, LenientText);
    if (running)
        ReadOptional(members, "taskType", task.taskType, Int32);
    return task;
}

// The array root, or null after the ERROR line for any other root.
const rapidjson::Value* ArrayRoot(const Data::JsonObject& root, const Data::JsonDocument& document,
                                  const char* function, std::int32_t line) {
    const rapidjson::Value& value = root.GetValue();
    if (value.IsArray())
        return &value;
    Platform::Logger::AppResult(Platform::Logger::LevelError, function, SourceFile, line,
                                "Invalid response: Not array! %s", document.ToString().c_str());
    return nullptr;
}

} // namespace

std::vector<RunningTask> ToRunningTasks(Data::JsonDocument document) {
    const Data::JsonObject root = Parse(document);
    std::vector<RunningTask> tasks;
    const rapidjson::Value* array = ArrayRoot(root, document, "Tarsel::Json::ToRunningTasks", __LINE__);
    if (array == nullptr)
        return tasks;
    tasks.reserve(array->Size());
    for (const rapidjson::Value& element : array->GetArray()) {
        RequireObject(element, "task");
        tasks.push_back(RunningTask{ReadTask(Require(element, "task"), true)});
    }
    return tasks;
}

std::vector<Task> ToTasks(Data::JsonDocument document) {
    const Data::JsonObject root = Parse(document);
    std::vector<Task> tasks;
    const rapidjson::Value* array = ArrayRoot(root, document, "Tarsel::Json::ToTasks", __LINE__);
    if (array == nullptr)
        return tasks;
    tasks.reserve(array->Size());
    for (const rapidjson::Value& element : array->GetArray())
        tasks.push_back(ReadTask(element, false));
    return tasks;
}

Data::JsonDocument FromCommandItems(const std::vector<CommandItem>& items) {
    Data::JsonObject array = Data::JsonObject::CreateArray();
    for (const CommandItem& item : items) {
        Data::JsonObject element = Data::JsonObject::CreateObject();
        element.AddMember("detach", item.detach);
        element.AddMember("command", item.command);
        array.Append(element);
    }
    return array.ToJsonDocument();
}

} // namespace Tarsel::Json
