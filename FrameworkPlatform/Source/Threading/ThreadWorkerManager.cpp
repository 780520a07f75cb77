/*
 * Creates worker threads and shares them by name. GetThreadWorker gives the primary worker of a
 * name, busy or not, while ThreadWorkerManager::GetWorker turns to a second list of overflow
 * workers when the primary is busy. Both use the same registry, so they agree on which worker is
 * the primary.
 */
#include <Platform/Threading/Threading.h>

#include <Data/ConcurrentUnorderedMap.h>

#include <string>
#include <vector>

namespace Platform::Threading {

namespace {

// Registries of this module's copy; one name in two deliverables gives two workers.
struct Registry {
    Data::ConcurrentUnorderedMap<ThreadWorker> Primary;
    // GetWorker adds to these lists and takes nothing out, so a burst of busy workers leaves its
    // list at that length.
    Data::ConcurrentUnorderedMap<std::vector<ThreadWorker>> Overflow;
};

Registry& GetRegistry() {
    // Never destroyed: workers stay referenced for the life of the process.
    static Registry* registry = new Registry();
    return *registry;
}

ThreadWorker NewWorker(const std::string& name) { return CreateThreadWorker(name, true, ZRSYSTEM_INFINITE); }

} // namespace

Core::Ptr<impl::ThreadWorker> CreateThreadWorker(const std::string& name, bool shouldDetach, std::uint32_t timeoutMs) {
    return Core::MakeObject<impl::ThreadWorker>(name, shouldDetach, timeoutMs);
}

Core::Ptr<impl::ThreadDispatcher> CreateThreadDispatcher() { return Core::MakeObject<impl::ThreadDispatcher>(); }

// The new worker is not entered in the registry: two calls with the same name give two separate
// workers.
bool CreateThreadWorker(const char* name, Interfaces::IThread** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // The numeric setting -1 is the infinite wait.
        Core::Ptr<Interfaces::IThread> worker =
            CreateThreadWorker(std::string(name != nullptr ? name : "ZRThread"), true, ZRSYSTEM_INFINITE);
        worker.MoveTo(out);
        return true;
    });
}

ThreadWorker GetThreadWorker(const std::string& name) {
    return GetRegistry().Primary.GetOrAdd(name, [&] { return NewWorker(name); });
}

ThreadWorker ThreadWorkerManager::GetWorker(const std::string& name) {
    Registry& registry = GetRegistry();
    ThreadWorker primary = registry.Primary.GetOrAdd(name, [&] { return NewWorker(name); });
    if (primary->IsIdle())
        return primary;

    // If every worker stays busy, three calls for "io" give the primary, a first overflow worker
    // and then a second one.
    return registry.Overflow.With([&](auto& overflow) -> ThreadWorker {
        std::vector<ThreadWorker>& pool = overflow[name];
        for (const ThreadWorker& worker : pool) {
            if (worker.IsEmpty())
                throw std::runtime_error("Interface is not accessible: " + Core::TypeName<impl::ThreadWorker>());
            if (worker->IsIdle())
                return worker;
        }
        pool.push_back(NewWorker(name));
        return pool.back();
    });
}

} // namespace Platform::Threading
