#pragma once

// The shape view window: a tree of layers, shapes, parts and points above a property grid.
// Children of the tree are made when their parent expands; layers list their shapes in
// batches of 501 with a "Load More" item.

#include "ShapeViewHandler.h"
#include "TextCatalog.h"

#include "ButtonProperty.h"
#include "TextEditorWindow.h"
#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>

#include <Core/Ptr.h>
#include <Outside/Mfc/AfxCmn.h>
#include <Outside/Mfc/AfxPropertyGridCtrl.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <UI/IFont.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class CMirelShapeView : public CWnd {
    DECLARE_DYNAMIC(CMirelShapeView)
public:
    using Layer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
    using Shape = ZR::Spatial::Shape::impl::ShapeObjectImpl;
    using Zoom = ZR::UI::Components::SelectionZoomType;

    static constexpr UINT kTreeId = 2036;
    static constexpr UINT kGridId = 2037;
    // Shapes one fill lists before its "Load More" item.
    static constexpr std::int32_t kBatch = 501;

    explicit CMirelShapeView(const std::string& language);
    ~CMirelShapeView() override;

    // Window, tree, grid, layout and colours, once; throws.
    void CreateView();

    void ShowLayers(const std::vector<Layer*>& layers);
    void AddLayer(Layer* layer, bool expand);
    void RemoveLayerItems(Layer* layer);
    void Clear();
    void AddShapes(const std::vector<Shape*>& shapes, bool expand);
    void AddShape(Shape* shape);
    void RemoveShape(Shape* shape);
    void UpdateShapeItem(Shape* shape);
    bool ContainsShape(const Shape* shape) const;

    // Builds the grid page of an item and tells the handler (notifyHandler) what was chosen.
    void RefreshSelectedShape(HTREEITEM item, bool notifyHandler, Zoom zoom, bool exclusive, bool changeSelection);
    void StoreExpandMap();
    void LoadExpandMap();

    // The text editor as a pop-up at the pointer, kept on the screen; nothing when cancelled.
    std::optional<std::string> EditTextInPopup(const Core::Ptr<ZR::UI::Components::impl::TextEditorWindowImpl>& editor,
                                               const std::string& text);

    void FillLayerShapes(Layer* layer, HTREEITEM parent, std::int32_t first);
    void DeleteChildItems(HTREEITEM item);
    void RebuildLayerItems(bool expand);

    // The label of a shape item; the type name (when the shape has no label) through the
    // catalogue when translate is set.
    std::u16string ShapeItemText(Shape* shape, std::int64_t position) const;
    // The shape's geometry type name with its dimension suffix ("PointZ").
    static std::string GeometryTypeNameOf(const Shape& shape);

    // Members the control and the later pages use.
    void SetHandler(IShapeViewHandler* handler) { m_handler = handler; }
    IShapeViewHandler* GetHandler() const { return m_handler; }
    void SetDarkMode(bool dark) { m_darkMode = dark; }
    bool IsDarkColours() const { return m_darkColoursApplied; }
    void SetAllowEditing(bool allow) { m_allowEditing = allow; }
    bool GetAllowEditing() const { return m_allowEditing; }
    void SetNotifyWhenEmptied(bool notify) { m_notifyWhenEmptied = notify; }
    CTreeCtrl& GetTree() { return m_tree; }
    CMFCPropertyGridCtrl& GetGrid() { return m_grid; }
    const TextCatalog& GetTexts() const { return m_texts; }
    const Core::Ptr<::UI::impl::HwndControlImpl>& GetWindowControl() const { return m_windowControl; }
    const Core::Ptr<::UI::impl::HwndControlImpl>& GetTreeControl() const { return m_treeControl; }
    const Core::Ptr<::UI::impl::HwndControlImpl>& GetGridControl() const { return m_gridControl; }
    const Core::Ptr<::UI::impl::HwndControlImpl>& GetGridScrollBar() const { return m_gridScrollBar; }
    const Core::Ptr<::UI::impl::StackLayoutImpl>& GetLayout() const { return m_layout; }
    const std::vector<Core::Ptr<Shape>>& GetLoadedShapes() const { return m_loadedShapes; }
    std::size_t CountLoadMoreItems() const { return m_loadMoreItems.size(); }
    std::size_t CountShapeItems() const { return m_shapeItems.size(); }
    const std::u16string& GetTextLoadedShapes() const { return m_textLoadedShapes; }
    const std::unordered_map<std::string, bool>& GetExpandMap() const { return m_expandMap; }

    // Message handlers.
    void OnTreeItemExpanded(NMHDR* header, LRESULT* result);
    void OnTreeSelectionChanged(NMHDR* header, LRESULT* result);
    void OnTreeCustomDraw(NMHDR* header, LRESULT* result);
    void OnTreeDeleteItem(NMHDR* header, LRESULT* result);
    void OnTreeAccept(NMHDR* header, LRESULT* result);
    LRESULT OnPropertyChanged(WPARAM wParam, LPARAM lParam);
    void OnSize(UINT type, int cx, int cy);

    // Layer and shape pages, their edits and the JSON rows and editor.
    static constexpr std::size_t kJsonRowDepth = 512;
    struct Entry {
        ZR::Spatial::Shape::impl::AttributeHeader* Header;
        Data::Variant Value;
    };
    void BuildLayerPage(HTREEITEM item, Layer* layer, bool notifyHandler, Zoom zoom, bool exclusive,
                        bool changeSelection);
    // False for an item whose parent has no layer: the refresh ends there.
    bool BuildShapePage(HTREEITEM item, bool notifyHandler, Zoom zoom, bool exclusive, bool changeSelection);
    // The values of the layer's selected shapes, "(Multiple values)" where they differ.
    std::vector<Entry> CommonValues(Layer& layer) const;
    // The rows of a JSON text under the parent: groups for objects and arrays, without recursion.
    void AddJsonValueRows(const std::string& name, std::string_view text, CMFCPropertyGridProperty& parent) const;
    // True for JSON; else the box "Json is not valid" and false.
    bool ValidateJsonText(const std::string& text) const;
    void EditJsonDocument(HTREEITEM item, const Core::Ptr<Data::Interfaces::IJsonDocument>& document);
    static std::u16string AttributeHeaderTitle(std::int32_t position,
                                               const ZR::Spatial::Shape::impl::AttributeHeader& header);
    // Work for the user-interface thread after the current handler; dropped when the view or
    // the item is gone by then.
    void PostToView(HTREEITEM item, std::function<void(CMirelShapeView&)> work);
    bool ItemExists(HTREEITEM item) const;
    std::size_t CountOptionValues() const { return m_optionValues.size(); }
    std::size_t GetValueItemCount() const { return m_valueItems.size(); }
    // The editor while its modal loop runs, else null; refreshes of pages so far.
    ZR::UI::Components::impl::TextEditorWindowImpl* GetOpenEditor() const { return m_openEditor; }
    std::uint64_t CountRefreshes() const { return m_refreshes; }

    // Area and length of one part as the part page shows them; nothing where the layer's
    // kind has none or the part has too few points.
    static std::optional<double> PartArea(const Shape* shape, std::int32_t part);
    static std::optional<double> PartLength(const Shape* shape, std::int32_t part);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    DECLARE_MESSAGE_MAP()

private:
    using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
    struct LoadMore {
        std::int32_t Next;
        Core::Ptr<ShapeLayer> Owner;
    };

    void ApplyLightColours();
    CMFCPropertyGridProperty* NewGroup(TextId key) const;
    CMFCPropertyGridProperty* NewRow(TextId key, const COleVariant& value, std::optional<TextId> description,
                                     bool readOnly) const;
    void ClearPage();
    // Callers checked the indices.
    void BuildPartPage(Shape* shape, std::int32_t part);
    void BuildPointPage(Shape* shape, std::int32_t part, std::int32_t point);
    // A coordinate row of the point page: a checked number or an "=" expression, written
    // through the shape's point update; anything else writes nothing and restores the row.
    void EditPointCoordinate(HTREEITEM item, CMFCPropertyGridProperty* row);
    void ApplyDarkColours();
    void AddAttributeRows(HTREEITEM item, Layer& layer, const std::vector<Entry>& entries);
    void AddJsonAttributeRows(HTREEITEM item, Layer& layer, const Entry& entry, const std::string& displayName,
                              CMFCPropertyGridProperty& group);
    void AddGeometryRows(Shape& shape, CMFCPropertyGridProperty& geometry, CMFCPropertyGridProperty& errors);
    void AddAttributeHeaderGroup(HTREEITEM item, Layer& layer, ZR::Spatial::Shape::impl::AttributeHeader* header,
                                 std::int32_t position, CMFCPropertyGridProperty& parent);
    void EditLayerRow(HTREEITEM item, CMFCPropertyGridProperty* row);
    void EditShapeRows(HTREEITEM item, CMFCPropertyGridProperty* row);
    void ShowValueRefused() const;
    HTREEITEM InsertShapeItem(Shape* shape, std::int64_t position, HTREEITEM parent);
    HTREEITEM InsertItem(const std::u16string& text, LPARAM data, HTREEITEM parent, bool placeholder);
    HTREEITEM RootItemOf(const Layer* layer) const;
    void NotifyIfEmptied();
    int DepthOf(HTREEITEM item) const;
    Shape* ShapeOfItem(HTREEITEM item) const;

    std::vector<CMFCPropertyGridProperty*> m_valueItems;
    std::vector<Core::Ptr<Shape>> m_loadedShapes;
    std::unordered_set<const Layer*> m_layerSet;
    std::vector<Core::Ptr<Layer>> m_layers;
    std::unordered_map<HTREEITEM, std::unique_ptr<LoadMore>> m_loadMoreItems;
    // Every shape item holds its shape until the item goes.
    std::unordered_map<HTREEITEM, Core::Ptr<Shape>> m_shapeItems;
    // The stored values of the page's options, by attribute and option text.
    struct OptionKeyHash {
        std::size_t operator()(const std::pair<std::string, std::string>& key) const noexcept {
            return std::hash<std::string>()(key.first) * 31 + std::hash<std::string>()(key.second);
        }
    };
    std::unordered_map<std::pair<std::string, std::string>, Data::Variant, OptionKeyHash> m_optionValues;
    std::shared_ptr<CMirelShapeView*> m_self;
    ZR::UI::Components::impl::TextEditorWindowImpl* m_openEditor = nullptr;
    std::uint64_t m_refreshes = 0;
    std::unordered_map<std::string, bool> m_expandMap;
    Core::Ptr<::UI::impl::HwndControlImpl> m_gridScrollBar;
    Core::Ptr<::UI::IFont> m_font;
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> m_dispatcher;
    IShapeViewHandler* m_handler = nullptr;
    bool m_firstLayerExpanded = false;
    bool m_notifyWhenEmptied = true;
    bool m_notifyHandler = true;
    bool m_useCtrlKey = true;
    bool m_selectionEnabled = true;
    bool m_darkMode = false;
    bool m_darkColoursApplied = false;
    bool m_allowEditing = true;
    bool m_creating = false;
    std::u16string m_textLoadedShapes = u"(Loaded shapes)";
    std::u16string m_textMultipleValues = u"(Multiple values)";
    std::u16string m_textAttributeHeaders = u"Attribute Headers";
    std::u16string m_textProperties = u"Properties";
    TextCatalog m_texts;
    CTreeCtrl m_tree;
    CMFCPropertyGridCtrl m_grid;
    Core::Ptr<::UI::impl::HwndControlImpl> m_windowControl;
    Core::Ptr<::UI::impl::HwndControlImpl> m_treeControl;
    Core::Ptr<::UI::impl::HwndControlImpl> m_gridControl;
    Core::Ptr<::UI::impl::StackLayoutImpl> m_layout;
};
