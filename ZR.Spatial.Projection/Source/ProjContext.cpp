#include "ProjContext.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace ZR::Spatial::Projection::impl {

namespace {

std::atomic<std::uint64_t> g_nextSerial{1};

void LogToContext(void* data, int level, const char* message) {
    if (level == PJ_LOG_ERROR && message != nullptr)
        static_cast<ThreadContext*>(data)->lastError = message;
}

// Owns the thread's context; only plain pointers are read after it is gone.
struct ContextOwner {
    ThreadContext state;
    ~ContextOwner();
};

thread_local ThreadContext* t_context = nullptr;
thread_local bool t_ended = false;

ContextOwner::~ContextOwner() {
    t_context = nullptr;
    t_ended = true;
    proj_context_destroy(state.context);
}

// Objects destroyed on a thread without a context are moved to this one first,
// one at a time.
std::mutex g_spareMutex;
PJ_CONTEXT* g_spareContext = nullptr;

} // namespace

ThreadContext& CurrentContext() {
    if (t_context != nullptr)
        return *t_context;
    if (t_ended)
        throw std::runtime_error("The projection library is not available on a thread that is ending");
    thread_local ContextOwner owner;
    PJ_CONTEXT* context = proj_context_create();
    if (context == nullptr)
        throw std::runtime_error("Cannot create a PROJ context");
    proj_context_set_enable_network(context, 0);
    proj_log_func(context, &owner.state, LogToContext);
    proj_log_level(context, PJ_LOG_ERROR);
    owner.state.context = context;
    owner.state.serial = g_nextSerial.fetch_add(1);
    t_context = &owner.state;
    return owner.state;
}

std::string TakeLastError(ThreadContext& context) {
    std::string text = std::move(context.lastError);
    context.lastError.clear();
    return text;
}

void DestroyPj(PJ* pj) noexcept {
    if (pj == nullptr)
        return;
    // The object may come from another thread's context, even one already gone:
    // it is moved to a context that only this thread uses now before it goes.
    if (t_context != nullptr) {
        proj_assign_context(pj, t_context->context);
        proj_destroy(pj);
        return;
    }
    std::lock_guard lock(g_spareMutex);
    if (g_spareContext == nullptr) {
        g_spareContext = proj_context_create();
        if (g_spareContext == nullptr)
            return; // leaked rather than touching a context that may be gone
        proj_context_set_enable_network(g_spareContext, 0);
        proj_log_level(g_spareContext, PJ_LOG_NONE);
    }
    proj_assign_context(pj, g_spareContext);
    proj_destroy(pj);
}

} // namespace ZR::Spatial::Projection::impl
