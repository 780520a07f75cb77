#pragma once

// On or off per key, as the main window keeps its product toggles: the visibility of each raster
// product and vector layer group, and the products the user switched on himself. A key never
// set counts as off.

#include <unordered_map>
#include <utility>

namespace Arb {

template <class Key>
class Toggles {
public:
    using States = std::unordered_map<Key, bool>;

    bool IsOn(const Key& key) const {
        const auto found = m_states.find(key);
        return found != m_states.end() && found->second;
    }
    void Set(const Key& key, bool on) { m_states[key] = on; }
    // The key is known: off, unless it was set before.
    void Add(const Key& key) { m_states.try_emplace(key, false); }
    // Every known key off.
    void SetAllOff() {
        for (auto& entry : m_states)
            entry.second = false;
    }
    // Every known key that `match` takes, on.
    template <class Match>
    void SetOnWhere(Match match) {
        for (auto& entry : m_states)
            if (match(entry.first))
                entry.second = true;
    }

    const States& GetStates() const noexcept { return m_states; }
    void Replace(States states) { m_states = std::move(states); }
    void Clear() noexcept { m_states.clear(); }

private:
    States m_states;
};

} // namespace Arb
