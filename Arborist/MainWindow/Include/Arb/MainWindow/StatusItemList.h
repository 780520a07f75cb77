#pragma once

// The items of the main window's two status bars as it made them and what it wrote into them
// since, for the window's readers (the bars themselves only draw).

#include <Arb/MainWindow/StatusItems.h>

#include <string>
#include <utility>
#include <vector>

namespace Arb {

class StatusItemList {
public:
    // In the order of their making.
    const std::vector<StatusItem>& Items() const noexcept { return m_items; }
    void Add(StatusItem item) { m_items.push_back(std::move(item)); }
    // The first item of the name, on either bar; null when there is none.
    const StatusItem* Find(const std::string& name) const;
    // What was written into the items of the name on the task bar or the main bar.
    void SetText(bool taskBar, const std::string& name, const std::string& text);
    void SetVisible(bool taskBar, const std::string& name, bool visible);

private:
    std::vector<StatusItem> m_items;
};

} // namespace Arb
