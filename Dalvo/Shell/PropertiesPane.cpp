/*
 * Provides the text helpers and the base window that the property panes share. OnCreate sets up
 * the pane in a fixed order and calls virtual methods where a derived pane adds its own controls,
 * property tree and toolbar. AdjustLayout stacks these from top to bottom and is run again on each
 * size change. Values reach the grid as text through SetText, so that what the program writes is
 * not marked as an edit by the user.
 */
#include "PropertiesPane.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// The grid's control id in every pane.
constexpr UINT GridId = 2;

} // namespace

namespace DalvoPane {

// An id that cannot be loaded gives an empty text, not an error.
CString Text(UINT id) {
    CString text;
    if (!text.LoadString(id))
        return CString();
    return text;
}

// Replaces the first "%i" by hand, so the resource text is not used as a printf format: "Item %i"
// with 3 becomes "Item 3". A text without "%i" comes back without the number.
CString Numbered(UINT id, long long number) {
    std::u16string text = Text(id).Str();
    const std::size_t at = text.find(u"%i");
    const std::string digits = std::to_string(number);
    const std::u16string wide(digits.begin(), digits.end());
    if (at != std::u16string::npos)
        text.replace(at, 2, wide);
    return CString(text);
}

CString Format(const char* format, ...) {
    char buffer[128];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0)
        return CString();
    // vsnprintf returns the length the full text would have had, so it is capped at the 127
    // characters that fit. Printing 1e200 with "%f" needs 208 characters and keeps the first 127.
    return CString::FromUtf8(std::string(buffer, static_cast<std::size_t>(std::min<int>(length, sizeof buffer - 1))));
}

// Ends at the width or at the first zero byte, whichever comes first; a null pointer gives an
// empty text. Bytes above 127 are not decoded as UTF-8: 0xE9 becomes the character U+00E9.
CString Bytes(const std::uint8_t* bytes, std::size_t width) {
    std::u16string text;
    for (std::size_t i = 0; bytes != nullptr && i < width && bytes[i] != 0; ++i)
        text += static_cast<char16_t>(bytes[i]); // one character per byte, as stored
    return CString(text);
}

// The row starts with an empty string as its value, which fixes its type as text; numbers are
// therefore formatted before they go to SetText. A description id of 0 means no description.
CMFCPropertyGridProperty* ReadOnlyRow(const CString& name, UINT descriptionId) {
    const CString description = descriptionId != 0 ? Text(descriptionId) : CString();
    auto* row = new CMFCPropertyGridProperty(name, COleVariant(u""), description);
    row->AllowEdit(FALSE);
    return row;
}

CMFCPropertyGridProperty* ReadOnlyRow(UINT nameId, UINT descriptionId) {
    return ReadOnlyRow(Text(nameId), descriptionId);
}

// With valueList the grid shows the values of the sub-rows together on the group's own line.
CMFCPropertyGridProperty* ReadOnlyGroup(const CString& name, bool valueList) {
    auto* group = new CMFCPropertyGridProperty(name, 0, valueList ? TRUE : FALSE);
    group->AllowEdit(FALSE);
    return group;
}

void SetText(CMFCPropertyGridProperty* row, const CString& text) {
    if (row == nullptr)
        return;
    // A value the pane writes is the row's original: only the user's edits count as
    // modified (and are drawn bold).
    const COleVariant value(text);
    row->SetOriginalValue(value);
    row->SetValue(value);
}

} // namespace DalvoPane

void CPaneToolBar::OnUpdateCmdUI(CFrameWnd*, BOOL disableIfNoHandler) {
    // The pane that owns the bar answers for its buttons.
    CMFCToolBar::OnUpdateCmdUI(reinterpret_cast<CFrameWnd*>(GetOwner()), disableIfNoHandler);
}

BEGIN_MESSAGE_MAP(CPropertiesPane, CDockablePane)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_SETTINGCHANGE()
ON_WM_CLOSE()
ON_COMMAND(ID_PANE_EXPAND_ALL, OnExpandAllProperties)
ON_UPDATE_COMMAND_UI(ID_PANE_EXPAND_ALL, OnUpdateExpandAllProperties)
ON_COMMAND(ID_PANE_SORT_ALPHABETIC, OnSortAlphabetic)
ON_UPDATE_COMMAND_UI(ID_PANE_SORT_ALPHABETIC, OnUpdateSortAlphabetic)
END_MESSAGE_MAP()

BOOL CPropertiesPane::CreateInFrame(CWnd* frame, UINT titleId, UINT id, DWORD side, int width, DWORD paneStyle) {
    // Create sends WM_CREATE, so OnCreate has run and the grid and its tree exist before this
    // method returns TRUE. A missing icon is not a failure.
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_FLOAT_MULTI | side;
    if (!Create(DalvoPane::Text(titleId), frame, CRect(0, 0, width, 200), TRUE, id, style, AFX_CBRS_REGULAR_TABS,
                paneStyle))
        return FALSE;
    if (HICON icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_PANE_ICON)))
        SetIcon(icon, FALSE);
    EnableDocking(CBRS_ALIGN_ANY);
    return TRUE;
}

// Returning -1 at any step makes the creation of the window fail. The grid must exist before its
// font is set and before BuildPropertyTree adds properties to it.
int CPropertiesPane::OnCreate(CREATESTRUCTW* create) {
    if (CDockablePane::OnCreate(create) == -1)
        return -1;
    SetControlBarStyle(GetControlBarStyle() & ~static_cast<DWORD>(AFX_CBRS_CLOSE));
    if (!CreateExtraControls())
        return -1;
    // The controls start with an empty rectangle, and AdjustLayout at the end gives them their
    // places.
    const CRect none(0, 0, 0, 0);
    if (!m_wndPropList.Create(WS_VISIBLE | WS_CHILD, none, this, GridId))
        return -1;
    ApplyGridFont();
    m_wndPropList.EnableHeaderCtrl(TRUE, u"Property", u"Value");
    m_wndPropList.EnableDescriptionArea();
    m_wndPropList.SetVSDotNetLook();
    m_wndPropList.MarkModifiedProperties();
    BuildPropertyTree();
    // A pane may have no toolbar; ToolBar then returns null and the grid moves up to take the
    // space.
    if (CPaneToolBar* bar = ToolBar()) {
        if (!bar->Create(this, AFX_DEFAULT_TOOLBAR_STYLE | CBRS_TOOLTIPS, ToolBarResource()))
            return -1;
        // Locked: the user cannot customise the pane toolbars.
        bar->LoadToolBar(ToolBarResource(), 0, 0, TRUE);
        bar->LoadBitmap(ToolBarImages(), 0, 0, TRUE);
        bar->SetPaneStyle(bar->GetPaneStyle() &
                          ~static_cast<DWORD>(CBRS_GRIPPER | CBRS_SIZE_DYNAMIC | CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM |
                                              CBRS_BORDER_LEFT | CBRS_BORDER_RIGHT));
        // The pane is made the owner and routing through the frame is turned off, so the buttons'
        // commands reach the pane's message map. OnUpdateCmdUI relies on the same owner for the
        // button states.
        bar->SetOwner(this);
        bar->SetRouteCommandsViaFrame(FALSE);
        bar->ShowWindow(SW_SHOW);
    }
    AdjustLayout();
    return 0;
}

// WM_SIZE can arrive before all controls exist, which is why AdjustLayout tests each window
// handle.
void CPropertiesPane::OnSize(UINT type, int cx, int cy) {
    CDockablePane::OnSize(type, cx, cy);
    AdjustLayout();
}

void CPropertiesPane::OnSetFocus(CWnd* old) {
    CDockablePane::OnSetFocus(old);
    if (PassesFocusToGrid() && m_wndPropList.m_hWnd != nullptr)
        m_wndPropList.SetFocus();
}

// The grid's font follows the system's menu font, so it is made anew when settings change.
void CPropertiesPane::OnSettingChange(UINT flags, LPCTSTR section) {
    CDockablePane::OnSettingChange(flags, section);
    ApplyGridFont();
}

void CPropertiesPane::OnClose() {
    if (!IgnoresClose())
        CDockablePane::OnClose();
}

// top moves down past each part that is present, and the grid takes the rest.
void CPropertiesPane::AdjustLayout() {
    if (m_hWnd == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    int top = client.top + LayoutAboveToolBar(client);
    constexpr UINT place = SWP_NOACTIVATE | SWP_NOZORDER;
    if (CPaneToolBar* bar = ToolBar(); bar != nullptr && bar->m_hWnd != nullptr) {
        const int height = bar->CalcFixedLayout(FALSE, TRUE).cy;
        bar->SetWindowPos(nullptr, client.left, top, client.Width(), height, place);
        top += height;
    }
    // In a pane lower than the parts above the grid the difference is negative: a bottom of 40
    // with a top of 60 gives a height of 0, not -20.
    if (m_wndPropList.m_hWnd != nullptr)
        m_wndPropList.SetWindowPos(nullptr, client.left, top, client.Width(), std::max(0, client.bottom - top), place);
}

// The face comes from the default GUI font; height, weight and italic come from the menu font. If
// the system metrics cannot be read, the default font's own values stay.
void CPropertiesPane::ApplyGridFont() {
    m_fntPropList.DeleteObject();
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font.lfHeight = metrics.lfMenuFont.lfHeight;
        font.lfWeight = metrics.lfMenuFont.lfWeight;
        font.lfItalic = metrics.lfMenuFont.lfItalic;
    }
    m_fntPropList.CreateFontIndirect(&font);
    if (m_wndPropList.m_hWnd != nullptr)
        m_wndPropList.SetFont(m_fntPropList, TRUE);
}

// The alphabetic view is a flat list without groups to expand, so the command has no effect there
// although its button stays enabled.
void CPropertiesPane::OnExpandAllProperties() {
    if (m_wndPropList.IsAlphabeticMode())
        return;
    m_wndPropList.ExpandAll();
    m_wndPropList.AdjustLayout();
}

void CPropertiesPane::OnUpdateExpandAllProperties(CCmdUI* ui) { ui->Enable(TRUE); }

// One command switches both ways, and the update handler below shows the current mode as a checked
// button.
void CPropertiesPane::OnSortAlphabetic() { m_wndPropList.SetAlphabeticMode(!m_wndPropList.IsAlphabeticMode()); }

void CPropertiesPane::OnUpdateSortAlphabetic(CCmdUI* ui) { ui->SetCheck(m_wndPropList.IsAlphabeticMode() ? 1 : 0); }
