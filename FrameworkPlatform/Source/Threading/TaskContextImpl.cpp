/*
 * Hands a stored result to a task once an event is signalled. UpdateTask waits on the event
 * without a time limit, so it blocks its thread until then; if no task has been set by that time,
 * it logs an error and returns.
 */
#include <Platform/AppResult.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/Threading.h>

namespace Platform::Threading::impl {

void TaskContextImpl::UpdateTask() {
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
        m_event, Platform::Windows::Threading::ThreadHelpers::Infinite, false, false);
    if (m_task) {
        m_task->SetResult(&m_result);
        return;
    }
    Platform::Logger::AppResult(Platform::Logger::LevelError, "[TaskContextImpl]", "Threading.h", 139,
                                "Task is not set so nothing can be updated! There might be race condition somewhere "
                                "if you see this error! Usually happens if task is executed in full before "
                                "TaskContext is set");
}

} // namespace Platform::Threading::impl
