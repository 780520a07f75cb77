#include <Outside/Http/HttpEngine.h>

#include <pthread.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Set on the engine's own thread: what its callbacks queue is taken before the next poll,
// with no wake-up.
thread_local bool t_onEngineThread = false;

class Engine {
public:
    // Null when libcurl cannot be started.
    static Engine* Instance() noexcept {
        // Never destroyed: transfers may still end while the process shuts down.
        static Engine* engine = Create();
        return engine;
    }

    std::uint64_t Add(CURL* easy, const ZRHttp_TransferEvents* events, void* owner, const char* origin) {
        std::uint64_t id = 0;
        Command command{0, easy, events, owner, origin != nullptr ? origin : ""};
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            command.Id = m_nextId++;
            id = command.Id;
            wake = Queue(std::move(command));
        }
        if (wake)
            curl_multi_wakeup(m_multi);
        return id;
    }

    void Abort(std::uint64_t id) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            wake = Queue({id, nullptr, nullptr, nullptr, {}});
        }
        if (wake)
            curl_multi_wakeup(m_multi);
    }

    void Wake() noexcept { curl_multi_wakeup(m_multi); }

private:
    struct Command {
        std::uint64_t Id;
        CURL* Easy; // null: abort
        const ZRHttp_TransferEvents* Events;
        void* Owner;
        std::string Origin; // of a bounded transfer; empty: unbounded
    };
    struct Active {
        CURL* Easy;
        const ZRHttp_TransferEvents* Events;
        void* Owner;
        std::string Origin;
    };

    // Under m_mutex. Whether the I/O thread must be woken for the command: only the first of
    // a batch wakes it (it takes the whole queue), and none of its own.
    bool Queue(Command command) {
        const bool first = m_commands.empty();
        m_commands.push_back(std::move(command));
        return first && !t_onEngineThread;
    }

    static Engine* Create() noexcept {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return nullptr;
        CURLM* multi = curl_multi_init();
        if (multi == nullptr)
            return nullptr;
        try {
            auto* engine = new Engine(multi);
            std::thread thread([engine] { engine->Run(); });
            pthread_setname_np(thread.native_handle(), "HttpClient I/O");
            thread.detach();
            return engine;
        } catch (...) {
            curl_multi_cleanup(multi);
            return nullptr;
        }
    }

    explicit Engine(CURLM* multi) : m_multi(multi) {}

    // Hands the handle to libcurl; false when it could not start (its owner is told).
    bool Start(Command& command) {
        curl_easy_setopt(command.Easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(command.Id));
        if (curl_multi_add_handle(m_multi, command.Easy) != CURLM_OK) {
            if (command.Events->Done(command.Owner, CURLE_FAILED_INIT) == 0)
                command.Events->Closed(command.Owner, 0);
            return false;
        }
        if (!command.Origin.empty())
            ++m_running[command.Origin];
        const auto [entry, added] = m_active.emplace(
            command.Id, Active{command.Easy, command.Events, command.Owner, std::move(command.Origin)});
        if (command.Events->PassDone != nullptr)
            m_passWatchers.emplace(command.Id, &entry->second);
        return true;
    }

    // A new transfer: started, or, when its origin has as many bounded transfers running as
    // allowed, held back until one of them ends.
    void Admit(Command& command) {
        if (!command.Origin.empty()) {
            const auto running = m_running.find(command.Origin);
            if (running != m_running.end() && running->second >= ZRHTTP_BOUNDED_PER_ORIGIN) {
                m_waitingIds.emplace(command.Id, command.Origin);
                m_waiting[command.Origin].push_back(std::move(command));
                return;
            }
        }
        Start(command);
    }

    // The transfer left the multi handle: forgotten, its owner told, and the next transfer
    // held back for its origin started.
    void Forget(std::uint64_t id, int aborted) {
        const auto found = m_active.find(id);
        const Active active = std::move(found->second);
        m_active.erase(found);
        if (active.Events->PassDone != nullptr)
            m_passWatchers.erase(id);
        active.Events->Closed(active.Owner, aborted);
        if (active.Origin.empty())
            return;
        const auto running = m_running.find(active.Origin);
        if (--running->second > 0 || m_waiting.count(active.Origin) != 0) {
            StartWaiting(active.Origin);
            return;
        }
        m_running.erase(running);
    }

    // Starts the next held-back transfer of the origin (past any that cannot start).
    void StartWaiting(const std::string& origin) {
        for (;;) {
            const auto waiting = m_waiting.find(origin);
            if (waiting == m_waiting.end())
                return;
            Command next = std::move(waiting->second.front());
            waiting->second.pop_front();
            if (waiting->second.empty())
                m_waiting.erase(waiting);
            m_waitingIds.erase(next.Id);
            if (Start(next))
                return;
        }
    }

    // An abort of a transfer still held back: it leaves the queue, its owner hears it closed.
    bool AbortWaiting(std::uint64_t id) {
        const auto found = m_waitingIds.find(id);
        if (found == m_waitingIds.end())
            return false;
        const auto waiting = m_waiting.find(found->second);
        m_waitingIds.erase(found);
        std::deque<Command>& queue = waiting->second;
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (it->Id != id)
                continue;
            const Command command = std::move(*it);
            queue.erase(it);
            if (queue.empty())
                m_waiting.erase(waiting);
            command.Events->Closed(command.Owner, 1);
            break;
        }
        return true;
    }

    void Run() {
        t_onEngineThread = true;
        std::vector<Command> commands;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                std::swap(commands, m_commands);
            }
            for (Command& command : commands) {
                if (command.Easy != nullptr) {
                    Admit(command);
                    continue;
                }
                if (AbortWaiting(command.Id))
                    continue;
                const auto found = m_active.find(command.Id);
                if (found == m_active.end())
                    continue;
                curl_multi_remove_handle(m_multi, found->second.Easy);
                Forget(command.Id, 1);
            }
            commands.clear();

            int running = 0;
            curl_multi_perform(m_multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL* easy = message->easy_handle;
                const CURLcode result = message->data.result;
                char* privateValue = nullptr;
                curl_easy_getinfo(easy, CURLINFO_PRIVATE, &privateValue);
                const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(privateValue));
                curl_multi_remove_handle(m_multi, easy);
                const auto found = m_active.find(id);
                if (found == m_active.end())
                    continue;
                const Active& active = found->second;
                if (active.Events->Done(active.Owner, result) != 0 && curl_multi_add_handle(m_multi, easy) == CURLM_OK)
                    continue;
                Forget(id, 0);
            }
            for (const auto& entry : m_passWatchers)
                entry.second->Events->PassDone(entry.second->Owner);
            {
                // What the callbacks of this pass queued runs first.
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_commands.empty())
                    continue;
            }
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
    }

    CURLM* m_multi;
    std::mutex m_mutex;
    std::vector<Command> m_commands;
    std::uint64_t m_nextId = 1;
    // The rest is the engine thread's alone.
    std::unordered_map<std::uint64_t, Active> m_active;
    // The active transfers that hear of each pass's end (their entries in m_active).
    std::unordered_map<std::uint64_t, const Active*> m_passWatchers;
    // Bounded transfers: how many run per origin, those held back, and their origins by id.
    std::unordered_map<std::string, int> m_running;
    std::unordered_map<std::string, std::deque<Command>> m_waiting;
    std::unordered_map<std::uint64_t, std::string> m_waitingIds;
};

int AddTransfer(CURL* easy, const ZRHttp_TransferEvents* events, void* owner, const char* origin, uint64_t* id) {
    if (easy == nullptr || events == nullptr || events->Done == nullptr || events->Closed == nullptr || id == nullptr)
        return EINVAL;
    Engine* engine = Engine::Instance();
    if (engine == nullptr)
        return EIO;
    try {
        *id = engine->Add(easy, events, owner, origin);
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

} // namespace

extern "C" {

int ZRHttp_AddTransfer(CURL* easy, const ZRHttp_TransferEvents* events, void* owner, uint64_t* id) {
    return AddTransfer(easy, events, owner, nullptr, id);
}

int ZRHttp_AddBoundedTransfer(CURL* easy, const ZRHttp_TransferEvents* events, void* owner, const char* origin,
                              uint64_t* id) {
    if (origin == nullptr || *origin == '\0')
        return EINVAL;
    return AddTransfer(easy, events, owner, origin, id);
}

void ZRHttp_AbortTransfer(uint64_t id) {
    Engine* engine = Engine::Instance();
    if (engine == nullptr)
        return;
    try {
        engine->Abort(id);
    } catch (...) {
        // Out of memory: the transfer runs to its end instead.
    }
}

void ZRHttp_WakeEngine(void) {
    if (Engine* engine = Engine::Instance())
        engine->Wake();
}

} // extern "C"
