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
    Task task;
    ReadOptional(object, "id", task.id, Int64);
    ReadOptional(object, "instanceId", task.instanceId, LenientText);
    ReadOptional(object, "taskId", task.taskId, LenientText);
    ReadOptional(object, "parentTaskId", task.parentTaskId, LenientText);
    ReadOptional(object, "moduleName", task.moduleName, LenientText);
    ReadOptional(object, "commandLine", task.commandLine, LenientText);
    ReadOptional(object, "logFile", task.logFile, LenientText);
    ReadOptional(object, "started", task.started, LenientText);
    ReadOptional(object, "processId", task.processId, Int64);
    ReadOptional(object, "status", task.status, LenientText);
    ReadOptional(object, "inserted", task.inserted, LenientText);
    ReadOptional(object, "updated", task.updated, LenientText);
    ReadOptional(object, "userId", task.userId, LenientText);
    ReadOptional(object, "progressMessage", task.progressMessage, LenientText);
    ReadOptional(object, "progressStep", task.progressStep, Int32);
    ReadOptional(object, "progressCount", task.progressCount, Int32);
    ReadOptional(object, "errorMessage", task.errorMessage, LenientText);
    if (running)
        ReadOptional(object, "taskType", task.taskType, Int32);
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
