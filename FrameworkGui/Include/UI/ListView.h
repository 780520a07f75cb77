#pragma once

#include <UI/ContextMenu.h>
#include <UI/HeaderControl.h>
#include <UI/HwndControl.h>

#include <Geometry/Color4.h>
#include <UI/IFont.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace UI {

enum ItemSelectionState : int {
    Selected = 1,
    Deselected = 2,
};

// A colour whose alpha is not above 0 is not set.
struct ListViewItemStyle {
    Geometry::Color4<float> textColor{0, 0, 0, 0};
    Geometry::Color4<float> backgroundColor{0, 0, 0, 0};
    Core::Ptr<IFont> font;
};

namespace impl {

// A report list over "SysListView32" that stores no rows: texts, colours, fonts,
// groups and images come from the owner's callbacks.
class ListViewImpl : public HwndControlImpl {
public:
    using CellHandler = std::function<void(int column, const std::string& columnName, int row)>;
    using MenuHandler = std::function<void(ContextMenu menu, int column, const std::string& columnName, int row)>;
    using ChangedHandler =
        std::function<void(int column, const std::string& columnName, int row, ItemSelectionState state)>;
    using TextProvider = std::function<std::optional<std::string>(int column, const std::string& columnName, int row)>;
    using CheckHandler = std::function<bool(int row, bool checked)>;
    using GroupProvider = std::function<int(int row)>;
    using StyleProvider =
        std::function<std::optional<ListViewItemStyle>(int column, const std::string& columnName, int row)>;
    using ImageProvider = std::function<int(int row)>;

    ListViewImpl();
    ~ListViewImpl() override;

    virtual void ClearColumns();
    virtual void ClearEvents();

    void Create(int id, ControlBaseImpl* parent, DWORD style, int x, int y, int width, int height);
    void SetEvents(ControlBaseImpl* parent);
    int AddColumn(const std::string& name, int width);
    void AddGroup(const std::string& header, int id);
    void AddGroupEx(const std::string& header, int id, bool collapsible);
    void SetItemCount(int count);
    void SetExtendedStyle(DWORD style);
    void SelectItem(int row, bool keepOthers);
    void ClearSelection();
    std::vector<int> GetSelectedItems();
    int GetSelectedCount();
    void RedrawItems(int first, int last);
    void RedrawAllItems();
    bool GetItemChecked(int row);
    void SetItemChecked(int row, bool checked);
    Core::Ptr<HeaderControlImpl> GetHeader();
    const std::string& GetColumnName(int column, bool throwIfMissing);

    void AddItemClickedEvent(const CellHandler& handler) { m_clickHandlers.push_back(handler); }
    void AddItemRightClickedEvent(const CellHandler& handler) { m_rightClickHandlers.push_back(handler); }
    void AddItemDoubleClickedEvent(const CellHandler& handler) { m_doubleClickHandlers.push_back(handler); }
    void AddContextMenuEvent(const MenuHandler& handler) { m_contextMenuHandlers.push_back(handler); }
    void AddItemSelectionEvent(const ChangedHandler& handler) { m_changedHandlers.push_back(handler); }
    void AddItemChangedEvent(const std::function<void(int, const std::string&, int)>& handler);
    void SetItemTextProvider(const TextProvider& provider) { m_textProviders.push_back(provider); }
    void SetItemCheckedHandler(const CheckHandler& handler) { m_checkHandlers.push_back(handler); }
    void SetItemGroupProvider(const GroupProvider& provider) { m_groupProviders.push_back(provider); }
    void SetItemStyleProvider(const StyleProvider& provider) { m_styleProviders.push_back(provider); }

    // The selected rows with every recorded column onto the clipboard, as tab-separated text.
    void CopyToClipboard(const std::vector<int>& rows);

private:
    void ApplyTheme();
    int ItemCount();
    bool OnCustomDraw(NMHDR* header, LRESULT& result);
    bool OnClick(const std::vector<CellHandler>& handlers, NMHDR* header);
    bool OnRightClick(NMHDR* header);
    void FindCell(NMHDR* header, int& row, int& column, POINT& point);
    const std::string& NameOrEmpty(int column);
    std::string CellText(int column, int row);

    std::unordered_map<int, std::string> m_columnNames;
    int m_nextColumn = 0;
    std::vector<CellHandler> m_clickHandlers;
    std::vector<CellHandler> m_rightClickHandlers;
    std::vector<CellHandler> m_doubleClickHandlers;
    std::vector<MenuHandler> m_contextMenuHandlers;
    std::vector<ChangedHandler> m_changedHandlers;
    std::vector<TextProvider> m_textProviders;
    std::vector<CheckHandler> m_checkHandlers;
    std::vector<GroupProvider> m_groupProviders;
    std::vector<StyleProvider> m_styleProviders;
    std::vector<ImageProvider> m_imageProviders;
    Core::Ptr<HeaderControlImpl> m_header;
    bool m_redrawSuspended = false;
};

} // namespace impl

class ListView {
public:
    ListView(int id, impl::ControlBaseImpl* parent, int x, int y, int width, int height, DWORD style)
        : m_list(Core::MakeObject<impl::ListViewImpl>()) {
        m_list->Create(id, parent, style, x, y, width, height);
    }
    impl::ListViewImpl* operator->() const { return m_list.operator->(); }
    const Core::Ptr<impl::ListViewImpl>& GetPtr() const { return m_list; }
    HWND GetHandle() const { return m_list->GetHandle(); }
    operator Control() const { return Control(m_list); }

private:
    Core::Ptr<impl::ListViewImpl> m_list;
};

} // namespace UI
