#include <Outside/Http/HttpEngine.h>

#include <pthread.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

class Engine {
public:
    // Null when libcurl cannot be started.
    static Engine* Instance() noexcept {
        // Never destroyed: transfers may still end while the process shuts down.
        static Engine* engine = Create();
        return engine;
    }

    std::uint64_t Add(CURL* easy, const ZRHttp_TransferEvents* events, void* owner) {
        std::uint64_t id = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            id = m_nextId++;
            m_commands.push_back({id, easy, events, owner});
        }
        curl_multi_wakeup(m_multi);
        return id;
    }

    void Abort(std::uint64_t id) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_commands.push_back({id, nullptr, nullptr, nullptr});
        }
        curl_multi_wakeup(m_multi);
    }

    void Wake() noexcept { curl_multi_wakeup(m_multi); }

private:
    struct Command {
        std::uint64_t Id;
        CURL* Easy; // null: abort
        const ZRHttp_TransferEvents* Events;
        void* Owner;
    };
    struct Active {
        CURL* Easy;
        const ZRHttp_TransferEvents* Events;
        void* Owner;
    };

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

    void Run() {
        std::vector<Command> commands;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                std::swap(commands, m_commands);
            }
            for (const Command& command : commands) {
                if (command.Easy != nullptr) {
                    curl_easy_setopt(command.Easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(command.Id));
                    if (curl_multi_add_handle(m_multi, command.Easy) == CURLM_OK)
                        m_active.emplace(command.Id, Active{command.Easy, command.Events, command.Owner});
                    else if (command.Events->Done(command.Owner, CURLE_FAILED_INIT) == 0)
                        command.Events->Closed(command.Owner, 0);
                    continue;
                }
                const auto found = m_active.find(command.Id);
                if (found == m_active.end())
                    continue;
                const Active active = found->second;
                m_active.erase(found);
                curl_multi_remove_handle(m_multi, active.Easy);
                active.Events->Closed(active.Owner, 1);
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
                const Active active = found->second;
                if (active.Events->Done(active.Owner, result) != 0 && curl_multi_add_handle(m_multi, easy) == CURLM_OK)
                    continue;
                m_active.erase(id);
                active.Events->Closed(active.Owner, 0);
            }
            for (const auto& entry : m_active)
                if (entry.second.Events->PassDone != nullptr)
                    entry.second.Events->PassDone(entry.second.Owner);
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
    }

    CURLM* m_multi;
    std::mutex m_mutex;
    std::vector<Command> m_commands;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, Active> m_active; // engine thread only
};

} // namespace

extern "C" {

int ZRHttp_AddTransfer(CURL* easy, const ZRHttp_TransferEvents* events, void* owner, uint64_t* id) {
    if (easy == nullptr || events == nullptr || events->Done == nullptr || events->Closed == nullptr || id == nullptr)
        return EINVAL;
    Engine* engine = Engine::Instance();
    if (engine == nullptr)
        return EIO;
    try {
        *id = engine->Add(easy, events, owner);
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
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
