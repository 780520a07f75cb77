#pragma once

// The server's task lists and the body of a work submission.

#include <Data/JsonDocument.h>
#include <Tarsel/Tasks.h>

#include <vector>

namespace Tarsel::Json {

// A root that is no array is logged at ERROR and gives an empty list.
std::vector<RunningTask> ToRunningTasks(Data::JsonDocument document);
std::vector<Task> ToTasks(Data::JsonDocument document);

// [{"detach":…,"command":…},…] in list order, as a new document.
Data::JsonDocument FromCommandItems(const std::vector<CommandItem>& items);

} // namespace Tarsel::Json
