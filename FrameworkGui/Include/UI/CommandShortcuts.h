/*
 * Declares a table of keyboard commands: AddShortcut takes the entries and Execute is asked with a
 * virtual key. A caller that only passes on keys needs no more than the ICommandShortcuts
 * interface.
 */
#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/ObjectImpl.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

struct ZR_INTERFACE ICommandShortcuts : Core::IObject {
    virtual bool Execute(int virtualKey) = 0;
};

// A table of keyboard commands: a key and the exact modifiers that must be held.
class CommandShortcuts final : public Core::impl::ObjectImpl<ICommandShortcuts> {
public:
    struct Shortcut {
        int key = 0;
        std::vector<int> modifiers;
        std::string label;
        std::string description;
        std::function<void()> action;
        bool enabled = true;
    };

    CommandShortcuts() = default;

    bool Execute(int virtualKey) override;
    void AddShortcut(int virtualKey, const std::vector<int>& modifiers, const std::string& label,
                     const std::string& description, const std::function<void()>& action);

private:
    // Static, so it depends on the entry it is given and not on the table.
    static bool TryExecute(const Shortcut& shortcut, int virtualKey);

    // Keyed by virtual key; the list lets one key have several entries with different modifiers.
    std::unordered_map<int, std::vector<Shortcut>> m_shortcuts;
};
