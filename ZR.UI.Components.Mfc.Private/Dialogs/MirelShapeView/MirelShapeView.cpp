// The shape view window: creation, colours, the tree of layers, shapes, parts and points,
// its lazy filling, selection and drawing.

#include "MirelShapeView.h"

#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Core/Utf.h>
#include <Platform/Logger.h>
#include <UI/Theme.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

namespace {

// Without the bit that always shows the selection, the chosen item would lose its mark as soon as
// the user types in the grid.
constexpr DWORD kTreeStyle = WS_CHILD | WS_VISIBLE | 0x1000 /* full-row select */ | 0x20 /* show selection always */ |
                             0x4 /* lines at root */ | 0x1 /* buttons */;

// Formats as narrow text and converts afterwards, so strings passed for %s must be UTF-8. The
// result is cut at 1023 bytes. The values go through a variable argument list, so their types have
// to fit the layout exactly, hence the casts to int at the callers.
std::u16string Format16(const char* layout, auto... values) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, layout, values...);
    return Core::Utf::ToUtf16(buffer);
}

} // namespace

// One object for all views, made on first use and alive until the program ends. A view holds it by
// bare pointer and must not delete it.
EmptyShapeViewHandler* EmptyShapeViewHandler::Shared() {
    static EmptyShapeViewHandler shared;
    return &shared;
}

IMPLEMENT_DYNAMIC(CMirelShapeView, CWnd)

BEGIN_MESSAGE_MAP(CMirelShapeView, CWnd)
ON_NOTIFY(TVN_ITEMEXPANDEDW, CMirelShapeView::kTreeId, OnTreeItemExpanded)
ON_NOTIFY(TVN_ITEMEXPANDINGW, CMirelShapeView::kTreeId, OnTreeAccept)
ON_NOTIFY(NM_DBLCLK, CMirelShapeView::kTreeId, OnTreeAccept)
ON_NOTIFY(TVN_SELCHANGEDW, CMirelShapeView::kTreeId, OnTreeSelectionChanged)
ON_NOTIFY(NM_CUSTOMDRAW, CMirelShapeView::kTreeId, OnTreeCustomDraw)
ON_NOTIFY(TVN_DELETEITEMW, CMirelShapeView::kTreeId, OnTreeDeleteItem)
ON_REGISTERED_MESSAGE(AFX_WM_PROPERTY_CHANGED, OnPropertyChanged)
ON_WM_SIZE()
END_MESSAGE_MAP()

CMirelShapeView::CMirelShapeView(const std::string& language)
    : m_dispatcher(Core::MakeObject<Platform::Threading::impl::ThreadDispatcher>()), m_texts(language) {
    m_textLoadedShapes = m_texts.TranslateW(TextId::LoadedShapes);
    m_textMultipleValues = m_texts.TranslateW(TextId::MultipleValues);
    m_textAttributeHeaders = m_texts.TranslateW(TextId::AttributeHeaders);
    m_textProperties = m_texts.TranslateW(TextId::Properties);
    // A handler is in place from the start, but the calls below still test for null.
    m_handler = EmptyShapeViewHandler::Shared();
    // A shared cell with the view's address. Work that runs later keeps a copy of the pointer and
    // looks here whether the view still exists.
    m_self = std::make_shared<CMirelShapeView*>(this);
}

// Takes things down in the reverse of their dependence: first the cell for posted work, then the
// layout, the controls, the child windows, the window itself and at last the font. It also works
// for a view whose window was never created, as each step tests for that.
CMirelShapeView::~CMirelShapeView() {
    // Work posted earlier finds the view gone.
    *m_self = nullptr;
    // Gives up the view's own share only; the cell lives on, holding null, while posted work still
    // has a copy.
    m_self.reset();
    // The layout was built on the raw pointer of the window control, so it goes before that
    // control is released.
    if (m_layout) {
        m_layout->Clear();
        m_layout = nullptr;
    }
    m_gridControl = nullptr;
    m_treeControl = nullptr;
    m_windowControl = nullptr;
    // Destroying the tree deletes its items, which can move the selection. With the flag off,
    // OnTreeSelectionChanged ignores that and builds no page in a half-destroyed view.
    m_selectionEnabled = false;
    if (m_grid.m_hWnd != nullptr)
        m_grid.DestroyWindow();
    if (m_tree.m_hWnd != nullptr)
        m_tree.DestroyWindow();
    if (m_hWnd != nullptr)
        DestroyWindow();
    // A window doesn't own the font it gets by WM_SETFONT, so the font has to outlive the tree and
    // the grid.
    m_font = nullptr;
    m_gridScrollBar = nullptr;
}

// Runs on every UpdateData, for instance in RebuildLayerItems. DDX_Control attaches only a member
// that has no window yet, so repeating it changes nothing for the two controls.
void CMirelShapeView::DoDataExchange(CDataExchange* dx) {
    CWnd::DoDataExchange(dx);
    DDX_Control(dx, kTreeId, m_tree);
    DDX_Control(dx, kGridId, m_grid);
}

// Second step of construction: the constructor makes no window, and most methods need the tree and
// grid created here. A second call while the window exists throws. The order matters: window,
// child windows, font, control wrappers, layout and then colours, each using what came before.
void CMirelShapeView::CreateView() {
    if (m_hWnd != nullptr)
        throw std::runtime_error("Must be nullptr to prevent memory leaks. Maybe default constructor initialized the "
                                 "object?");
    LPCTSTR windowClass = AfxRegisterWndClass(0, nullptr, nullptr, nullptr);
    m_creating = true;
    const BOOL created =
        CreateEx(0, windowClass, u"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 400, 400, nullptr, nullptr);
    // Reset before the result is tested, so that a failed creation doesn't leave OnSize switched
    // off.
    m_creating = false;
    if (!created)
        throw std::runtime_error("Create window failed!" + std::to_string(GetLastError()));
    // Both start with an empty rectangle and get their size from the layout. The identifiers must
    // be those of the message map and of DoDataExchange, or notifications would not arrive.
    m_tree.Create(kTreeStyle, CRect(0, 0, 0, 0), this, kTreeId);
    m_grid.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kGridId);

    m_windowControl = Core::MakeObject<::UI::impl::HwndControlImpl>(m_hWnd);
    if (m_font)
        throw std::runtime_error("Must be nullptr to prevent memory leaks. Maybe default constructor initialized the "
                                 "object?");
    ::UI::CreateDefaultFont(m_windowControl->GetDpi(), m_font.GetAddressOf());

    const std::u16string left = m_texts.TranslateW(TextId::AttributeName);
    const std::u16string right = m_texts.TranslateW(TextId::Value);
    m_grid.EnableHeaderCtrl(FALSE, left.c_str(), right.c_str());
    m_grid.EnableDescriptionArea(TRUE);
    m_grid.SetVSDotNetLook(TRUE);
    m_grid.EnableToolTips(TRUE);
    m_grid.MarkModifiedProperties(TRUE, TRUE);
    if (m_font) {
        // The message carries the bare handle; m_font keeps the font alive for both controls.
        const auto font = reinterpret_cast<WPARAM>(m_font->GetHandle());
        m_grid.SendMessage(WM_SETFONT, font, TRUE);
        m_tree.SendMessage(WM_SETFONT, font, TRUE);
    }
    m_treeControl = Core::MakeObject<::UI::impl::HwndControlImpl>(m_tree.m_hWnd);
    m_gridControl = Core::MakeObject<::UI::impl::HwndControlImpl>(m_grid.m_hWnd);
    // The grid's scroll bar is a child window of its own and may be missing, which is why the
    // colour methods test m_gridScrollBar each time.
    const std::vector<HWND> bars = m_gridControl->FindChildWindows(u"ScrollBar", u"");
    if (!bars.empty())
        m_gridScrollBar = Core::MakeObject<::UI::impl::HwndControlImpl>(bars.front());
    // The mask names the width alone, so the header leaves the rest of its first column as it is.
    HDITEMW header{};
    header.mask = HDI_WIDTH;
    header.cxy = 100;
    m_grid.GetHeaderCtrl().SendMessage(HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&header));

    // The tree is added first and so stands above the grid. From here on OnSize has a layout to
    // update.
    m_layout = Core::MakeObject<::UI::impl::StackLayoutImpl>(m_windowControl.GetRaw());
    m_layout->Initialize();
    m_layout->SetOrientation(::UI::Vertical);
    m_layout->AddControlSized(m_treeControl, 2, 0.25);
    m_layout->AddControl(m_gridControl);

    // Comes last because the colour methods use the tree, the grid, its wrapper and the scroll
    // bar.
    if (m_darkMode) {
        ::UI::InitDarkMode();
        ApplyDarkColours();
    } else {
        ApplyLightColours();
    }
}

// Needs the windows made by CreateView. It sets back what ApplyDarkColours changes in the tree,
// the grid and the title bar, so a colour changed in one of the two methods usually needs its
// counterpart in the other.
void CMirelShapeView::ApplyLightColours() {
    m_grid.SetCustomColors(0xE6E6E6, 0x000000, 0xEFEFEF, 0x000000, 0xEFEFEF, 0x000000, 0xEFEFEF);
    m_tree.SetBkColor(0xE6E6E6);
    m_tree.SetTextColor(0x000000);
    if (m_gridScrollBar) {
        m_gridScrollBar->SetColors(0xEFEFEF, 0xEFEFEF, 0xEFEFEF);
        m_gridScrollBar->SetTextColor(0xE6E6E6);
    }
    // The function pointer is null where the system doesn't offer the call; the colours alone are
    // set then.
    if (const auto allow = ::UI::Internal::GetDarkModeFunctions().AllowDarkModeForWindow) {
        allow(m_tree.m_hWnd, false);
        allow(m_hWnd, false);
    }
    ::UI::RefreshTitleBarTheme(m_hWnd);
    SetWindowTheme(m_tree.m_hWnd, u"Explorer", nullptr);
    m_gridControl->SetColors(0xD6D6D6, 0xD6D6D6, 0xD6D6D6);
    m_gridControl->SetTextColor(0x000000);
    // Read by OnTreeCustomDraw to choose the colours of selected shapes.
    m_darkColoursApplied = false;
}

void CMirelShapeView::ApplyDarkColours() {
    m_grid.SetCustomColors(0x303030, 0xE0E0E0, 0x202020, 0xE0E0E0, 0x202020, 0xE0E0E0, 0x202020);
    m_tree.SetBkColor(0x303030);
    m_tree.SetTextColor(0xE0E0E0);
    const auto allow = ::UI::Internal::GetDarkModeFunctions().AllowDarkModeForWindow;
    if (m_gridScrollBar) {
        m_gridScrollBar->SetColors(0x202020, 0x202020, 0x202020);
        m_gridScrollBar->SetTextColor(0x303030);
        ::InvalidateRect(m_gridScrollBar->GetHandle(), nullptr, TRUE);
        ::UpdateWindow(m_gridScrollBar->GetHandle());
    }
    // Windows are allowed the dark mode before the theme is set and WM_THEMECHANGED is sent, so
    // that the scroll bar already counts as dark when it loads its theme again.
    if (allow) {
        allow(m_tree.m_hWnd, true);
        if (m_gridScrollBar)
            allow(m_gridScrollBar->GetHandle(), true);
    }
    if (m_gridScrollBar) {
        SetWindowTheme(m_gridScrollBar->GetHandle(), u"DarkMode_Explorer", nullptr);
        ::SendMessageW(m_gridScrollBar->GetHandle(), WM_THEMECHANGED, 0, 0);
    }
    if (allow) {
        allow(m_grid.m_hWnd, true);
        allow(m_hWnd, true);
    }
    ::UI::RefreshTitleBarTheme(m_hWnd);
    SetWindowTheme(m_tree.m_hWnd, u"Explorer", nullptr);
    m_gridControl->SetColors(0x202020, 0x202020, 0x202020);
    m_gridControl->SetTextColor(0xE0E0E0);
    m_darkColoursApplied = true;
}

void CMirelShapeView::OnSize(UINT, int, int) {
    // The window system sizes the window while it is being made, before the layout exists.
    if (m_creating)
        return;
    // Once creation is over a layout is expected, so its absence is reported by an exception and
    // not passed over.
    if (!m_layout)
        Core::detail::ThrowNotAccessible(Core::TypeName<::UI::impl::StackLayoutImpl>());
    m_layout->Update();
}

namespace {

// A finite real in the C locale, blanks around it allowed; nothing for anything else.
std::optional<double> ParseReal(std::string_view text) {
    // std::from_chars skips no blanks and accepts no leading plus sign, so both are taken off
    // first: " +12.5 " is read as 12.5.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "12,5" stops at the comma and is refused. The finite
    // check is needed because from_chars also reads "inf" and "nan"; a value too large for a
    // double is caught by the error code.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads text rows only. A row that holds a number, such as the area of a part, gives an empty
// string here, which is why the coordinate rows are made with text values.
std::string RowText(const CMFCPropertyGridProperty* row) {
    const COleVariant& value = row->GetValue();
    return value.vt == VT_BSTR && value.bstrVal != nullptr ? CString(value.bstrVal).ToUtf8() : std::string();
}

} // namespace

// Writes an edited X, Y or Z row back to the shape. The item must be a point: its parent is the
// part and the parent of that the shape. The typed text is a number or, after an equals sign, an
// expression; if it gives no value the row is set back, otherwise the coordinate is stored, the
// shape updated and the handler told, in that order.
void CMirelShapeView::EditPointCoordinate(HTREEITEM item, CMFCPropertyGridProperty* row) {
    constexpr const char* kFunction = "CMirelShapeView::OnPropertyChanged";
    constexpr const char* kSource = "ZR.UI.Components.Mfc.Private/Dialogs/MirelShapeView";
    HTREEITEM partItem = m_tree.GetParentItem(item);
    ShapeObjectImpl* shape = ShapeOfItem(m_tree.GetParentItem(partItem));
    if (shape == nullptr)
        return;
    const std::string layerName =
        shape->GetLayer() != nullptr && shape->GetLayer()->GetName() != nullptr ? shape->GetLayer()->GetName() : "";
    // Zero-based indexes, stored when the branches were filled. The shape may have lost parts or
    // points since then, so they are tested again before use.
    const auto part = static_cast<std::size_t>(m_tree.GetItemData(partItem));
    const auto point = static_cast<std::size_t>(m_tree.GetItemData(item));
    if (part >= shape->Parts.size() || point >= shape->Parts[part].Points.size()) {
        Platform::Logger::LogRecord(
            Platform::Logger::LevelError, kFunction, kSource, __LINE__, "Part index out of bounds [%s] [%d] (%d/%d)",
            layerName.c_str(), static_cast<int>(part), static_cast<int>(point),
            static_cast<int>(part < shape->Parts.size() ? shape->Parts[part].Points.size() : shape->Parts.size()));
        return;
    }
    // BuildPointPage names its rows X, Y and Z; a row with another name is left alone.
    const std::string name = Core::ToLower(CString(row->GetName()).ToUtf8());
    const int axis = name == "x" ? 0 : name == "y" ? 1 : name == "z" ? 2 : -1;
    if (axis < 0)
        return;
    auto& target = shape->Parts[part].Points[point];
    double* coordinate = axis == 0 ? &target.x : axis == 1 ? &target.y : &target.z;
    const std::string typed = RowText(row);
    std::optional<double> value;
    std::u16string shown = Core::Utf::ToUtf16(typed);
    // The equals sign must be the very first character. Blanks and tabs inside are dropped, so "=
    // 2 * 3" is evaluated as "2*3", while " =5" is taken for a plain number and refused.
    if (!typed.empty() && typed.front() == '=') {
        std::string expression;
        for (char c : typed.substr(1))
            if (c != ' ' && c != '\t')
                expression.push_back(c);
        const Data::Variant result = shape->EvaluateExpression(expression);
        // The coordinate gets the full value, the row six decimals. A result that isn't numeric is
        // only logged, with no message box, and the row falls back to the stored coordinate.
        if (result.IsNumeric()) {
            value = result.ToDouble();
            shown = Format16("%f", *value);
            Platform::Logger::LogRecord(Platform::Logger::LevelInfo, kFunction, kSource, __LINE__,
                                        "Expression [%s] executed successfully with the result: %.2f", typed.c_str(),
                                        *value);
        } else {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, kFunction, kSource, __LINE__,
                                        "Expression [%s] not compatible with current layer [%s]", typed.c_str(),
                                        layerName.c_str());
        }
    } else {
        // Plain input is refused with a message box, and nothing has been written to the shape by
        // then.
        value = ParseReal(typed);
        if (!value)
            ::MessageBoxW(m_hWnd, m_texts.TranslateW(TextId::SpecifiedValueIsNotAllowed).c_str(), nullptr, MB_OK);
    }
    if (!value) {
        // Nothing written: the row shows the stored coordinate again.
        row->SetValue(COleVariant(CString(Format16("%f", *coordinate))));
        return;
    }
    *coordinate = *value;
    // Index, box, modified flags and the point-changed handlers follow the move.
    shape->AfterPointsMoved(static_cast<std::int32_t>(part), static_cast<std::int32_t>(point));
    // A plain number stays as the user typed it, so "12.5" isn't turned into "12.500000"; the
    // result of an expression replaces its text.
    row->SetValue(COleVariant(CString(shown)));
    if (m_handler != nullptr)
        m_handler->OnShapeModified(this, shape);
}

// The answer 0 lets the tree go on: for the expanding notification it permits the expansion, and
// for a double click it permits the usual handling.
void CMirelShapeView::OnTreeAccept(NMHDR*, LRESULT* result) {
    if (result != nullptr)
        *result = 0;
}

// ---- the tree's items

std::string CMirelShapeView::GeometryTypeNameOf(const ShapeObjectImpl& shape) {
    // The shape's own kind and height, as its page's rows give them: a flat shape of a Z layer is
    // no "PolygonZ".
    const std::string name = shape.GetBaseGeometryTypeName();
    // The two special names come first because neither may get a "Z", whatever the height flag
    // says. For the others the flag decides: "Polygon" becomes "PolygonZ".
    if (name == "Undefined")
        return "Null";
    if (name == "None")
        return name;
    return shape.GetZFlag() != 0 ? name + "Z" : name;
}

std::u16string CMirelShapeView::ShapeItemText(ShapeObjectImpl* shape, std::int64_t position) const {
    // The type name in the view's language however the item was made ("Poligon 1" in a Slovenian view).
    std::string label = shape->GetName();
    // A shape's own name takes precedence; the translated type stands in only for an empty one.
    if (label.empty())
        label = m_texts.Translate(GeometryTypeNameOf(*shape));
    // The label reads name, position, parts, points and, if there are any, rule violations:
    // "Polygon 3: (2) [10] {1}" is the third shape, with two parts, ten points in all and one
    // violation.
    const auto parts = static_cast<int>(shape->CountParts());
    int points = 0;
    for (const auto& part : shape->Parts)
        points += static_cast<int>(part.Points.size());
    const auto errors = static_cast<int>(shape->GetRuleViolations().size());
    if (errors > 0)
        return Format16("%s %d: (%d) [%d] {%d}", label.c_str(), static_cast<int>(position), parts, points, errors);
    return Format16("%s %d: (%d) [%d]", label.c_str(), static_cast<int>(position), parts, points);
}

// The tree shows an expand button only for an item that has children. The empty placeholder child
// provides the button without filling the branch; OnTreeItemExpanded removes it and inserts the
// real children. New items go to the end, so callers insert in display order.
HTREEITEM CMirelShapeView::InsertItem(const std::u16string& text, LPARAM data, HTREEITEM parent, bool placeholder) {
    HTREEITEM item = m_tree.InsertItem(TVIF_TEXT | TVIF_PARAM, text.c_str(), 0, 0, 0, 0, data, parent, TVI_LAST);
    if (item != nullptr && placeholder)
        m_tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"", 0, 0, 0, 0, 0, item, TVI_LAST);
    return item;
}

// The item data is a bare pointer, used for comparing. The entry in m_shapeItems is what keeps the
// shape alive while its item exists, and OnTreeDeleteItem takes it out again.
HTREEITEM CMirelShapeView::InsertShapeItem(ShapeObjectImpl* shape, std::int64_t position, HTREEITEM parent) {
    HTREEITEM item = InsertItem(ShapeItemText(shape, position), reinterpret_cast<LPARAM>(shape), parent, true);
    if (item != nullptr)
        m_shapeItems[item] = Core::Ptr<ShapeObjectImpl>(shape);
    return item;
}

// Gives null for a layer that isn't listed; callers rely on that to leave the tree alone.
HTREEITEM CMirelShapeView::RootItemOf(const ShapeLayerImpl* layer) const {
    for (HTREEITEM root = m_tree.GetRootItem(); root != nullptr; root = m_tree.GetNextSiblingItem(root))
        if (m_tree.GetItemData(root) == reinterpret_cast<DWORD_PTR>(layer))
            return root;
    return nullptr;
}

// 0 is a layer, 1 a shape or one of the extra rows beside the shapes, 2 a part and 3 a point. The
// count ends at 4.
int CMirelShapeView::DepthOf(HTREEITEM item) const {
    int depth = 0;
    for (HTREEITEM up = m_tree.GetParentItem(item); up != nullptr && depth < 4; up = m_tree.GetParentItem(up))
        ++depth;
    return depth;
}

// Null for items that stand for no shape, such as the placeholder, the heading for loaded shapes
// and the row for loading more. Callers use this to tell them from shapes.
ShapeObjectImpl* CMirelShapeView::ShapeOfItem(HTREEITEM item) const {
    const auto found = m_shapeItems.find(item);
    return found != m_shapeItems.end() ? found->second.GetRaw() : nullptr;
}

// Compares addresses, so an equal copy of a loaded shape doesn't count.
bool CMirelShapeView::ContainsShape(const ShapeObjectImpl* shape) const {
    return std::any_of(m_loadedShapes.begin(), m_loadedShapes.end(),
                       [shape](const Core::Ptr<ShapeObjectImpl>& loaded) { return loaded.GetRaw() == shape; });
}

// Called after removals. Clear doesn't call it, so emptying the view for new contents isn't
// reported.
void CMirelShapeView::NotifyIfEmptied() {
    if (m_tree.GetRootItem() == nullptr && m_notifyWhenEmptied && m_handler != nullptr)
        m_handler->OnViewEmptied(this);
}

// ---- filling and emptying

void CMirelShapeView::ShowLayers(const std::vector<ShapeLayerImpl*>& layers) {
    // A single layer without selected shapes is shown whole. Otherwise only the selected shapes
    // are shown, and a layer without any is left out: of two layers with three and no selected
    // shapes, just the first one appears.
    Clear();
    // Drawing stays off until the tree is filled, which avoids a repaint for each item.
    m_tree.SendMessage(WM_SETREDRAW, FALSE);
    if (layers.size() == 1 && layers.front() != nullptr && layers.front()->GetSelectedShapeObjects().empty()) {
        AddLayer(layers.front(), false);
    } else {
        for (ShapeLayerImpl* layer : layers) {
            if (layer == nullptr)
                continue;
            std::vector<ShapeObjectImpl*> selected = layer->GetSelectedShapeObjects();
            if (!selected.empty())
                AddShapes(selected, false);
        }
    }
    m_tree.SendMessage(WM_SETREDRAW, TRUE);
}

void CMirelShapeView::AddLayer(ShapeLayerImpl* layer, bool expand) {
    if (layer == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerImpl>());
    HTREEITEM item = InsertItem(Core::Utf::ToUtf16(layer->GetName() != nullptr ? layer->GetName() : ""),
                                reinterpret_cast<LPARAM>(layer), TVI_ROOT, true);
    // The set answers whether the layer is known, the list holds the reference to it. Adding
    // through the result of insert keeps the layer in the list once, even if it is shown again.
    if (m_layerSet.insert(layer).second)
        m_layers.emplace_back(layer);
    // The first layer is opened even when the caller didn't ask for it; later ones open only on
    // request.
    if (m_firstLayerExpanded && !expand)
        return;
    // The first expansion of an item sends the expanded notification before this call returns, so
    // FillLayerShapes has run by the next statement.
    m_tree.Expand(item, TVE_EXPAND);
    m_firstLayerExpanded = true;
    // The selection is placed only while this is the view's sole layer; adding further layers
    // doesn't take it away from the user.
    if (m_layerSet.size() != 1)
        return;
    // A selection made here is the program's: the handler isn't told, and a Ctrl key that happens
    // to be down doesn't turn it into an addition.
    m_notifyHandler = false;
    m_useCtrlKey = false;
    // A real row by now, no longer the placeholder, which went with the expansion above.
    HTREEITEM first = m_tree.GetChildItem(item);
    if (layer->GetSelectedShapeObjects().size() == 1) {
        HTREEITEM second = first != nullptr ? m_tree.GetNextSiblingItem(first) : nullptr;
        // With loaded shapes listed, the first shape after "(Loaded shapes)".
        if (second != nullptr) {
            m_tree.Expand(second, TVE_EXPAND);
            m_tree.SelectItem(second);
        }
    } else if (first != nullptr) {
        m_tree.SelectItem(first);
    }
    m_notifyHandler = true;
    m_useCtrlKey = true;
}

void CMirelShapeView::RemoveLayerItems(ShapeLayerImpl* layer) {
    HTREEITEM root = m_tree.GetRootItem();
    while (root != nullptr) {
        // Taken before the deletion, as a deleted item can't be asked for its neighbour.
        HTREEITEM next = m_tree.GetNextSiblingItem(root);
        if (m_tree.GetItemData(root) == reinterpret_cast<DWORD_PTR>(layer))
            m_tree.DeleteItem(root);
        root = next;
    }
    NotifyIfEmptied();
}

void CMirelShapeView::Clear() {
    // Deleting items moves the selection to others, and each move would build a page for something
    // about to vanish. The flag stays off until the tree and the grid are empty.
    m_selectionEnabled = false;
    if (m_tree.m_hWnd != nullptr) {
        m_tree.SendMessage(WM_SETREDRAW, FALSE);
        m_tree.DeleteAllItems();
        m_tree.SendMessage(WM_SETREDRAW, TRUE);
    }
    m_loadMoreItems.clear();
    m_loadedShapes.clear();
    m_layerSet.clear();
    if (m_grid.m_hWnd != nullptr) {
        m_grid.RemoveAll();
        m_grid.Invalidate(TRUE);
        m_grid.UpdateWindow();
    }
    // The rows belonged to the grid and were deleted by RemoveAll, so these pointers must not be
    // kept.
    m_valueItems.clear();
    m_selectionEnabled = true;
    // Released after the tree has been emptied, since its root items carry bare pointers to these
    // layers.
    m_layers.clear();
    // Lets the next layer be opened and selected like the first one of a new view.
    m_firstLayerExpanded = false;
}

// Adds to what is already loaded and then builds the whole tree anew. A null entry throws, with
// the shapes before it already in the list. A shape without a layer is kept in the list but gets
// no item.
void CMirelShapeView::AddShapes(const std::vector<ShapeObjectImpl*>& shapes, bool expand) {
    for (ShapeObjectImpl* shape : shapes) {
        if (shape == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<ShapeObjectImpl>());
        ShapeLayerImpl* layer = shape->GetLayer();
        if (layer != nullptr && m_layerSet.insert(layer).second)
            m_layers.emplace_back(layer);
        m_loadedShapes.emplace_back(shape);
    }
    RebuildLayerItems(expand);
}

// Unlike AddShapes this leaves the tree standing and appends one item under the layer. If the
// layer has no root item, the shape is only remembered.
void CMirelShapeView::AddShape(ShapeObjectImpl* shape) {
    if (shape == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeObjectImpl>());
    m_loadedShapes.emplace_back(shape);
    ShapeLayerImpl* layer = shape->GetLayer();
    if (layer == nullptr)
        return;
    if (m_layerSet.insert(layer).second)
        m_layers.emplace_back(layer);
    if (HTREEITEM root = RootItemOf(layer))
        InsertShapeItem(shape, layer->PositionOf(shape) + 1, root);
}

void CMirelShapeView::RemoveShape(ShapeObjectImpl* shape) {
    // Held for the length of the call, because deleting the item and erasing the list entry both
    // give up references of the view.
    Core::Ptr<ShapeObjectImpl> keep(shape);
    ShapeLayerImpl* layer = shape != nullptr ? shape->GetLayer() : nullptr;
    HTREEITEM item = nullptr;
    // The layer's root narrows the search to its children, where the bare item data is enough to
    // compare.
    if (HTREEITEM root = layer != nullptr ? RootItemOf(layer) : nullptr) {
        for (HTREEITEM child = m_tree.GetChildItem(root); child != nullptr; child = m_tree.GetNextSiblingItem(child)) {
            if (m_tree.GetItemData(child) == reinterpret_cast<DWORD_PTR>(shape)) {
                item = child;
                break;
            }
        }
    } else if (shape != nullptr) {
        // A shape that has left its layer: its item still holds it.
        for (const auto& [listed, held] : m_shapeItems)
            if (held.GetRaw() == shape) {
                item = listed;
                break;
            }
    }
    if (item != nullptr)
        m_tree.DeleteItem(item);
    bool removed = false;
    HTREEITEM root = m_tree.GetRootItem();
    while (root != nullptr) {
        HTREEITEM next = m_tree.GetNextSiblingItem(root);
        // A layer whose last shape has gone is taken out too. A collapsed layer that was never
        // opened still has its placeholder and therefore stays.
        if (m_tree.GetChildItem(root) == nullptr) {
            m_tree.DeleteItem(root);
            removed = true;
        }
        root = next;
    }
    if (removed || m_tree.GetRootItem() == nullptr)
        NotifyIfEmptied();
    const auto found =
        std::find_if(m_loadedShapes.begin(), m_loadedShapes.end(),
                     [shape](const Core::Ptr<ShapeObjectImpl>& loaded) { return loaded.GetRaw() == shape; });
    // Removes one entry, so a shape that was added twice remains loaded once.
    if (found != m_loadedShapes.end())
        m_loadedShapes.erase(found);
}

// Call after a change to name, parts, points or position of the shape. It does nothing if the
// layer isn't shown or its branch doesn't list the shape.
void CMirelShapeView::UpdateShapeItem(ShapeObjectImpl* shape) {
    ShapeLayerImpl* layer = shape != nullptr ? shape->GetLayer() : nullptr;
    HTREEITEM root = layer != nullptr ? RootItemOf(layer) : nullptr;
    if (root == nullptr)
        return;
    for (HTREEITEM child = m_tree.GetChildItem(root); child != nullptr; child = m_tree.GetNextSiblingItem(child)) {
        if (ShapeOfItem(child) != shape)
            continue;
        // PositionOf counts from 0 and the label from 1, as in FillLayerShapes.
        m_tree.SetItemText(child, ShapeItemText(shape, layer->PositionOf(shape) + 1).c_str());
        m_tree.SetItemData(child, reinterpret_cast<DWORD_PTR>(shape));
        return;
    }
}

// Lists the shapes of a layer from a zero-based index on, one batch at a time. When a batch is
// full, a last row is added that remembers where to go on: after the shape at index 499 it would
// store 500. Expanding a layer begins at 0.
void CMirelShapeView::FillLayerShapes(ShapeLayerImpl* layer, HTREEITEM parent, std::int32_t first) {
    if (layer == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerImpl>());
    const std::int64_t count = layer->GetShapeObjectCount();
    // As soon as the view has loaded shapes, only those are listed, under a heading that says so.
    // The set spares a walk through the loaded shapes for each shape of the layer.
    const bool loadedOnly = !m_loadedShapes.empty();
    std::unordered_set<const ShapeObjectImpl*> loaded;
    if (loadedOnly) {
        // The heading belongs to the first batch; a later one would repeat it in the middle of the
        // list.
        if (first == 0)
            InsertItem(m_textLoadedShapes, 0, parent, false);
        for (const auto& shape : m_loadedShapes)
            loaded.insert(shape.GetRaw());
    }
    std::int32_t listed = 0;
    for (std::int64_t i = std::max<std::int32_t>(first, 0); i < count; ++i) {
        ShapeObjectImpl* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        if (shape == nullptr || (loadedOnly && loaded.count(shape) == 0))
            continue;
        // The number is the place in the layer, not in the list: if only the shape at index 4 is
        // loaded, it is still shown as 5.
        InsertShapeItem(shape, i + 1, parent);
        if (++listed >= kBatch) {
            HTREEITEM more = InsertItem(m_texts.TranslateW(TextId::LoadMore), 0, parent, false);
            // This row has no entry in m_shapeItems, so ShapeOfItem gives null for it. Its record
            // holds a reference to the layer, so going on later doesn't depend on the item data of
            // the root.
            if (more != nullptr)
                m_loadMoreItems[more] = std::make_unique<LoadMore>(
                    LoadMore{static_cast<std::int32_t>(i + 1), Core::Ptr<ShapeLayerImpl>(layer)});
            return;
        }
    }
}

void CMirelShapeView::DeleteChildItems(HTREEITEM item) {
    if (item == nullptr)
        return;
    // The first child is asked for anew each time, since the one before has just been deleted.
    while (HTREEITEM child = m_tree.GetChildItem(item)) {
        m_tree.DeleteItem(child);
        m_loadMoreItems.erase(child);
    }
}

// Builds the tree from the loaded shapes. The handler isn't told about selections that come from
// this, and the former setting is put back at the end.
void CMirelShapeView::RebuildLayerItems(bool expand) {
    const bool notify = m_notifyHandler;
    m_notifyHandler = false;
    UpdateData(FALSE);
    m_tree.DeleteAllItems();
    // The set finds layers already met and the list keeps their order: shapes of the layers A, B
    // and A give the roots A and B.
    std::vector<ShapeLayerImpl*> layers;
    std::unordered_set<const ShapeLayerImpl*> seen;
    for (const auto& shape : m_loadedShapes) {
        if (!shape)
            Core::detail::ThrowNotAccessible(Core::TypeName<ShapeObjectImpl>());
        ShapeLayerImpl* layer = shape->GetLayer();
        if (layer != nullptr && seen.insert(layer).second)
            layers.push_back(layer);
    }
    for (ShapeLayerImpl* layer : layers)
        AddLayer(layer, expand);
    m_notifyHandler = notify;
}

// ---- tree notifications

void CMirelShapeView::OnTreeItemExpanded(NMHDR* header, LRESULT* result) {
    // The branch is refilled at each notification, whether it opens or closes, so its rows show
    // the parts and points the shape has at that time.
    auto* note = reinterpret_cast<NMTREEVIEWW*>(header);
    HTREEITEM item = note->itemNew.hItem;
    m_tree.SendMessage(WM_SETREDRAW, FALSE);
    // If a deleted child was selected, the tree moves the selection; that must not build a page in
    // the middle of the refill.
    m_selectionEnabled = false;
    DeleteChildItems(item);
    // The number of ancestors tells the level: none is a layer, one a shape, two a part. A point
    // has three and no children to insert.
    HTREEITEM parent = m_tree.GetParentItem(item);
    HTREEITEM grandparent = parent != nullptr ? m_tree.GetParentItem(parent) : nullptr;
    HTREEITEM great = grandparent != nullptr ? m_tree.GetParentItem(grandparent) : nullptr;
    try {
        if (parent == nullptr) {
            FillLayerShapes(reinterpret_cast<ShapeLayerImpl*>(m_tree.GetItemData(item)), item, 0);
        } else if (grandparent == nullptr) {
            // The extra rows beside the shapes give null here and stay without children.
            if (ShapeObjectImpl* shape = ShapeOfItem(item)) {
                const std::u16string part = m_texts.TranslateW(TextId::Part);
                const std::string partText = Core::Utf::ToUtf8(part);
                // Labels count from 1 and the item data from 0: "Part 1 [5]" carries 0.
                // EditPointCoordinate and RefreshSelectedShape use the stored number as an index.
                for (std::size_t n = 1; n <= shape->Parts.size(); ++n)
                    InsertItem(Format16("%s %d [%d]", partText.c_str(), static_cast<int>(n),
                                        static_cast<int>(shape->Parts[n - 1].Points.size())),
                               static_cast<LPARAM>(n - 1), item, true);
            }
        } else if (great == nullptr) {
            ShapeObjectImpl* shape = ShapeOfItem(parent);
            const auto part = static_cast<std::size_t>(m_tree.GetItemData(item));
            // The part index was stored at an earlier expansion and may be out of range by now;
            // the branch then stays empty.
            if (shape != nullptr && part < shape->Parts.size()) {
                const auto& points = shape->Parts[part].Points;
                for (std::size_t n = 1; n <= points.size(); ++n) {
                    const auto& p = points[n - 1];
                    InsertItem(Format16("[%d]: %f %f %f", static_cast<int>(n), p.x, p.y, p.z),
                               static_cast<LPARAM>(n - 1), item, false);
                }
            }
        }
    } catch (...) {
        // Both settings have to be put back before the exception leaves, or the tree would stay
        // undrawn and ignore every selection.
        m_selectionEnabled = true;
        m_tree.SendMessage(WM_SETREDRAW, TRUE);
        throw;
    }
    m_selectionEnabled = true;
    m_tree.SendMessage(WM_SETREDRAW, TRUE);
    if (result != nullptr)
        *result = 0;
}

void CMirelShapeView::OnTreeSelectionChanged(NMHDR* header, LRESULT* result) {
    // Off while items are being filled or deleted, when a change of selection isn't the user's
    // doing.
    if (!m_selectionEnabled)
        return;
    auto* note = reinterpret_cast<NMTREEVIEWW*>(header);
    // GetKeyState is negative while the key is down. Ctrl adds to the selection, so the call below
    // passes its opposite as the exclusive flag.
    const bool ctrl = m_useCtrlKey && GetKeyState(VK_CONTROL) < 0;
    RefreshSelectedShape(note->itemNew.hItem, m_notifyHandler, Zoom::Center, !ctrl, true);
    if (result != nullptr)
        *result = 0;
}

void CMirelShapeView::OnTreeCustomDraw(NMHDR* header, LRESULT* result) {
    auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(header);
    LRESULT answer = CDRF_DODEFAULT;
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
        // The tree asks about single items only if it gets this answer before painting; without it
        // the branch for items would never run.
        answer = CDRF_NOTIFYITEMDRAW;
    } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && draw->iLevel == 1) {
        // The item's own reference, never the bare item data: the shape may have left its layer.
        ShapeObjectImpl* shape = ShapeOfItem(reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec));
        ShapeLayerImpl* layer = shape != nullptr ? shape->GetLayer() : nullptr;
        if (layer != nullptr && layer->IsSelected(shape)) {
            // Windows colours are ordered blue, green, red from the high byte down, so 0xEBD4B9 is
            // a light blue with red B9, not a light orange.
            draw->clrTextBk = m_darkColoursApplied ? 0x1D1D1D : 0xEBD4B9;
            draw->clrText = m_darkColoursApplied ? 0xFFC17A : 0x9830AD;
            // The later call that this asks for matches neither stage above and is answered with
            // the default.
            answer = CDRF_NOTIFYPOSTPAINT;
        }
    }
    if (result != nullptr)
        *result = answer;
}

// Sent for every item that goes, also when the whole tree is emptied, so both maps follow the tree
// without help from the callers. The tree may give the same handle to a new item, and a stale
// entry would then attach the wrong shape to it.
void CMirelShapeView::OnTreeDeleteItem(NMHDR* header, LRESULT* result) {
    auto* note = reinterpret_cast<NMTREEVIEWW*>(header);
    m_shapeItems.erase(note->itemOld.hItem);
    m_loadMoreItems.erase(note->itemOld.hItem);
    if (result != nullptr)
        *result = 0;
}

// ---- the selected item

namespace {

// Every row with sub-items, depth first in grid order, without recursion.
template <typename Visit>
void VisitGroups(const CMFCPropertyGridCtrl& grid, Visit&& visit) {
    // Works as a stack. Rows are pushed last to first, so they come off in grid order: a group A
    // with subgroups B and C, followed by D, is visited as A, B, C, D.
    std::vector<CMFCPropertyGridProperty*> pending;
    for (int n = grid.GetPropertyCount() - 1; n >= 0; --n)
        pending.push_back(grid.GetProperty(n));
    while (!pending.empty()) {
        CMFCPropertyGridProperty* row = pending.back();
        pending.pop_back();
        // Rows without sub-items can't be opened or closed, so they are not passed on.
        if (row == nullptr || row->GetSubItemsCount() == 0)
            continue;
        visit(*row);
        for (int n = row->GetSubItemsCount() - 1; n >= 0; --n)
            pending.push_back(row->GetSubItem(n));
    }
}

} // namespace

// Remembers which groups are open, by name. The map outlasts the page, so "Coordinates" closed for
// one point is closed for the next as well. Groups with the same name share one entry.
void CMirelShapeView::StoreExpandMap() {
    if (m_grid.m_hWnd == nullptr)
        return;
    VisitGroups(m_grid, [this](CMFCPropertyGridProperty& row) {
        std::string name = CString(row.GetName()).ToUtf8();
        if (!name.empty())
            m_expandMap[std::move(name)] = row.IsExpanded() != FALSE;
    });
}

void CMirelShapeView::LoadExpandMap() {
    if (m_grid.m_hWnd == nullptr)
        return;
    VisitGroups(m_grid, [this](CMFCPropertyGridProperty& row) {
        const auto found = m_expandMap.find(CString(row.GetName()).ToUtf8());
        // A group seen for the first time has no entry and keeps the state it was built with.
        if (found != m_expandMap.end())
            row.Expand(found->second ? TRUE : FALSE);
    });
}

// Shows the page for an item of the tree, chosen by its depth, and tells the handler if asked to.
// The open groups are stored first, because building a page deletes the old rows, and restored
// once the new page stands. An item whose shape or index is no longer valid ends the call early.
void CMirelShapeView::RefreshSelectedShape(HTREEITEM item, bool notifyHandler, Zoom zoom, bool exclusive,
                                           bool changeSelection) {
    constexpr const char* kFunction = "CMirelShapeView::RefreshSelectedShape";
    constexpr const char* kSource = "ZR.UI.Components.Mfc.Private/Dialogs/MirelShapeView";
    StoreExpandMap();
    ++m_refreshes;
    if (item != nullptr) {
        const int depth = DepthOf(item);
        IShapeViewHandler* handler = m_handler;
        if (depth == 0) {
            auto* layer = reinterpret_cast<ShapeLayerImpl*>(m_tree.GetItemData(item));
            if (layer == nullptr)
                return;
            BuildLayerPage(item, layer, notifyHandler, zoom, exclusive, changeSelection);
        } else if (depth == 1) {
            if (!BuildShapePage(item, notifyHandler, zoom, exclusive, changeSelection))
                return;
        } else if (depth == 2 || depth == 3) {
            HTREEITEM shapeItem = m_tree.GetParentItem(item);
            if (depth == 3)
                shapeItem = m_tree.GetParentItem(shapeItem);
            ShapeObjectImpl* shape = ShapeOfItem(shapeItem);
            // The handler loses its former selection before the checks below, so nothing old stays
            // marked if the item turns out to be invalid.
            if (handler != nullptr)
                handler->OnSelectionCleared(this);
            if (shape == nullptr)
                return;
            const std::string layerName = shape->GetLayer() != nullptr && shape->GetLayer()->GetName() != nullptr
                                              ? shape->GetLayer()->GetName()
                                              : "";
            const auto partCount = static_cast<std::int64_t>(shape->Parts.size());
            // For a point the part index is on the parent item; for a part it is on the item
            // itself.
            const auto part =
                static_cast<std::int32_t>(m_tree.GetItemData(depth == 3 ? m_tree.GetParentItem(item) : item));
            // The cast to unsigned makes one comparison enough: -1 becomes the largest 64-bit
            // number and fails like any index that is too high.
            if (static_cast<std::uint64_t>(static_cast<std::int64_t>(part)) >= static_cast<std::uint64_t>(partCount)) {
                Platform::Logger::LogRecord(Platform::Logger::LevelError, kFunction, kSource, __LINE__,
                                            "Part index out of bounds [%s] (%d/%d)", layerName.c_str(), part,
                                            static_cast<int>(partCount));
                return;
            }
            if (depth == 2) {
                BuildPartPage(shape, part);
                // Told after the page is built, so the handler finds the grid already showing the
                // part.
                if (notifyHandler && handler != nullptr)
                    handler->OnPartSelected(this, shape, part, zoom);
            } else {
                const auto point = static_cast<std::int32_t>(m_tree.GetItemData(item));
                const auto pointCount =
                    static_cast<std::int64_t>(shape->Parts[static_cast<std::size_t>(part)].Points.size());
                if (static_cast<std::uint64_t>(static_cast<std::int64_t>(point)) >=
                    static_cast<std::uint64_t>(pointCount)) {
                    Platform::Logger::LogRecord(Platform::Logger::LevelError, kFunction, kSource, __LINE__,
                                                "Part index out of bounds [%s] [%d] (%d/%d)", layerName.c_str(), part,
                                                point, static_cast<int>(pointCount));
                    return;
                }
                BuildPointPage(shape, part, point);
                if (notifyHandler && handler != nullptr)
                    handler->OnPointSelected(this, shape, part, point, zoom);
            }
        }
    }
    // Has to follow the building of the page, since it works on the rows now in the grid.
    LoadExpandMap();
    if (m_tree.m_hWnd != nullptr)
        ::InvalidateRect(m_tree.m_hWnd, nullptr, TRUE);
    // The page may have been drawn before the grid was on the screen.
    if (m_grid.m_hWnd != nullptr)
        ::InvalidateRect(m_grid.m_hWnd, nullptr, TRUE);
}

// ---- the part and point pages

CMFCPropertyGridProperty* CMirelShapeView::NewGroup(TextId key) const {
    // The caller fills the group and passes it to AddProperty; from then on the grid owns it
    // together with its sub-items and deletes them in RemoveAll.
    return new CMFCPropertyGridProperty(CString(m_texts.TranslateW(key)), 0, FALSE);
}

CMFCPropertyGridProperty* CMirelShapeView::NewRow(TextId key, const COleVariant& value,
                                                  std::optional<TextId> description, bool readOnly) const {
    const std::u16string text = description ? m_texts.TranslateW(*description) : std::u16string();
    // The CString around the description lives until the constructor has returned, which is long
    // enough since the row copies its texts.
    auto* row = new CMFCPropertyGridProperty(CString(m_texts.TranslateW(key)), value,
                                             description ? CString(text).GetString() : nullptr, 0);
    // A disabled row can be read but not edited, so no change notification comes from it.
    if (readOnly)
        row->Enable(FALSE);
    return row;
}

// The two steps belong together: RemoveAll deletes the rows to which m_valueItems points.
void CMirelShapeView::ClearPage() {
    m_grid.RemoveAll();
    m_valueItems.clear();
}

// An empty result means that the calculation failed, which is different from an area of 0; the
// page leaves the row out then.
std::optional<double> CMirelShapeView::PartArea(const Shape* shape, std::int32_t part) {
    double area = 0.0;
    if (!shape->CalculateArea(part, area).Success)
        return std::nullopt;
    return area;
}

std::optional<double> CMirelShapeView::PartLength(const Shape* shape, std::int32_t part) {
    double length = 0.0;
    if (!shape->CalculateTotalDistance(part, length).Success)
        return std::nullopt;
    return length;
}

// The part index must be in range; RefreshSelectedShape has tested it. The rows are collected in
// m_valueItems first and put under one group at the end, so their order there is the order on the
// page.
void CMirelShapeView::BuildPartPage(Shape* shape, std::int32_t part) {
    ShapeLayerImpl* layer = shape->GetLayer();
    if (layer != nullptr)
        layer->SelectShapeObject(shape, false);
    const auto index = static_cast<std::size_t>(part);
    shape->HoverPart(part, true);
    ClearPage();
    auto add = [this](CMFCPropertyGridProperty* row) { m_valueItems.push_back(row); };
    add(NewRow(TextId::Sequence, COleVariant(CString(Format16("%d", part + 1))), std::nullopt, true));
    add(NewRow(TextId::NumPoints,
               COleVariant(CString(Format16("%d", static_cast<int>(shape->Parts[index].Points.size())))), std::nullopt,
               true));
    const std::optional<double> area = PartArea(shape, part);
    if (area)
        add(NewRow(TextId::Area, COleVariant(*area), TextId::ShapePartArea, true));
    const std::optional<double> length = PartLength(shape, part);
    if (length)
        add(NewRow(TextId::TotalLength, COleVariant(*length), TextId::TotalLengthOfLineObject, true));
    if (layer != nullptr && layer->Information().GetBaseGeometryType() == 3) {
        const double a = area.value_or(0.0);
        const double l = length.value_or(0.0);
        // Compares the area with that of a circle of the same outline. A circle gives 1, and a
        // square of side 10 gives 100 * 12.566 / (40 * 40), about 0.785.
        add(NewRow(TextId::Circularity, COleVariant(a * 12.56637061435916 / (l * l)), TextId::Circularity, true));
        const TextId ring = shape->Parts[index].Hole != 0 ? TextId::Interior : TextId::Exterior;
        add(NewRow(TextId::RingType, COleVariant(CString(m_texts.TranslateW(ring))), TextId::RingType, true));
    }
    CMFCPropertyGridProperty* group = NewGroup(TextId::PartProperties);
    for (CMFCPropertyGridProperty* row : m_valueItems)
        group->AddSubItem(row);
    m_grid.AddProperty(group, TRUE, TRUE);
}

// Both indexes must be in range, which RefreshSelectedShape has tested. Only the coordinate rows
// can be edited and only they go into m_valueItems; the groups around them are there to be read.
void CMirelShapeView::BuildPointPage(Shape* shape, std::int32_t part, std::int32_t point) {
    const auto p = static_cast<std::size_t>(part);
    const auto i = static_cast<std::size_t>(point);
    if (ShapeLayerImpl* layer = shape->GetLayer())
        layer->SelectShapeObject(shape, false);
    shape->HoverPoint(point, part);
    ClearPage();
    const auto& points = shape->Parts[p].Points;
    const auto& at = points[i];
    auto text = [](const std::u16string& value) { return COleVariant(CString(value)); };

    CMFCPropertyGridProperty* sequence = NewGroup(TextId::PointProperties);
    sequence->AddSubItem(NewRow(TextId::Sequence, text(Format16("%d", point + 1)), std::nullopt, true));

    CMFCPropertyGridProperty* coordinates = NewGroup(TextId::Coordinates);
    // The names are fixed and not translated, because EditPointCoordinate recognises the axis by
    // them.
    const std::pair<const char16_t*, double> axes[] = {{u"X", at.x}, {u"Y", at.y}, {u"Z", at.z}};
    for (const auto& [name, value] : axes) {
        // The value goes in as text, the only kind that RowText reads back after an edit.
        auto* row = new CMFCPropertyGridProperty(CString(name), text(Format16("%f", value)), nullptr, 0);
        m_valueItems.push_back(row);
    }
    for (CMFCPropertyGridProperty* row : m_valueItems)
        coordinates->AddSubItem(row);

    CMFCPropertyGridProperty* state = NewGroup(TextId::PointState);
    const auto flags = std::as_const(shape->Parts[p].Flags)[i];
    // In the order of the flags of a point: the name at n labels the flag at n, so neither order
    // can change alone.
    const TextId names[] = {TextId::Hole, TextId::MouseOver, TextId::Selected, TextId::Visible, TextId::Error};
    for (std::size_t n = 0; n < 5; ++n)
        state->AddSubItem(NewRow(names[n], text(flags[n] != 0 ? u"true" : u"false"), std::nullopt, true));

    m_grid.AddProperty(sequence, TRUE, TRUE);
    m_grid.AddProperty(coordinates, TRUE, TRUE);
    m_grid.AddProperty(state, TRUE, TRUE);

    // The line group describes the segment to the next point, so the last point of a part has
    // none.
    if (i + 1 < points.size()) {
        const auto& next = points[i + 1];
        const double dx = next.x - at.x;
        const double dy = next.y - at.y;
        const double dz = next.z - at.z;
        // The horizontal distance, against which the incline is measured. With dx 3, dy 4 and dz 5
        // it is 5, which gives a length of 7.07 m, 45 degrees and 100 %.
        const double h = std::sqrt(dx * dx + dy * dy);
        CMFCPropertyGridProperty* line = NewGroup(TextId::LineProperties);
        line->AddSubItem(NewRow(TextId::Length, text(Format16("%.2f m", std::sqrt(dx * dx + dy * dy + dz * dz))),
                                std::nullopt, true));
        line->AddSubItem(NewRow(TextId::InclineDeg,
                                text(Format16("%.2f °", std::atan2(dz, h) * 180 / 3.14159265358979)), std::nullopt,
                                true));
        line->AddSubItem(NewRow(TextId::InclinePercent, text(Format16("%.2f %%", dz / h * 100)), std::nullopt, true));
        // Cross product of the two positions, without the height: (1, 2) and (3, 4) give 1 * 4 - 3
        // * 2 = -2.00.
        line->AddSubItem(
            NewRow(TextId::Determinant, text(Format16("%.2f", at.x * next.y - next.x * at.y)), std::nullopt, true));
        m_grid.AddProperty(line, TRUE, TRUE);
    }
}

// ---- the text editor pop-up

std::optional<std::string>
CMirelShapeView::EditTextInPopup(const Core::Ptr<ZR::UI::Components::impl::TextEditorWindowImpl>& editor,
                                 const std::string& text) {
    if (!editor)
        Core::detail::ThrowNull(Core::TypeName<ZR::UI::Components::impl::TextEditorWindowImpl>());
    editor->SetText(text);
    HWND window = editor->GetHandle();
    // The normal frame is replaced by that of a pop-up before the window rectangle is read and the
    // window shown.
    editor->RemoveStyle(WS_OVERLAPPEDWINDOW);
    editor->AddStyle(WS_POPUP | WS_THICKFRAME);
    editor->AddExStyle(WS_EX_TOPMOST);
    POINT pointer{};
    GetCursorPos(&pointer);
    RECT frame{};
    ::GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Right edge at the pointer, top at the pointer, moved in to stay on the screen (where the
    // window system knows its size, also at the right and the bottom).
    int x = pointer.x - width;
    // With the pointer at 1000, 200 and a window 300 wide, the window starts at 700, 200. With the
    // pointer at 100 it would start at -200, and the limits below move it to the left edge of the
    // screen.
    int y = pointer.y;
    RECT screen{};
    if (::GetWindowRect(::GetDesktopWindow(), &screen) && screen.right > screen.left) {
        x = std::min<int>(x, screen.right - width);
        y = std::min<int>(y, screen.bottom - height);
    }
    // Left and top are applied last, so a window larger than the screen keeps its upper left
    // corner in view and runs over at the right and the bottom.
    x = std::max<int>(x, screen.left);
    y = std::max<int>(y, screen.top);
    editor->SetPosition(x, y);
    editor->Show(SW_SHOW);
    const auto [clientWidth, clientHeight] = editor->GetClientSize();
    editor->SetSize(clientWidth, clientHeight + 1);
    // A bare pointer that is valid only while the editor is open. It is cleared on the normal way
    // out and in the catch block, so it never outlasts this call.
    m_openEditor = editor.GetRaw();
    try {
        editor->ShowModal(true);
    } catch (...) {
        m_openEditor = nullptr;
        throw;
    }
    m_openEditor = nullptr;
    // Only now does the flag say how the window was closed, as ShowModal returns after that.
    // Cancelling gives no value, while an emptied text is a result like any other.
    if (editor->Cancelled != 0)
        return std::nullopt;
    return editor->Text;
}
