/*
 * Drives a UI component through fixed public steps that leave the details to On... hooks.
 * Initialize builds controls, layout and shortcuts and leaves the panel hidden, Activate queues
 * the one-time loading and shows the panel, and Deactivate hides it again. Requests to the host go
 * out through stored callbacks, and longer work goes to the task manager or the dispatcher.
 */
#include <Arb/Components/ComponentBase.h>
#include <Arb/FailureText.h>

#include <Core/Utf.h>
#include <Outside/User/User.h>
#include <Platform/Threading/Threading.h>

namespace Arb::Components::impl {

UIComponentBaseImpl::UIComponentBaseImpl(VegetationModuleInstance moduleInstance, UI::Control parentControl,
                                         UI::RibbonFramework ribbon, Tasks::TaskManager taskManager,
                                         ZR::UI::Components::StatusBarD2D statusBar)
    : m_moduleInstance(std::move(moduleInstance)), m_panel(UI::Horizontal), m_parentControl(std::move(parentControl)),
      m_statusBar(std::move(statusBar)), m_ribbon(std::move(ribbon)), m_taskManager(std::move(taskManager)),
      m_dispatcher(Platform::Threading::CreateThreadDispatcher()) {}

UIComponentBaseImpl::~UIComponentBaseImpl() = default;

// The first-time loading is merely posted here, so OnActivate can run before OnFirstTimeActivate
// has finished and must not count on loaded data.
void UIComponentBaseImpl::Activate() {
    FirstTimeActivate();
    OnActivate();
    m_panel->SetVisible(true);
}

void UIComponentBaseImpl::Deactivate() {
    m_panel->SetVisible(false);
    OnDeactivate();
}

UI::StackLayout UIComponentBaseImpl::GetWindow() { return m_panel; }

void UIComponentBaseImpl::SetRibbonExecuteEvents() { OnSetRibbonExecuteEvents(m_ribbon); }

void UIComponentBaseImpl::SetRibbonUpdateEvents() { OnSetRibbonUpdateEvents(m_ribbon); }

void UIComponentBaseImpl::SetEvents() { OnInitializeControls(); }

void UIComponentBaseImpl::InitializeShortcuts(CommandShortcuts* shortcuts) { OnInitializeShortcuts(shortcuts); }

// m_shortcuts is set after the shortcut hook returns, so the hook has to fill the object it is
// given and not read the member.
void UIComponentBaseImpl::Initialize() {
    SetEvents();
    OnInitializeLayout(m_panel);
    auto shortcuts = Core::MakeObject<CommandShortcuts>();
    InitializeShortcuts(shortcuts.GetRaw());
    m_shortcuts = shortcuts;
    m_panel->SetVisible(false);
}

// The two parts are joined as they are, so a separating slash has to be in one of them.
std::string UIComponentBaseImpl::GetServiceUrl(const std::string& relativePath) const {
    return m_moduleInstance.GetServiceUrl().url + relativePath;
}

void UIComponentBaseImpl::RequestLayoutUpdate() {
    // Copied first: a handler that replaces the member while it runs would otherwise destroy the
    // function being executed. The requests below do the same.
    const LayoutUpdateCallback callback = m_layoutUpdate;
    InvokeCallback(callback);
}

void UIComponentBaseImpl::RunRemoteCommands(const std::vector<Tarsel::CommandItem>& commands) {
    const std::vector<Tarsel::CommandItem> copy = commands;
    const RemoteCommandCallback callback = m_remoteCommands;
    InvokeCallback(callback, copy);
}

void UIComponentBaseImpl::ApplyProductYear(int year) {
    const ProductYearCallback callback = m_productYear;
    InvokeCallback(callback, year);
}

void UIComponentBaseImpl::IdentifyAtPoint(Geometry::Point2<double> point, bool growth) {
    const IdentifyAtPointCallback callback = m_identifyAtPoint;
    InvokeCallback(callback, point, growth);
}

void UIComponentBaseImpl::OpenViewer3DAtPixel(Geometry::Point2<int> pixel) {
    const OpenViewer3DAtPixelCallback callback = m_openViewer3DAtPixel;
    InvokeCallback(callback, pixel);
}

void UIComponentBaseImpl::OpenViewer3DForArea(Geometry::BoundingBox<Geometry::Point2<double>> area) {
    const OpenViewer3DForAreaCallback callback = m_openViewer3DForArea;
    InvokeCallback(callback, area);
}

void UIComponentBaseImpl::Dispatch(std::function<void()> work) {
    static_cast<void>(m_dispatcher->PostVoid(std::move(work)));
}

void UIComponentBaseImpl::Post(const std::string& name, int steps, TaskWork work) {
    auto body = [steps, work = std::move(work)](Tasks::ContextExecution context,
                                                Concurrency::cancellation_token token) {
        context.SetProgressRange(0, steps);
        // With 0 or 1 steps there is no progress to measure, so the bar runs as a marquee; with 5
        // it counts from 0 to 5.
        context.SetMarquee(steps <= 1);
        work(context, token);
    };
    m_taskManager->AddTask(name, "", true, std::move(body), [](bool) {});
}

void UIComponentBaseImpl::FirstTimeActivate() {
    // One queued call: a second activation before it ran would load everything twice.
    if (!m_firstActivationPending || m_firstActivationPosted)
        return;
    // Set before posting, so the reset inside the queued body cannot be overwritten.
    m_firstActivationPosted = true;
    auto dispatcher = Platform::Threading::CreateThreadDispatcher();
    // Holds a reference until the queued call has run, so the component outlives the wait.
    Core::Ptr<UIComponentBaseImpl> self(this);
    static_cast<void>(dispatcher->PostVoid([self] {
        try {
            self->OnFirstTimeActivate();
        } catch (const std::exception& error) {
            // The pending flag stays set after a failure, so the next Activate tries the loading
            // again.
            self->m_firstActivationPosted = false;
            self->ShowError(error);
            return;
        }
        self->m_firstActivationPending = false;
        self->m_firstActivationPosted = false;
    }));
}

void UIComponentBaseImpl::ShowError(const std::exception& error) {
    Platform::Logger::Log(Platform::Logger::LevelError, "Arb::Components::impl::UIComponentBaseImpl::ShowError",
                          "Components/ComponentBase", __LINE__, (std::string("Napaka: ") + error.what()).c_str());
    // The log gets the raw error text, the user the wording from FailureForUser.
    const std::string text = "Napaka: " + Arb::FailureForUser(error.what());
    MessageBoxW(m_parentControl.GetHandle(), Core::Utf::ToUtf16(text).c_str(), u"Napaka", MB_OK | MB_ICONERROR);
}

} // namespace Arb::Components::impl
