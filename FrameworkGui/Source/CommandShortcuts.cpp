#include <UI/CommandShortcuts.h>

#include <Outside/User/User.h>

#include <algorithm>

bool CommandShortcuts::Execute(int virtualKey) {
    auto found = m_shortcuts.find(virtualKey);
    if (found == m_shortcuts.end())
        return false;
    bool ran = false;
    // By index: an action may add shortcuts of the same key.
    for (std::size_t i = 0; i < found->second.size(); ++i) {
        const Shortcut shortcut = found->second[i];
        if (TryExecute(shortcut, virtualKey))
            ran = true;
        found = m_shortcuts.find(virtualKey);
    }
    return ran;
}

void CommandShortcuts::AddShortcut(int virtualKey, const std::vector<int>& modifiers, const std::string& label,
                                   const std::string& description, const std::function<void()>& action) {
    m_shortcuts[virtualKey].push_back({virtualKey, modifiers, label, description, action, true});
}

bool CommandShortcuts::TryExecute(const Shortcut& shortcut, int virtualKey) {
    if (shortcut.key != virtualKey || !shortcut.action || !shortcut.enabled)
        return false;
    const auto down = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
    const bool control = down(VK_CONTROL), shift = down(VK_SHIFT), alt = down(VK_MENU);
    for (int modifier : shortcut.modifiers) {
        const bool isDown = modifier == VK_CONTROL ? control
                            : modifier == VK_SHIFT ? shift
                                                   : modifier == VK_MENU && alt;
        if (!isDown)
            return false;
    }
    const auto listed = [&](int key) {
        return std::find(shortcut.modifiers.begin(), shortcut.modifiers.end(), key) != shortcut.modifiers.end();
    };
    if ((control && !listed(VK_CONTROL)) || (shift && !listed(VK_SHIFT)) || (alt && !listed(VK_MENU)))
        return false;
    shortcut.action();
    return true;
}
