#pragma once

// What the main window keeps of its data loading: the loads of the start that run on workers,
// the thread that waits for them when they are applied once the window is up, the links that
// came meanwhile, the land-cadastre step still to run, and the status map's download, which
// ends after its step.

#include <Arb/MainWindow/Loading.h>
#include <Platform/Threading/Threading.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Arb {

class StartupLoading {
public:
    StartupLoading() = default;
    StartupLoading(const StartupLoading&) = delete;
    StartupLoading& operator=(const StartupLoading&) = delete;

    // The loads, made empty on first use, to start more of them.
    StartupLoads& Loads();
    // The loads started and not dropped, or null: a step takes its result from them.
    StartupLoads* Started() const noexcept { return m_loads.get(); }
    // The result of the started load, or `otherwise` run here when none was started (`TakeLoad`).
    template <class T, class Otherwise>
    T Take(std::shared_future<T> StartupLoads::*load, Otherwise&& otherwise) {
        return TakeLoad(m_loads ? &(m_loads.get()->*load) : nullptr, std::forward<Otherwise>(otherwise));
    }

    // Runs the step that applies the started loads; the loads a failed step left untaken end
    // here, and none is applied later.
    template <class Step>
    void Apply(Step&& step) {
        try {
            step();
        } catch (...) {
            m_loads.reset();
            throw;
        }
    }

    // Once every load started so far has ended, hands `apply` to `post` (on a thread of its
    // own; without one, at once).
    void PostWhenLoaded(const std::function<void(std::function<void()>)>& post, std::function<void()> apply);
    // Waits for the loads still running and drops their results.
    void Stop();

    // From now on links are held, in their order, until `ReleaseLinks`.
    void HoldLinks() { m_linksWhileLoading.emplace(); }
    // The link is held (true) while links are held.
    bool HoldLink(const std::string& link);
    // The links held, and links are no longer held.
    std::vector<std::string> ReleaseLinks();

    // The start's land-cadastre step has not run yet (`MainInstance::AddSourcesAfterStart`).
    void SetCadastrePending(bool pending) noexcept { m_cadastrePending = pending; }
    bool IsCadastrePending() const noexcept { return m_cadastrePending; }

    // Follows the status map's download, which replaces the one followed before: `completed`
    // runs with the task when it has ended. An empty task is followed by nothing.
    void FollowStatusmap(Platform::Threading::AsyncTask task,
                         std::function<void(Platform::Threading::AsyncTask)> completed);

private:
    bool m_cadastrePending = false;
    std::shared_ptr<StartupLoads> m_loads;
    // Waits for the loads and then posts their applying (`MainInstance::LoadDataAfterShow`).
    std::jthread m_loadWaiter;
    // The links that came while the loads were waited for (UI thread).
    std::optional<std::vector<std::string>> m_linksWhileLoading;
    Core::Ptr<Platform::Threading::impl::AsyncTaskStatusCallbackImpl> m_statusmapCallback;
    Platform::Threading::AsyncTask m_statusmapTask;
};

} // namespace Arb
