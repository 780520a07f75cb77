#pragma once

// What Dalvo's property panes share: the grid with its font and settings, the pane
// toolbars, the layout and the expand and sort commands.

#include "Resource.h"

#include <Outside/Mfc/AfxControlBars.h>
#include <Outside/Mfc/AfxGdi.h>
#include <Outside/Mfc/AfxPropertyGridCtrl.h>

#include <cstdint>
#include <string>

// A pane's toolbar: its buttons take their state from the pane that owns them, and it
// never shows in the frame's lists of toolbars.
class CPaneToolBar : public CMFCToolBar {
public:
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    BOOL AllowShowOnList() const override { return FALSE; }
};

class CToolBarFile : public CPaneToolBar {};
class CToolBarPoint : public CPaneToolBar {};

// A dockable pane holding one property grid (control id 2) and, for some, a toolbar.
class CPropertiesPane : public CDockablePane {
public:
    CPropertiesPane() = default;
    ~CPropertiesPane() override = default;

    // Makes the pane in a frame: titled by a string of the resources, at the frame's edge
    // `side` (CBRS_LEFT, CBRS_RIGHT) and `width` wide, with the panes' icon and able to dock
    // at any edge. The frame docks it.
    BOOL CreateInFrame(CWnd* frame, UINT titleId, UINT id, DWORD side, int width,
                       DWORD paneStyle = AFX_DEFAULT_DOCKING_PANE_STYLE);
    // Places the pane's children (nothing while the pane has no window).
    void AdjustLayout();

    CMFCPropertyGridCtrl m_wndPropList;
    CFont m_fntPropList;

protected:
    int OnCreate(CREATESTRUCTW* create);
    void OnSize(UINT type, int cx, int cy);
    void OnSetFocus(CWnd* old);
    void OnSettingChange(UINT flags, LPCTSTR section);
    void OnClose();
    void OnExpandAllProperties();
    void OnUpdateExpandAllProperties(CCmdUI* ui);
    void OnSortAlphabetic();
    void OnUpdateSortAlphabetic(CCmdUI* ui);

    // The pane's own parts of creation and layout.
    virtual BOOL CreateExtraControls() { return TRUE; }
    virtual void BuildPropertyTree() {}
    // The toolbar with its resource and image strip, or none.
    virtual CPaneToolBar* ToolBar() { return nullptr; }
    virtual UINT ToolBarResource() const { return 0; }
    virtual UINT ToolBarImages() const { return 0; }
    // The height above the toolbar that the pane's other controls take.
    virtual int LayoutAboveToolBar(const CRect&) { return 0; }
    // The point and cross-section panes hand the focus to the grid; the main frame's
    // panes ignore close requests.
    virtual bool PassesFocusToGrid() const { return true; }
    virtual bool IgnoresClose() const { return false; }

    void ApplyGridFont();
    DECLARE_MESSAGE_MAP()
};

// Helpers of the panes' texts.
namespace DalvoPane {
// A string of the resources, empty when there is none.
CString Text(UINT id);
// A string of the resources with its "%i" replaced by the number.
CString Numbered(UINT id, long long number);
// printf formatting of numbers, without the locale's say.
CString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Bytes of a file as text: up to the first zero byte, at most `width` of them.
CString Bytes(const std::uint8_t* bytes, std::size_t width);
// A row: a text value, a description (0: none) and editing off.
CMFCPropertyGridProperty* ReadOnlyRow(UINT nameId, UINT descriptionId);
CMFCPropertyGridProperty* ReadOnlyRow(const CString& name, UINT descriptionId);
// A group (a value list when asked), editing off.
CMFCPropertyGridProperty* ReadOnlyGroup(const CString& name, bool valueList);
void SetText(CMFCPropertyGridProperty* row, const CString& text);
} // namespace DalvoPane
