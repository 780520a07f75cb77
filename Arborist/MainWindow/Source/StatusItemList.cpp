/*
 * Finds status items by name and changes their text or visibility in place; the setters also match
 * the taskBar flag.
 */
#include <Arb/MainWindow/StatusItemList.h>

#include <algorithm>

namespace Arb {

// The first item of that name, whatever its taskBar flag, or null. The pointer leads into the list
// itself.
const StatusItem* StatusItemList::Find(const std::string& name) const {
    const auto found =
        std::find_if(m_items.begin(), m_items.end(), [&](const StatusItem& item) { return item.name == name; });
    return found == m_items.end() ? nullptr : &*found;
}

// An unknown name changes nothing.
void StatusItemList::SetText(bool taskBar, const std::string& name, const std::string& text) {
    for (StatusItem& item : m_items)
        if (item.name == name && item.taskBar == taskBar)
            item.text = text;
}

void StatusItemList::SetVisible(bool taskBar, const std::string& name, bool visible) {
    for (StatusItem& item : m_items)
        if (item.name == name && item.taskBar == taskBar)
            item.visible = visible;
}

} // namespace Arb
