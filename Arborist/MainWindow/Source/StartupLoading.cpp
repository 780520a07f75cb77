#include <Arb/MainWindow/StartupLoading.h>

#include <system_error>
#include <utility>

namespace Arb {

StartupLoads& StartupLoading::Loads() {
    if (!m_loads)
        m_loads = std::make_shared<StartupLoads>();
    return *m_loads;
}

void StartupLoading::PostWhenLoaded(const std::function<void(std::function<void()>)>& post,
                                    std::function<void()> apply) {
    try {
        m_loadWaiter = std::jthread([wait = Loads().Waiter(), post, apply]() mutable {
            wait();
            post(std::move(apply));
        });
    } catch (const std::system_error&) {
        // No thread to wait on: the UI thread waits for the loads itself.
        post(std::move(apply));
    }
}

void StartupLoading::Stop() {
    if (m_loadWaiter.joinable())
        m_loadWaiter.join();
    m_loads.reset();
}

bool StartupLoading::HoldLink(const std::string& link) {
    if (!m_linksWhileLoading)
        return false;
    m_linksWhileLoading->push_back(link);
    return true;
}

std::vector<std::string> StartupLoading::ReleaseLinks() {
    if (!m_linksWhileLoading)
        return {};
    std::vector<std::string> links = std::move(*m_linksWhileLoading);
    m_linksWhileLoading.reset();
    return links;
}

void StartupLoading::FollowStatusmap(Platform::Threading::AsyncTask task,
                                     std::function<void(Platform::Threading::AsyncTask)> completed) {
    m_statusmapTask = std::move(task);
    if (!m_statusmapTask)
        return;
    if (!m_statusmapCallback) {
        m_statusmapCallback = Core::MakeObject<Platform::Threading::impl::AsyncTaskStatusCallbackImpl>();
        m_statusmapCallback->m_completed = [completed = std::move(completed)](Platform::Threading::AsyncTask ended,
                                                                              Data::Variant) {
            completed(std::move(ended));
        };
    }
    m_statusmapTask->SetStatusCallback(m_statusmapCallback.GetRaw());
}

} // namespace Arb
