#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <UI/IControl.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace UI {
namespace impl {

// A pop-up menu whose items carry their actions. Command ids come from one counter of
// the process, so they are unique across menus.
class ContextMenuImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    struct Item {
        std::function<void()> Action;
        std::string Breadcrumb;
        std::string Text;
    };

    ContextMenuImpl();
    ~ContextMenuImpl() override;

    int AddItem(const std::string& text, const std::function<void()>& action);
    int AddDisabledItem(const std::string& text);
    void AddSeparator();
    void AddSubMenu(const std::string& text, const Core::Ptr<ContextMenuImpl>& submenu);
    void Show(IControl* owner, int x, int y);
    void InvokeCommand(int id);

    HMENU GetHandle() const { return m_menu; }
    const std::unordered_map<int, std::vector<Item>>& GetCommands() const { return m_commands; }

private:
    HMENU m_menu = nullptr;
    std::unordered_map<int, std::vector<Item>> m_commands;
    std::vector<Core::Ptr<ContextMenuImpl>> m_submenus;
    std::string m_breadcrumb;
};

// The next id of the process-wide counter (the first is 2).
int NextMenuCommandId();

} // namespace impl

class ContextMenu {
public:
    ContextMenu() : m_menu(Core::MakeObject<impl::ContextMenuImpl>()) {}
    explicit ContextMenu(const Core::Ptr<impl::ContextMenuImpl>& menu) : m_menu(menu) {}
    impl::ContextMenuImpl* operator->() const { return m_menu.operator->(); }
    const Core::Ptr<impl::ContextMenuImpl>& GetPtr() const { return m_menu; }

private:
    Core::Ptr<impl::ContextMenuImpl> m_menu;
};

} // namespace UI
