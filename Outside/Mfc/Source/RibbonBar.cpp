// The ribbon bar (tabs, quick access, categories of panels, the application menu), its
// markup, and the ribbon status bar.

#include <Outside/Mfc/AfxRibbonBar.h>
#include <Outside/User/KeyTips.h>

#include "Limits.h"
#include "WindowParts.h"

#include <Core/StringFunctions.h>
#include <Data/Xml/XmlNode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace AfxRibbonDraw;
using Outside::Mfc::ClientPaint;

namespace {

constexpr int kTabRow = 26;
constexpr int kPanelTop = kTabRow + 2;
constexpr int kPanelLabel = 18;
constexpr int kBarHeight = 118;
constexpr COLORREF kBackground = RGB(245, 246, 247);
constexpr COLORREF kTabRowColour = RGB(223, 227, 234);
constexpr COLORREF kBorder = RGB(186, 201, 219);
constexpr COLORREF kLabel = RGB(90, 90, 90);

constexpr UINT_PTR kHotTimer = 0x5242;

// The window's DC for measuring, given back with the object.
class MeasuringDC {
public:
    explicit MeasuringDC(HWND window) : m_window(window), m_dc(GetDC(window)) {}
    ~MeasuringDC() {
        if (m_dc != nullptr)
            ReleaseDC(m_window, m_dc);
    }
    MeasuringDC(const MeasuringDC&) = delete;
    MeasuringDC& operator=(const MeasuringDC&) = delete;
    HDC Get() const { return m_dc; }

private:
    HWND m_window;
    HDC m_dc;
};

// Places a panel's elements from x (large ones a column each, small ones three a column);
// the panel's width.
int LayoutPanel(HDC dc, CMFCRibbonPanel* panel, int px) {
    int cx = px + 4;
    int row = 0, columnWidth = 0;
    const int top = kPanelTop + 3;
    auto endColumn = [&] {
        if (row > 0) {
            cx += columnWidth + 2;
            row = 0;
            columnWidth = 0;
        }
    };
    for (int e = 0; e < panel->GetCount(); ++e) {
        CMFCRibbonBaseElement* element = panel->GetElement(e);
        const CSize size = element->GetRegularSize(dc);
        if (element->IsLarge() || element->IsSeparator()) {
            endColumn();
            element->SetRect(CRect(cx, top, cx + size.cx, top + size.cy));
            cx += size.cx + 2;
            continue;
        }
        element->SetRect(CRect(cx, top + row * 22, cx + size.cx, top + row * 22 + 22));
        columnWidth = std::max(columnWidth, static_cast<int>(size.cx));
        if (++row == 3)
            endColumn();
    }
    endColumn();
    const int label = TextSize(dc, panel->GetName()).cx + 12;
    return std::max(cx - px + 2, label);
}

// The width of a panel shown as its button.
int CollapsedWidth(HDC dc, const CMFCRibbonPanel* panel) {
    return std::max(static_cast<int>(TextSize(dc, panel->GetName()).cx) + 12, 48);
}

// Markup reading: a node's child text, trimmed.
std::string ChildText(const Data::Xml::XmlNode& node, const char* name) {
    return Core::Trim(node.Child(name).TextOr({}), " \t\r\n");
}

int ChildNumber(const Data::Xml::XmlNode& node, const char* name, int fallback) {
    const std::string text = ChildText(node, name);
    if (text.empty())
        return fallback;
    try {
        size_t used = 0;
        const long value = std::stol(text, &used, 0);
        return used == text.size() ? static_cast<int>(value) : fallback;
    } catch (...) {
        return fallback;
    }
}

bool ChildFlag(const Data::Xml::XmlNode& node, const char* name) {
    const std::string text = ChildText(node, name);
    return text == "TRUE" || text == "True" || text == "true" || text == "1";
}

// An element's id: <ID><VALUE>n</VALUE></ID>.
UINT IdOf(const Data::Xml::XmlNode& node) {
    return static_cast<UINT>(std::max(0, ChildNumber(node.Child("ID"), "VALUE", 0)));
}

CString TextOf(const Data::Xml::XmlNode& node, const char* name = "TEXT") {
    return CString::FromUtf8(ChildText(node, name));
}

constexpr int kMaxDepth = 8;

// One element of the markup and its sub-items; null for kinds not known.
CMFCRibbonBaseElement* MakeElement(const Data::Xml::XmlNode& node, int depth) {
    if (depth > kMaxDepth)
        return nullptr;
    const std::string kind = ChildText(node, "ELEMENT_NAME");
    const UINT id = IdOf(node);
    const CString text = TextOf(node);
    const int small = ChildNumber(node, "INDEX_SMALL", -1);
    const int large = ChildNumber(node, "INDEX_LARGE", -1);
    CMFCRibbonBaseElement* made = nullptr;
    if (kind == "Separator") {
        made = new CMFCRibbonSeparator(ChildFlag(node, "HORIZONTAL"));
    } else if (kind == "Label") {
        made = new CMFCRibbonLabel(text);
    } else if (kind == "Button_Check") {
        made = new CMFCRibbonCheckBox(id, text);
    } else if (kind == "Button_Color") {
        auto* colour = new CMFCRibbonColorButton(id, text, small);
        colour->SetImageIndex(large, TRUE);
        if (const Data::Xml::XmlNode automatic = node.Child("AUTOMATIC"); !automatic.IsEmpty())
            colour->EnableAutomaticButton(TextOf(automatic, "LABEL"),
                                          static_cast<COLORREF>(ChildNumber(automatic, "COLOR", 0)));
        made = colour;
    } else if (kind == "ComboBox") {
        auto* combo = new CMFCRibbonComboBox(id, FALSE, ChildNumber(node, "WIDTH", 60), text, small);
        for (const Data::Xml::XmlNode& item : node.Child("ITEMS").Children("ITEM"))
            combo->AddItem(CString::FromUtf8(item.Text()));
        combo->SelectItem(ChildNumber(node, "SELECTED", combo->GetCount() > 0 ? 0 : -1));
        made = combo;
    } else if (kind == "Button" || kind == "Button_Main_Panel" || kind.empty()) {
        auto* button = kind == "Button_Main_Panel" ? new CMFCRibbonMainPanelButton(id, text, small, large)
                                                   : new CMFCRibbonButton(id, text, small, large);
        button->SetDefaultCommand(ChildFlag(node, "DEFAULT_COMMAND"));
        button->SetAlwaysLargeImage(ChildFlag(node, "ALWAYS_LARGE"));
        for (const Data::Xml::XmlNode& sub : node.Child("ELEMENTS").Children("ELEMENT"))
            if (CMFCRibbonBaseElement* child = MakeElement(sub, depth + 1))
                button->AddSubItem(child);
        made = button;
    }
    if (made != nullptr) {
        made->SetToolTipText(TextOf(node, "TOOLTIP"));
        made->SetDescription(TextOf(node, "DESCRIPTION"));
        made->SetKeys(TextOf(node, "KEYS"));
    }
    return made;
}

void SetBarOfTree(CMFCRibbonBaseElement* element, CWnd* bar, HBITMAP small = nullptr, HBITMAP large = nullptr) {
    element->SetParentBar(bar);
    element->SetImageStrips(small, large);
    if (auto* button = dynamic_cast<CMFCRibbonButton*>(element))
        for (int i = 0; i < button->GetSubItemCount(); ++i)
            SetBarOfTree(button->GetSubItem(i), bar, small, large);
}

// <IMAGE_SMALL><ID><VALUE>n</VALUE></ID></IMAGE_SMALL>: the strip's bitmap id, or 0.
UINT StripOf(const Data::Xml::XmlNode& node, const char* name) {
    const Data::Xml::XmlNode image = node.Child(name);
    return !image.IsEmpty() ? IdOf(image) : 0;
}

} // namespace

IMPLEMENT_DYNAMIC(CMFCRibbonBar, CPane)

BEGIN_MESSAGE_MAP(CMFCRibbonBar, CPane)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_SIZE()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_WM_KEYDOWN()
ON_WM_CHAR()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CMFCRibbonBar::CMFCRibbonBar() = default;

CMFCRibbonBar::~CMFCRibbonBar() {
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    for (HBITMAP strip : m_strips)
        DeleteObject(strip);
}

HBITMAP CMFCRibbonBar::LoadStrip(UINT resourceId) {
    if (resourceId == 0)
        return nullptr;
    HBITMAP strip = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(resourceId));
    if (strip != nullptr)
        m_strips.push_back(strip);
    return strip;
}

BOOL CMFCRibbonBar::Create(CWnd* parent, DWORD style, UINT id) {
    if (parent == nullptr || parent->m_hWnd == nullptr)
        return FALSE;
    m_dwStyle = style & 0xFFFF;
    LPCTSTR name = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    if (!CreateEx(0, name, u"Ribbon", (style & 0xFFFF0000) | WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 100, kBarHeight,
                  parent->m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id))))
        return FALSE;
    if (auto* frame = dynamic_cast<CFrameWndEx*>(parent)) {
        frame->SetRibbonBar(this);
        frame->RecalcLayout();
    }
    return TRUE;
}

CSize CMFCRibbonBar::CalcFixedLayout(BOOL, BOOL) { return CSize(32767, kBarHeight); }

void CMFCRibbonBar::SetWindows7Look(BOOL on, BOOL recalc) {
    m_windows7 = on;
    if (recalc && m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CMFCRibbonBar::SetApplicationButton(CMFCRibbonApplicationButton* button, CSize) {
    m_appButton = button;
    if (button != nullptr)
        button->SetParentBar(this);
}

CMFCRibbonMainPanel* CMFCRibbonBar::AddMainCategory(LPCTSTR name, UINT smallImages, UINT largeImages) {
    m_mainName = name;
    m_mainSmall = LoadStrip(smallImages);
    m_mainLarge = LoadStrip(largeImages);
    m_mainPanel = std::make_unique<CMFCRibbonMainPanel>();
    if (m_appButton == nullptr) {
        m_ownedAppButton = std::make_unique<CMFCRibbonApplicationButton>();
        m_appButton = m_ownedAppButton.get();
        m_appButton->SetParentBar(this);
    }
    if (m_appButton->GetText()[0] == 0)
        m_appButton->SetText(name);
    return m_mainPanel.get();
}

CMFCRibbonCategory* CMFCRibbonBar::AddCategory(LPCTSTR name, UINT smallImages, UINT largeImages) {
    m_categories.push_back(std::make_unique<CMFCRibbonCategory>(name));
    m_categories.back()->m_smallImages = LoadStrip(smallImages);
    m_categories.back()->m_largeImages = LoadStrip(largeImages);
    if (m_active == nullptr)
        m_active = m_categories.back().get();
    return m_categories.back().get();
}

CMFCRibbonCategory* CMFCRibbonBar::GetCategory(int index) const {
    return index >= 0 && index < GetCategoryCount() ? m_categories[static_cast<size_t>(index)].get() : nullptr;
}

BOOL CMFCRibbonBar::SetActiveCategory(CMFCRibbonCategory* category, BOOL) {
    for (auto& each : m_categories)
        if (each.get() == category) {
            m_active = category;
            RecalcLayout();
            return TRUE;
        }
    return FALSE;
}

void CMFCRibbonBar::AddToTabs(CMFCRibbonBaseElement* element) {
    if (element != nullptr)
        m_tabElements.emplace_back(element);
}

void CMFCRibbonBar::SetQuickAccessDefaultState(const CMFCRibbonQuickAccessToolBarDefaultState& state) {
    m_quick.clear();
    for (const auto& command : state.m_commands) {
        if (!command.Visible)
            continue;
        CMFCRibbonBaseElement* original = FindByID(command.Id, FALSE, TRUE);
        const auto* button = dynamic_cast<CMFCRibbonButton*>(original);
        auto copy =
            std::make_unique<CMFCRibbonButton>(command.Id, original != nullptr ? original->GetText() : u"",
                                               button == nullptr                   ? -1
                                               : button->GetImageIndex(FALSE) >= 0 ? button->GetImageIndex(FALSE)
                                                                                   : button->GetImageIndex(TRUE));
        // The picture of the element it stands for.
        if (original != nullptr)
            copy->SetImageStrips(original->GetImageStrip(FALSE), original->GetImageStrip(TRUE));
        m_quick.push_back(std::move(copy));
    }
}

CMFCRibbonBaseElement* CMFCRibbonBar::GetQuickAccess(int index) const {
    return index >= 0 && index < GetQuickAccessCount() ? m_quick[static_cast<size_t>(index)].get() : nullptr;
}

CMFCRibbonBaseElement* CMFCRibbonBar::FindByID(UINT id, BOOL, BOOL excludeQAT) const {
    for (auto& category : m_categories)
        if (CMFCRibbonBaseElement* found = category->FindByID(id))
            return found;
    if (m_mainPanel) {
        if (CMFCRibbonBaseElement* found = m_mainPanel->FindByID(id))
            return found;
        if (CMFCRibbonBaseElement* found = m_mainPanel->FindBottomByID(id))
            return found;
    }
    for (auto& element : m_tabElements)
        if (CMFCRibbonBaseElement* found = element->FindByID(id))
            return found;
    if (!excludeQAT)
        for (auto& element : m_quick)
            if (CMFCRibbonBaseElement* found = element->FindByID(id))
                return found;
    return nullptr;
}

void CMFCRibbonBar::GetElementsToUpdate(std::vector<CMFCRibbonBaseElement*>& elements) const {
    for (auto& category : m_categories)
        for (int p = 0; p < category->GetPanelCount(); ++p)
            for (int e = 0; e < category->GetPanel(p)->GetCount(); ++e)
                elements.push_back(category->GetPanel(p)->GetElement(e));
    for (auto& element : m_tabElements)
        elements.push_back(element.get());
    for (auto& element : m_quick)
        elements.push_back(element.get());
}

BOOL CMFCRibbonBar::LoadFromResource(UINT resourceId, LPCTSTR resourceType, HINSTANCE instance) {
    if (instance == nullptr)
        instance = AfxGetResourceHandle();
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(resourceId), resourceType);
    if (found == nullptr)
        return FALSE;
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(instance, found)));
    const DWORD size = SizeofResource(instance, found);
    if (bytes == nullptr || size == 0)
        return FALSE;
    return LoadFromXML(bytes, size);
}

BOOL CMFCRibbonBar::LoadFromXML(const char* text, size_t length) {
    using Data::Xml::XmlNode;
    std::unique_ptr<Data::Xml::XmlDocument> document;
    try {
        document =
            std::make_unique<Data::Xml::XmlDocument>(std::string_view(text, length), Outside::Mfc::Limits::RibbonXml);
    } catch (const Data::Xml::XmlParseError&) {
        return FALSE;
    } catch (const Data::Xml::XmlLimitError&) {
        return FALSE;
    }
    const XmlNode bar = document->Top().Child("AFX_RIBBON/RIBBON_BAR");
    if (bar.IsEmpty())
        return FALSE;
    HideKeyTips();
    m_hot = m_pressed = nullptr;
    m_hotPanel = m_pressedPanel = nullptr;
    m_categories.clear();
    m_tabElements.clear();
    m_quick.clear();
    m_active = nullptr;
    if (const XmlNode main = bar.Child("CATEGORY_MAIN"); !main.IsEmpty()) {
        if (const XmlNode button = bar.Child("BUTTON_MAIN"); !button.IsEmpty()) {
            m_ownedAppButton = std::make_unique<CMFCRibbonApplicationButton>();
            m_ownedAppButton->SetText(TextOf(button));
            m_ownedAppButton->SetKeys(TextOf(button, "KEYS"));
            m_ownedAppButton->SetImage(LoadStrip(StripOf(button, "IMAGE")));
            SetApplicationButton(m_ownedAppButton.get(), CSize(45, 45));
        }
        CMFCRibbonMainPanel* panel =
            AddMainCategory(TextOf(main, "NAME"), StripOf(main, "IMAGE_SMALL"), StripOf(main, "IMAGE_LARGE"));
        for (const XmlNode& node : main.Child("ELEMENTS").Children("ELEMENT"))
            if (CMFCRibbonBaseElement* element = MakeElement(node, 0))
                panel->Add(element);
        if (const XmlNode recent = main.Child("RECENT_FILE_LIST"); !recent.IsEmpty())
            panel->AddRecentFilesList(TextOf(recent, "LABEL"), ChildNumber(recent, "WIDTH", 300));
        for (const XmlNode& node : main.Child("ELEMENTS_BOTTOM").Children("ELEMENT"))
            panel->AddToBottom(new CMFCRibbonMainPanelButton(
                IdOf(node), TextOf(node), ChildNumber(node, "INDEX_SMALL", -1), ChildNumber(node, "INDEX_LARGE", -1)));
    }
    for (const XmlNode& node : bar.Child("CATEGORIES").Children("CATEGORY")) {
        CMFCRibbonCategory* category =
            AddCategory(TextOf(node, "NAME"), StripOf(node, "IMAGE_SMALL"), StripOf(node, "IMAGE_LARGE"));
        category->SetKeys(TextOf(node, "KEYS"));
        for (const XmlNode& p : node.Child("PANELS").Children("PANEL")) {
            CMFCRibbonPanel* panel = category->AddPanel(TextOf(p, "NAME"));
            panel->SetKeys(TextOf(p, "KEYS"));
            for (const XmlNode& e : p.Child("ELEMENTS").Children("ELEMENT"))
                if (CMFCRibbonBaseElement* element = MakeElement(e, 0))
                    panel->Add(element);
        }
    }
    for (const XmlNode& e : bar.Child("TAB_ELEMENTS/ELEMENTS").Children("ELEMENT"))
        if (CMFCRibbonBaseElement* element = MakeElement(e, 0))
            AddToTabs(element);
    if (const XmlNode quick = bar.Child("QAT_ELEMENTS"); !quick.IsEmpty()) {
        CMFCRibbonQuickAccessToolBarDefaultState state;
        for (const XmlNode& item : quick.Children("ITEM"))
            state.AddCommand(IdOf(item), ChildText(item, "VISIBLE") != "FALSE");
        SetQuickAccessDefaultState(state);
    }
    RecalcLayout();
    return TRUE;
}

void CMFCRibbonBar::RecalcLayout() {
    if (m_hWnd == nullptr)
        return;
    const MeasuringDC measuring(m_hWnd);
    HDC dc = measuring.Get();
    if (dc == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    // Every element learns its bar (those added by hand too).
    // Tab elements and quick access take the first category's strips.
    HBITMAP small = !m_categories.empty() ? m_categories.front()->m_smallImages : nullptr;
    HBITMAP large = !m_categories.empty() ? m_categories.front()->m_largeImages : nullptr;
    for (auto& element : m_tabElements)
        SetBarOfTree(element.get(), this, small, large);
    for (auto& element : m_quick)
        SetBarOfTree(element.get(), this, small, large);
    for (auto& category : m_categories)
        for (int p = 0; p < category->GetPanelCount(); ++p)
            for (int e = 0; e < category->GetPanel(p)->GetCount(); ++e)
                SetBarOfTree(category->GetPanel(p)->GetElement(e), this, category->m_smallImages,
                             category->m_largeImages);
    if (m_mainPanel)
        for (int i = 0; i < m_mainPanel->GetCount(); ++i)
            SetBarOfTree(m_mainPanel->GetElement(i), this, m_mainSmall, m_mainLarge);
    // The tab row: application button, quick access, tabs; tab elements at the right.
    int x = 0;
    if (m_appButton != nullptr) {
        const int picture = m_appButton->GetImageWidth() > 0 ? m_appButton->GetImageWidth() + 4 : 0;
        const int width = std::max(54, TextSize(dc, m_appButton->GetText()).cx + 24 + picture);
        m_appButton->SetRect(CRect(0, 0, width, kTabRow));
        m_appButton->SetParentBar(this);
        x = width + 4;
    }
    for (auto& element : m_quick) {
        element->SetParentBar(this);
        element->SetRect(CRect(x, 2, x + 22, kTabRow - 2));
        x += 24;
    }
    x += 6;
    for (auto& category : m_categories) {
        const int width = TextSize(dc, category->GetName()).cx + 20;
        category->m_tabRect = CRect(x, 3, x + width, kTabRow);
        x += width + 2;
    }
    int right = client.right - 4;
    for (auto it = m_tabElements.rbegin(); it != m_tabElements.rend(); ++it) {
        const CSize size = (*it)->GetRegularSize(dc);
        const int width = size.cx;
        (*it)->SetRect(CRect(right - width, 2, right, kTabRow - 2));
        right -= width + 2;
    }
    // Hidden categories' elements have no place.
    for (auto& category : m_categories)
        for (int p = 0; p < category->GetPanelCount(); ++p)
            for (int e = 0; e < category->GetPanel(p)->GetCount(); ++e)
                category->GetPanel(p)->GetElement(e)->SetRect(CRect());
    // The active category's panels at full size; on a narrow bar the panels from the right
    // become buttons until the rest fits.
    if (m_active != nullptr) {
        const int count = m_active->GetPanelCount();
        std::vector<int> widths(static_cast<size_t>(count));
        int needed = 4;
        for (int p = 0; p < count; ++p) {
            m_active->GetPanel(p)->m_collapsed = FALSE;
            widths[static_cast<size_t>(p)] = LayoutPanel(dc, m_active->GetPanel(p), 0);
            needed += widths[static_cast<size_t>(p)] + 3;
        }
        for (int p = count; p-- > 0 && needed > client.right;) {
            CMFCRibbonPanel* panel = m_active->GetPanel(p);
            const int width = CollapsedWidth(dc, panel);
            needed += width - widths[static_cast<size_t>(p)];
            widths[static_cast<size_t>(p)] = width;
            panel->m_collapsed = TRUE;
        }
        int px = 4;
        for (int p = 0; p < count; ++p) {
            CMFCRibbonPanel* panel = m_active->GetPanel(p);
            int width = widths[static_cast<size_t>(p)];
            if (panel->m_collapsed) {
                for (int e = 0; e < panel->GetCount(); ++e)
                    panel->GetElement(e)->SetRect(CRect());
            } else {
                width = LayoutPanel(dc, panel, px);
            }
            panel->m_rect = CRect(px, kPanelTop, px + width, kBarHeight - 2);
            px += width + 3;
        }
    }
    // What was under the pointer may have moved: the next motion finds it again.
    if (m_hot != nullptr)
        m_hot->SetHighlighted(FALSE);
    m_hot = nullptr;
    m_hotPanel = nullptr;
    Invalidate(FALSE);
}

void CMFCRibbonBar::OnPaint() {
    ClientPaint paint(this);
    HDC dc = paint.m_hDC;
    if (dc == nullptr)
        return;
    const CRect& client = paint.Client;
    Fill(dc, CRect(0, 0, client.right, kTabRow), m_windows7 ? RGB(219, 229, 241) : kTabRowColour);
    Fill(dc, CRect(0, kTabRow, client.right, client.bottom), kBackground);
    Fill(dc, CRect(0, client.bottom - 1, client.right, client.bottom), kBorder);
    if (m_appButton != nullptr)
        m_appButton->OnDraw(dc);
    for (auto& element : m_quick)
        element->OnDraw(dc);
    for (auto& category : m_categories) {
        const bool active = category.get() == m_active;
        if (active) {
            Fill(dc, category->m_tabRect, kBackground);
            Frame(dc,
                  CRect(category->m_tabRect.left, category->m_tabRect.top, category->m_tabRect.right,
                        category->m_tabRect.bottom + 1),
                  kBorder);
            Fill(dc,
                 CRect(category->m_tabRect.left + 1, category->m_tabRect.bottom - 1, category->m_tabRect.right - 1,
                       category->m_tabRect.bottom + 1),
                 kBackground);
        }
        Text(dc, category->m_tabRect, category->GetName(), RGB(30, 30, 30), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    for (auto& element : m_tabElements)
        element->OnDraw(dc);
    if (m_active != nullptr)
        for (int p = 0; p < m_active->GetPanelCount(); ++p) {
            CMFCRibbonPanel* panel = m_active->GetPanel(p);
            Fill(dc,
                 CRect(panel->m_rect.right + 1, panel->m_rect.top + 4, panel->m_rect.right + 2,
                       panel->m_rect.bottom - 4),
                 kBorder);
            if (panel->IsCollapsed()) {
                panel->DrawCollapsed(dc, panel == m_hotPanel);
                continue;
            }
            for (int e = 0; e < panel->GetCount(); ++e)
                panel->GetElement(e)->OnDraw(dc);
            Text(dc,
                 CRect(panel->m_rect.left, panel->m_rect.bottom - kPanelLabel, panel->m_rect.right,
                       panel->m_rect.bottom),
                 panel->GetName(), kLabel, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    DrawKeyTips(dc);
}

CMFCRibbonBaseElement* CMFCRibbonBar::HitTest(CPoint point) const {
    if (m_appButton != nullptr && m_appButton->GetRect().PtInRect(point))
        return m_appButton;
    for (auto& element : m_quick)
        if (element->GetRect().PtInRect(point))
            return element.get();
    for (auto& element : m_tabElements)
        if (element->GetRect().PtInRect(point))
            return element.get();
    if (m_active != nullptr)
        for (int p = 0; p < m_active->GetPanelCount(); ++p)
            for (int e = 0; e < m_active->GetPanel(p)->GetCount(); ++e) {
                CMFCRibbonBaseElement* element = m_active->GetPanel(p)->GetElement(e);
                if (element->IsVisible() && element->GetRect().PtInRect(point))
                    return element;
            }
    return nullptr;
}

CMFCRibbonPanel* CMFCRibbonBar::CollapsedPanelAt(CPoint point) const {
    if (m_active != nullptr)
        for (int p = 0; p < m_active->GetPanelCount(); ++p)
            if (CMFCRibbonPanel* panel = m_active->GetPanel(p); panel->IsCollapsed() && panel->m_rect.PtInRect(point))
                return panel;
    return nullptr;
}

void CMFCRibbonBar::SetHot(CMFCRibbonBaseElement* element, CMFCRibbonPanel* panel) {
    if (element == m_hot && panel == m_hotPanel)
        return;
    if (m_hot != nullptr) {
        m_hot->SetHighlighted(FALSE);
        const CRect r = m_hot->GetRect();
        InvalidateRect(&r, FALSE);
    }
    if (m_hotPanel != nullptr)
        InvalidateRect(&m_hotPanel->m_rect, FALSE);
    m_hot = element;
    m_hotPanel = panel;
    if (m_hot != nullptr) {
        m_hot->SetHighlighted(TRUE);
        const CRect r = m_hot->GetRect();
        InvalidateRect(&r, FALSE);
    }
    if (m_hotPanel != nullptr)
        InvalidateRect(&m_hotPanel->m_rect, FALSE);
    // No message tells the bar that the pointer left it: a timer looks.
    if (m_hWnd != nullptr) {
        if (m_hot != nullptr || m_hotPanel != nullptr)
            SetTimer(kHotTimer, 100, nullptr);
        else
            KillTimer(kHotTimer);
    }
}

void CMFCRibbonBar::OnMouseMove(UINT, CPoint point) {
    CMFCRibbonBaseElement* element = HitTest(point);
    // A disabled element under the pointer is not highlighted, nor is it when it is enabled later.
    if (element != nullptr && (element->IsDisabled() || element->IsStatic() || element->IsSeparator()))
        element = nullptr;
    SetHot(element, element == nullptr ? CollapsedPanelAt(point) : nullptr);
}

void CMFCRibbonBar::OnTimer(UINT_PTR id) {
    if (id != kHotTimer)
        return;
    POINT screen{};
    CRect bounds;
    GetWindowRect(&bounds);
    if (!GetCursorPos(&screen) || !bounds.PtInRect(screen))
        SetHot(nullptr, nullptr);
}

void CMFCRibbonBar::OnLButtonDown(UINT, CPoint point) {
    HideKeyTips();
    m_pressed = HitTest(point);
    m_pressedPanel = m_pressed == nullptr ? CollapsedPanelAt(point) : nullptr;
    if (m_pressed == nullptr && m_pressedPanel == nullptr)
        for (auto& category : m_categories)
            if (category->m_tabRect.PtInRect(point)) {
                SetActiveCategory(category.get());
                return;
            }
}

void CMFCRibbonBar::OnLButtonUp(UINT, CPoint point) {
    CMFCRibbonBaseElement* pressed = m_pressed;
    CMFCRibbonPanel* pressedPanel = m_pressedPanel;
    m_pressed = nullptr;
    m_pressedPanel = nullptr;
    if (pressed != nullptr && pressed == HitTest(point))
        pressed->OnClick(point);
    else if (pressedPanel != nullptr && pressedPanel == CollapsedPanelAt(point))
        pressedPanel->ShowPopup(this);
}

// Key tips.

std::vector<CMFCRibbonBar::KeyTip> CMFCRibbonBar::KeyTips() const {
    std::vector<KeyTip> tips;
    auto add = [&](const CString& keys, const CRect& r, bool large, CMFCRibbonBaseElement* element,
                   CMFCRibbonCategory* category, CMFCRibbonPanel* panel) {
        if (keys.IsEmpty() || r.IsRectEmpty())
            return;
        // Over the lower edge of the tab row's buttons and tabs, under the middle of a large
        // element, at the left of a small one.
        const int width = 8 * keys.GetLength() + 8, height = 16;
        const int x = large ? (r.left + r.right - width) / 2 : r.left + 4;
        const int y = m_keyTipLevel == 1 ? r.bottom - 5
                      : large            ? r.bottom - height / 2 - 2
                                         : r.top + (r.Height() - height) / 2 + 6;
        tips.push_back({keys, CRect(x, y, x + width, y + height), element, category, panel});
    };
    if (m_keyTipLevel == 1) {
        if (m_appButton != nullptr)
            add(m_appButton->GetKeys(), m_appButton->GetRect(), true, m_appButton, nullptr, nullptr);
        for (auto& element : m_tabElements)
            add(element->GetKeys(), element->GetRect(), true, element.get(), nullptr, nullptr);
        for (auto& category : m_categories)
            add(category->GetKeys(), category->m_tabRect, true, nullptr, category.get(), nullptr);
    } else if (m_keyTipLevel == 2 && m_active != nullptr) {
        for (int p = 0; p < m_active->GetPanelCount(); ++p) {
            CMFCRibbonPanel* panel = m_active->GetPanel(p);
            if (panel->IsCollapsed()) {
                add(panel->GetKeys(), panel->m_rect, true, nullptr, nullptr, panel);
                continue;
            }
            for (int e = 0; e < panel->GetCount(); ++e) {
                CMFCRibbonBaseElement* element = panel->GetElement(e);
                if (element->IsVisible() && !element->IsDisabled())
                    add(element->GetKeys(), element->GetRect(), element->IsLarge(), element, nullptr, nullptr);
            }
        }
    }
    return tips;
}

void CMFCRibbonBar::DrawKeyTips(HDC dc) {
    for (const KeyTip& tip : KeyTips()) {
        Fill(dc, tip.At, RGB(64, 64, 64));
        Text(dc, tip.At, tip.Keys, RGB(255, 255, 255), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

void CMFCRibbonBar::ShowKeyTips() {
    if (m_keyTipLevel != 0) {
        HideKeyTips();
        return;
    }
    if (m_hWnd == nullptr)
        return;
    m_keyTipLevel = 1;
    m_keyTyped.Empty();
    SetHot(nullptr, nullptr);
    // The bar takes the keys while its tips show; the window that had them gets them back.
    const HWND focus = ::GetFocus();
    m_keyTipFocus = focus != m_hWnd ? focus : nullptr;
    ::SetFocus(m_hWnd);
    Invalidate(FALSE);
}

void CMFCRibbonBar::HideKeyTips() {
    if (m_keyTipLevel == 0)
        return;
    m_keyTipLevel = 0;
    m_keyTyped.Empty();
    const HWND focus = m_keyTipFocus;
    m_keyTipFocus = nullptr;
    if (m_hWnd != nullptr) {
        Invalidate(FALSE);
        if (::GetFocus() == m_hWnd)
            ::SetFocus(focus != nullptr && ::IsWindow(focus) ? focus : ::GetParent(m_hWnd));
    }
}

BOOL CMFCRibbonBar::ProcessKeyTip(TCHAR letter) {
    if (m_keyTipLevel == 0)
        ShowKeyTips();
    if (m_keyTipLevel == 0)
        return FALSE;
    CString typed = m_keyTyped;
    typed += Outside::User::KeyTipUpper(letter);
    const std::vector<KeyTip> tips = KeyTips();
    std::vector<std::u16string> keys;
    for (const KeyTip& tip : tips)
        keys.push_back(tip.Keys.Str());
    const Outside::User::KeyTipMatch match = Outside::User::MatchKeyTip(keys, typed.Str());
    if (match.Exact < 0) {
        m_keyTyped = match.Prefix ? typed : CString();
        return match.Prefix;
    }
    const KeyTip* exact = &tips[match.Exact];
    m_keyTyped.Empty();
    if (exact->Category != nullptr) {
        SetActiveCategory(exact->Category);
        m_keyTipLevel = 2;
        Invalidate(FALSE);
        return TRUE;
    }
    // The keys go back before the element acts: it may open a menu or a dialog.
    const KeyTip chosen = *exact;
    HideKeyTips();
    if (chosen.Panel != nullptr) {
        chosen.Panel->ShowPopup(this);
    } else if (chosen.Element != nullptr) {
        const CRect r = chosen.Element->GetRect();
        chosen.Element->OnClick(CPoint(r.left + 1, r.top + 1));
    }
    return TRUE;
}

void CMFCRibbonBar::OnKeyDown(UINT key, UINT, UINT) {
    if (m_keyTipLevel == 0)
        return;
    if (key == VK_ESCAPE) {
        if (m_keyTipLevel == 2 && m_keyTyped.IsEmpty()) {
            m_keyTipLevel = 1;
            Invalidate(FALSE);
        } else if (!m_keyTyped.IsEmpty()) {
            m_keyTyped.Empty();
        } else {
            HideKeyTips();
        }
    }
}

void CMFCRibbonBar::OnChar(UINT character, UINT, UINT) {
    if (m_keyTipLevel != 0 && character > u' ' && character != 0x7F)
        ProcessKeyTip(static_cast<TCHAR>(character));
}

void CMFCRibbonBar::OnKillFocus(CWnd*) {
    // Another window took the keys: the tips go, and the focus stays where it went.
    m_keyTipFocus = nullptr;
    if (m_keyTipLevel != 0) {
        m_keyTipLevel = 0;
        m_keyTyped.Empty();
        Invalidate(FALSE);
    }
}

// The status bar.

IMPLEMENT_DYNAMIC(CMFCRibbonStatusBar, CPane)

BEGIN_MESSAGE_MAP(CMFCRibbonStatusBar, CPane)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONUP()
ON_WM_SIZE()
END_MESSAGE_MAP()

CMFCRibbonStatusBar::CMFCRibbonStatusBar() = default;

CMFCRibbonStatusBar::~CMFCRibbonStatusBar() {
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

BOOL CMFCRibbonStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
    if (parent == nullptr || parent->m_hWnd == nullptr)
        return FALSE;
    m_dwStyle = style & 0xFFFF;
    LPCTSTR name = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    if (!CreateEx(0, name, u"Status", (style & 0xFFFF0000) | WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 100, 22, parent->m_hWnd,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id))))
        return FALSE;
    if (auto* frame = dynamic_cast<CFrameWndEx*>(parent)) {
        frame->SetStatusBar(this);
        frame->RecalcLayout();
    }
    return TRUE;
}

CSize CMFCRibbonStatusBar::CalcFixedLayout(BOOL, BOOL) { return CSize(32767, 24); }

void CMFCRibbonStatusBar::AddElement(CMFCRibbonBaseElement* element, LPCTSTR, BOOL visible) {
    if (element == nullptr)
        return;
    element->SetParentBar(this);
    element->SetVisible(visible);
    m_elements.emplace_back(element);
}

void CMFCRibbonStatusBar::AddExtendedElement(CMFCRibbonBaseElement* element, LPCTSTR, BOOL visible) {
    if (element == nullptr)
        return;
    element->SetParentBar(this);
    element->SetVisible(visible);
    m_extended.emplace_back(element);
}

void CMFCRibbonStatusBar::AddSeparator() { AddElement(new CMFCRibbonSeparator(), nullptr); }

void CMFCRibbonStatusBar::RemoveAll() {
    m_elements.clear();
    m_extended.clear();
}

CMFCRibbonBaseElement* CMFCRibbonStatusBar::GetElement(int index) const {
    return index >= 0 && index < GetCount() ? m_elements[static_cast<size_t>(index)].get() : nullptr;
}

CMFCRibbonBaseElement* CMFCRibbonStatusBar::GetExElement(int index) const {
    return index >= 0 && index < GetExCount() ? m_extended[static_cast<size_t>(index)].get() : nullptr;
}

CMFCRibbonBaseElement* CMFCRibbonStatusBar::FindElement(UINT id) const {
    for (auto& element : m_elements)
        if (CMFCRibbonBaseElement* found = element->FindByID(id))
            return found;
    for (auto& element : m_extended)
        if (CMFCRibbonBaseElement* found = element->FindByID(id))
            return found;
    return nullptr;
}

void CMFCRibbonStatusBar::GetElementsToUpdate(std::vector<CMFCRibbonBaseElement*>& elements) const {
    for (auto& element : m_elements)
        elements.push_back(element.get());
    for (auto& element : m_extended)
        elements.push_back(element.get());
}

void CMFCRibbonStatusBar::RecalcLayout() {
    if (m_hWnd == nullptr)
        return;
    const MeasuringDC measuring(m_hWnd);
    HDC dc = measuring.Get();
    if (dc == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    int right = client.right - 2;
    for (auto it = m_extended.rbegin(); it != m_extended.rend(); ++it) {
        if (!(*it)->IsVisible()) {
            (*it)->SetRect(CRect());
            continue;
        }
        const int width = (*it)->GetRegularSize(dc).cx;
        (*it)->SetRect(CRect(right - width, client.top + 1, right, client.bottom - 1));
        right -= width + 2;
    }
    int x = 2;
    for (auto& element : m_elements) {
        if (!element->IsVisible()) {
            element->SetRect(CRect());
            continue;
        }
        const int width =
            std::min(static_cast<int>(element->GetRegularSize(dc).cx), std::max(0, static_cast<int>(right - x)));
        element->SetRect(width > 0 ? CRect(x, client.top + 1, x + width, client.bottom - 1) : CRect());
        x += width + 2;
    }
    Invalidate(FALSE);
}

void CMFCRibbonStatusBar::OnPaint() {
    ClientPaint paint(this);
    HDC dc = paint.m_hDC;
    if (dc == nullptr)
        return;
    const CRect& client = paint.Client;
    Fill(dc, client, RGB(214, 219, 233));
    Fill(dc, CRect(0, 0, client.right, 1), RGB(160, 170, 190));
    for (auto& element : m_elements)
        if (element->IsVisible())
            element->OnDraw(dc);
    for (auto& element : m_extended)
        if (element->IsVisible()) {
            const CRect r = element->GetRect();
            Fill(dc, CRect(r.left - 2, r.top + 3, r.left - 1, r.bottom - 3), RGB(160, 170, 190));
            element->OnDraw(dc);
        }
}

void CMFCRibbonStatusBar::OnLButtonUp(UINT, CPoint point) {
    for (auto* list : {&m_elements, &m_extended})
        for (auto& element : *list)
            if (element->IsVisible() && element->GetRect().PtInRect(point)) {
                element->OnClick(point);
                return;
            }
}
