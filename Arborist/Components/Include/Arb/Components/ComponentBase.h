#pragma once

// The base of every work mode: its set-up and switching order, the objects every component
// needs, work on the user-interface thread or as a task, and the callbacks to the main window.

#include <Arb/Components/Interfaces/IUIComponent.h>
#include <Arb/Components/VegetationModuleInstance.h>
#include <Core/LogRecord.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Platform/Threading/Concurrency.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <Tarsel/Tasks.h>
#include <UI/CommandShortcuts.h>
#include <UI/DynamicLayout.h>
#include <UI/RibbonFramework.h>
#include <UI/TaskManager.h>
#include <UI/Window.h>
#include <ZR/UI/Components/StatusBarD2D.h>

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Arb::Components::impl {

// Calls the callback with the arguments; an empty one only writes the WARN line
// "Callback not set!". What the callback returns is discarded.
template <class Signature, class... Args>
void InvokeCallback(const std::function<Signature>& callback, Args&&... args) {
    if (!callback) {
        Platform::Logger::Log(Platform::Logger::LevelWarn, "Arb::Components::impl::InvokeCallback",
                              "Components/ComponentBase", __LINE__, "Callback not set!");
        return;
    }
    static_cast<void>(callback(std::forward<Args>(args)...));
}

class UIComponentBaseImpl : public Core::impl::ObjectImpl<Interfaces::IUIComponent> {
public:
    using LayoutUpdateCallback = std::function<void()>;
    using RemoteCommandCallback = std::function<std::string(const std::vector<Tarsel::CommandItem>&)>;
    using ProductYearCallback = std::function<void(int)>;
    using IdentifyAtPointCallback = std::function<void(Geometry::Point2<double>, bool)>;
    using OpenViewer3DAtPixelCallback = std::function<void(Geometry::Point2<int>)>;
    using OpenViewer3DForAreaCallback = std::function<void(Geometry::BoundingBox<Geometry::Point2<double>>)>;
    using TaskWork = std::function<void(Tasks::ContextExecution, Concurrency::cancellation_token)>;

    // IUIComponent
    void Activate() override;
    void Deactivate() override;
    UI::StackLayout GetWindow() override;

    virtual void SetRibbonExecuteEvents();
    virtual void SetRibbonUpdateEvents();
    virtual void SetEvents();
    virtual void InitializeShortcuts(CommandShortcuts* shortcuts);
    // Once, by the main window: controls, layout, shortcuts; the panel stays hidden.
    virtual void Initialize();

    virtual void OnSetRibbonExecuteEvents(UI::RibbonFramework ribbon) = 0;
    virtual void OnSetRibbonUpdateEvents(UI::RibbonFramework ribbon) = 0;
    virtual void OnInitializeShortcuts(CommandShortcuts* shortcuts) = 0;
    virtual void OnInitializeControls() = 0;
    virtual void OnInitializeLayout(UI::StackLayout layout) = 0;
    virtual void OnFirstTimeActivate() = 0;
    virtual void OnActivate() = 0;
    virtual void OnDeactivate() = 0;

    UI::Control GetParentControl() const { return m_parentControl; }
    UI::RibbonFramework GetRibbonFramework() const { return m_ribbon; }
    Tasks::TaskManager GetTaskManager() const { return m_taskManager; }
    ZR::UI::Components::StatusBarD2D GetStatusBar() const { return m_statusBar; }
    Core::Ptr<ICommandShortcuts> GetShortcuts() const { return m_shortcuts; }
    const VegetationModuleInstance& GetModuleInstance() const noexcept { return m_moduleInstance; }
    bool IsFirstActivationPending() const noexcept { return m_firstActivationPending; }

    void SetLayoutUpdateCallback(LayoutUpdateCallback callback) { m_layoutUpdate = std::move(callback); }
    void SetRemoteCommandCallback(RemoteCommandCallback callback) { m_remoteCommands = std::move(callback); }
    void SetProductYearCallback(ProductYearCallback callback) { m_productYear = std::move(callback); }
    void SetIdentifyAtPointCallback(IdentifyAtPointCallback callback) { m_identifyAtPoint = std::move(callback); }
    void SetOpenViewer3DAtPixelCallback(OpenViewer3DAtPixelCallback callback) {
        m_openViewer3DAtPixel = std::move(callback);
    }
    void SetOpenViewer3DForAreaCallback(OpenViewer3DForAreaCallback callback) {
        m_openViewer3DForArea = std::move(callback);
    }

    // The module instance's service address followed directly by the path.
    std::string GetServiceUrl(const std::string& relativePath) const;

protected:
    UIComponentBaseImpl(VegetationModuleInstance moduleInstance, UI::Control parentControl, UI::RibbonFramework ribbon,
                        Tasks::TaskManager taskManager, ZR::UI::Components::StatusBarD2D statusBar);
    ~UIComponentBaseImpl() override;

    void RequestLayoutUpdate();
    void RunRemoteCommands(const std::vector<Tarsel::CommandItem>& commands);
    void ApplyProductYear(int year);
    void IdentifyAtPoint(Geometry::Point2<double> point, bool growth);
    void OpenViewer3DAtPixel(Geometry::Point2<int> pixel);
    void OpenViewer3DForArea(Geometry::BoundingBox<Geometry::Point2<double>> area);

    // Runs the work later on the user-interface thread.
    void Dispatch(std::function<void()> work);
    // Runs the work as a task of the task manager with a progress bar of `steps` steps
    // (marquee for 1 or fewer).
    void Post(const std::string& name, int steps, TaskWork work);

    // Once per component: posts OnFirstTimeActivate to the user-interface thread.
    void FirstTimeActivate();

    // A binding of the component (ribbon action, shortcut, menu item, handler) that turns an
    // escaping exception into an ERROR line and the box "Napaka: <text>" over the parent
    // control, so that no exception leaves a window procedure.
    template <class F>
    auto Guard(F action) {
        return [this, action = std::move(action)](auto&&... args) {
            using Result = std::invoke_result_t<const F&, decltype(args)...>;
            try {
                return action(std::forward<decltype(args)>(args)...);
            } catch (const std::exception& error) {
                ShowError(error);
                if constexpr (!std::is_void_v<Result>)
                    return Result{};
            }
        };
    }
    void ShowError(const std::exception& error);

private:
    VegetationModuleInstance m_moduleInstance;
    // Placed by the main window's content layout only: a layout of the parent window of its own
    // would place the panel over the whole window at each of its size changes, and hiding it
    // would hide the window.
    UI::StackLayout m_panel;
    UI::Control m_parentControl;
    ZR::UI::Components::StatusBarD2D m_statusBar;
    UI::RibbonFramework m_ribbon;
    Tasks::TaskManager m_taskManager;
    Core::Ptr<ICommandShortcuts> m_shortcuts;
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> m_dispatcher;
    bool m_firstActivationPending = true;
    // Set while the first activation's call is queued, so that it is queued once.
    bool m_firstActivationPosted = false;
    LayoutUpdateCallback m_layoutUpdate;
    RemoteCommandCallback m_remoteCommands;
    ProductYearCallback m_productYear;
    IdentifyAtPointCallback m_identifyAtPoint;
    OpenViewer3DAtPixelCallback m_openViewer3DAtPixel;
    OpenViewer3DForAreaCallback m_openViewer3DForArea;
};

} // namespace Arb::Components::impl
