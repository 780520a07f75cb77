#include <HttpClient/CurlEngine.h>

#include <pthread.h>
#include <stdexcept>

namespace Platform::Windows::Network::Http {

CurlEngine& CurlEngine::Instance() {
    // Never destroyed: transfers may still end while the process shuts down.
    static CurlEngine* engine = new CurlEngine();
    return *engine;
}

CurlEngine::CurlEngine() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw std::runtime_error("libcurl initialisation failed");
    m_multi = curl_multi_init();
    if (m_multi == nullptr)
        throw std::runtime_error("libcurl initialisation failed");
    m_thread = std::thread([this] { Run(); });
    pthread_setname_np(m_thread.native_handle(), "HttpClient I/O");
    m_thread.detach();
}

std::uint64_t CurlEngine::Add(CURL* easy, CurlTransfer* transfer) {
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_nextId++;
        m_commands.push_back({id, easy, transfer});
    }
    curl_multi_wakeup(m_multi);
    return id;
}

void CurlEngine::Abort(std::uint64_t id) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.push_back({id, nullptr, nullptr});
    }
    curl_multi_wakeup(m_multi);
}

void CurlEngine::Wake() { curl_multi_wakeup(m_multi); }

void CurlEngine::Run() {
    std::vector<Command> commands;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::swap(commands, m_commands);
        }
        for (const Command& command : commands) {
            if (command.Easy != nullptr) {
                curl_easy_setopt(command.Easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(command.Id));
                if (curl_multi_add_handle(m_multi, command.Easy) == CURLM_OK) {
                    m_active.emplace(command.Id, Active{command.Easy, command.Transfer});
                } else if (!command.Transfer->OnTransferDone(CURLE_FAILED_INIT)) {
                    command.Transfer->OnTransferClosed(false);
                }
                continue;
            }
            const auto found = m_active.find(command.Id);
            if (found == m_active.end())
                continue;
            const Active active = found->second;
            m_active.erase(found);
            curl_multi_remove_handle(m_multi, active.Easy);
            active.Transfer->OnTransferClosed(true);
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
            CurlTransfer* transfer = found->second.Transfer;
            if (transfer->OnTransferDone(result) && curl_multi_add_handle(m_multi, easy) == CURLM_OK)
                continue;
            m_active.erase(id);
            transfer->OnTransferClosed(false);
        }
        for (const auto& entry : m_active)
            entry.second.Transfer->OnPassDone();
        curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
    }
}

} // namespace Platform::Windows::Network::Http
