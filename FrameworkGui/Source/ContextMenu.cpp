#include <UI/ContextMenu.h>

#include <Core/StringFunctions.h>
#include <Outside/Gdi/Utf16.h>

#include <climits>
#include <stdexcept>

namespace UI::impl {

namespace {

int g_menuCommandId = 1;

void AppendString(HMENU menu, const std::string& text, UINT mask, UINT state, UINT id, HMENU submenu) {
    std::u16string wide = Outside::ToUtf16(text);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = mask;
    info.fState = state;
    info.wID = id;
    info.hSubMenu = submenu;
    info.dwTypeData = wide.data();
    info.cch = static_cast<UINT>(wide.size());
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &info);
}

} // namespace

int NextMenuCommandId() {
    g_menuCommandId = g_menuCommandId == INT_MAX ? 1 : g_menuCommandId + 1;
    return g_menuCommandId;
}

ContextMenuImpl::ContextMenuImpl() : m_menu(CreatePopupMenu()) {}

ContextMenuImpl::~ContextMenuImpl() {
    if (m_menu != nullptr)
        DestroyMenu(m_menu);
    m_submenus.clear();
    m_commands.clear();
}

int ContextMenuImpl::AddItem(const std::string& text, const std::function<void()>& action) {
    const int id = NextMenuCommandId();
    m_commands[id].push_back(Item{action, m_breadcrumb, text});
    AppendString(m_menu, text, MIIM_STATE | MIIM_ID | MIIM_STRING, MFS_ENABLED, static_cast<UINT>(id), nullptr);
    return id;
}

int ContextMenuImpl::AddDisabledItem(const std::string& text) {
    const int id = NextMenuCommandId();
    AppendString(m_menu, text, MIIM_STATE | MIIM_ID | MIIM_STRING, MFS_DISABLED, static_cast<UINT>(id), nullptr);
    return id;
}

void ContextMenuImpl::AddSeparator() {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    info.fType = MFT_SEPARATOR;
    InsertMenuItemW(m_menu, static_cast<UINT>(-1), TRUE, &info);
}

void ContextMenuImpl::AddSubMenu(const std::string& text, const Core::Ptr<ContextMenuImpl>& submenu) {
    AppendString(m_menu, text, MIIM_SUBMENU | MIIM_STRING, 0, 0, submenu->m_menu);
    const std::string crumb = " \u2B9C " + Core::Trim(text, ",.-<>\t ");
    for (auto& [id, items] : submenu->m_commands)
        for (Item& item : items)
            item.Breadcrumb += crumb;
    for (const auto& [id, items] : submenu->m_commands)
        m_commands[id] = items;
    m_submenus.push_back(submenu);
}

void ContextMenuImpl::Show(IControl* owner, int x, int y) {
    if (owner == nullptr)
        return;
    HWND window = owner->GetHandle();
    SetForegroundWindow(window);
    const int chosen = static_cast<int>(TrackPopupMenuEx(m_menu, TPM_RETURNCMD, x, y, window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
    if (chosen > 0)
        InvokeCommand(chosen);
}

void ContextMenuImpl::InvokeCommand(int id) {
    auto found = m_commands.find(id);
    if (found == m_commands.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    // A copy: an action may change the menu.
    const std::vector<Item> items = found->second;
    for (const Item& item : items)
        if (item.Action)
            item.Action();
}

} // namespace UI::impl
