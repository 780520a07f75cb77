/*
 * Builds the two status bars from a table of items and keeps a record of each item's state in
 * m_statusItems. Texts and visibility go through the two setters, which change the bar and the
 * record together; changing a bar directly would let them drift apart. The setters do not draw, so
 * callers call Render where the change must be seen at once. Reloading the local data shows its
 * progress item for as long as the load runs.
 */
#include <Arb/MainInstance.h>
#include <UI/Theme.h>

#include <utility>

namespace Arb {

std::string MainInstance::GetRoleName() const {
    // Without a user the role is passed on as -1. The call below names the namespace because this
    // method hides the free function of the same name.
    const Core::Ptr<Tarsel::IUser>& user = m_context.user.GetInterface();
    return Arb::GetRoleName(user ? static_cast<int>(user->GetRole()) : -1);
}

void MainInstance::AddStatusItem(bool taskBar, const StatusItemSpec& spec) {
    const bool dark = UI::IsDarkMode();
    StatusItem item;
    item.taskBar = taskBar;
    item.name = spec.name;
    item.text = spec.text;
    // The table's text for this item is replaced by one built from the user. Without a user the
    // name and provider are left empty, but the role name is still asked for.
    if (item.name == "user") {
        const Core::Ptr<Tarsel::IUser>& user = m_context.user.GetInterface();
        item.text = "👤 " + (user ? user->GetFullName() : std::string()) + "\n🔑 " + GetRoleName() + " - 📁 (" +
                    (user ? user->GetIdentityProviderName() : std::string()) + ")";
    }
    item.width = spec.width;
    item.textColor = ResolveStatusColor(spec.textColor, dark);
    item.background = ResolveStatusColor(spec.background, dark);
    // The bar reads the fields before the item is moved into the record; after the move their
    // values could not be relied on.
    BarOf(taskBar).AddItem(item.name, item.text, item.width, item.textColor, item.background);
    m_statusItems.Add(std::move(item));
}

void MainInstance::SetStatusText(bool taskBar, const std::string& name, const std::string& text) {
    BarOf(taskBar).SetItemText(name, text);
    m_statusItems.SetText(taskBar, name, text);
}

void MainInstance::SetStatusVisible(bool taskBar, const std::string& name, bool visible) {
    BarOf(taskBar).SetItemVisible(name, visible);
    m_statusItems.SetVisible(taskBar, name, visible);
}

void MainInstance::InitStatusBar() {
    for (const StatusItemSpec& spec : StatusItemTable())
        AddStatusItem(spec.taskBar, spec);
    // Hiding by name comes after the loop above because the items have to exist first.
    for (const char* name : {"height", "snapshot", "planning", "rasterMaps"})
        SetStatusVisible(false, name, false);
    SetStatusVisible(true, "remoteSnapshot", false);
    for (const char* name : {"refreshLocalData", "remoteTaskSymbol", "remoteTaskListProgress", "remoteTaskList",
                             "remoteTaskProgress", "remoteTaskProgressMessage"})
        SetStatusVisible(true, name, false);
    LoadPaneIcons();
}

void MainInstance::ReportProgress(const std::string& text) {
    if (launchInstance)
        launchInstance->SetProgressMessage(text);
    SetStatusText(true, "refreshLocalData", "⟳ " + text);
}

void MainInstance::RefreshLocalDataFromComponent() {
    SetStatusText(true, "refreshLocalData", "⟳");
    SetStatusVisible(true, "refreshLocalData", true);
    // The load below runs within this call, so the bar is drawn now to show the item before the
    // work begins.
    taskStatusBar.Render();
    shapeLayers.clear();
    try {
        LoadLayerData();
    } catch (...) {
        // The item is hidden on failure too, or it would go on showing a load that has ended. The
        // exception then goes on to the caller.
        SetStatusVisible(true, "refreshLocalData", false);
        taskStatusBar.Render();
        throw;
    }
    SetStatusVisible(true, "refreshLocalData", false);
    taskStatusBar.Render();
}

} // namespace Arb
