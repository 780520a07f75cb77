#pragma once

// The property grid: rows of named values in groups, edited in place, with a header, a
// description area and a scroll bar of its own.

#include <Outside/Mfc/AfxDisp.h>
#include <Outside/Mfc/AfxWin.h>

#include <atomic>
#include <vector>

// What a row offers besides its text.
#define AFX_PROP_HAS_LIST 0x0001
#define AFX_PROP_HAS_BUTTON 0x0002
#define AFX_PROP_HAS_SPIN 0x0004
// The id of the in-place editor ("Edit" or "ComboBox").
#define AFX_PROPLIST_ID_INPLACE 3

// A registered message whose number is taken on first use (from any thread).
struct AFX_API CAfxRegisteredMessage {
    const char16_t* m_lpszName;
    mutable std::atomic<UINT> m_nMessage;
    operator UINT() const;
};
// To the grid's owner after a committed change: the grid's id in WPARAM, the row in LPARAM.
AFX_API extern const CAfxRegisteredMessage AFX_WM_PROPERTY_CHANGED;

class CMFCPropertyGridCtrl;

class AFX_API CMFCPropertyGridProperty : public CObject {
    DECLARE_DYNAMIC(CMFCPropertyGridProperty)
    friend class CMFCPropertyGridCtrl;

public:
    // A group (or, with isValueList, a row whose value is made of its sub-items).
    explicit CMFCPropertyGridProperty(const CString& groupName, DWORD_PTR data = 0, BOOL isValueList = FALSE);
    // A value row.
    CMFCPropertyGridProperty(const CString& name, const COleVariant& value, LPCTSTR description = nullptr,
                             DWORD_PTR data = 0, LPCTSTR editMask = nullptr, LPCTSTR editTemplate = nullptr,
                             LPCTSTR validChars = nullptr);
    ~CMFCPropertyGridProperty() override;

    BOOL AddSubItem(CMFCPropertyGridProperty* item);
    BOOL RemoveSubItem(CMFCPropertyGridProperty*& item, BOOL destroy = TRUE);
    int GetSubItemsCount() const { return static_cast<int>(m_lstSubItems.size()); }
    CMFCPropertyGridProperty* GetSubItem(int index) const;
    CMFCPropertyGridProperty* GetParent() const { return m_pParent; }

    BOOL AddOption(LPCTSTR option, BOOL noDuplicates = TRUE);
    void RemoveAllOptions();
    int GetOptionCount() const { return static_cast<int>(m_lstOptions.size()); }
    LPCTSTR GetOption(int index) const;

    LPCTSTR GetName() const { return m_strName; }
    void SetName(LPCTSTR name, BOOL redraw = TRUE);
    virtual const COleVariant& GetValue() const { return m_varValue; }
    virtual void SetValue(const COleVariant& value);
    const COleVariant& GetOriginalValue() const { return m_varValueOrig; }
    void SetOriginalValue(const COleVariant& value);
    virtual void ResetOriginalValue();
    BOOL IsModified() const { return m_bIsModified; }
    LPCTSTR GetDescription() const { return m_strDescr; }
    void SetDescription(const CString& description) { m_strDescr = description; }
    DWORD_PTR GetData() const { return m_dwData; }
    void SetData(DWORD_PTR data) { m_dwData = data; }

    // Integer rows: spin buttons within [minimum, maximum]; an edited value is brought
    // into the range, and the Up and Down keys step it while the editor is open.
    void EnableSpinControl(BOOL enable = TRUE, int minimum = 0, int maximum = 0);
    int GetSpinMinimum() const { return m_nMinValue; }
    int GetSpinMaximum() const { return m_nMaxValue; }
    // Steps the value of a spin row by delta within its range (the open editor follows).
    void SpinBy(int delta);
    // An option row that allows editing takes typed text as well as a choice of the list.
    void AllowEdit(BOOL allow = TRUE) { m_bAllowEdit = allow; }
    BOOL IsAllowEdit() const { return m_bAllowEdit; }
    virtual BOOL Enable(BOOL enable = TRUE);
    BOOL IsEnabled() const { return m_bEnabled; }
    virtual void Show(BOOL show = TRUE, BOOL adjustLayout = TRUE);
    BOOL IsVisible() const { return m_bVisible; }
    virtual void Expand(BOOL expand = TRUE);
    BOOL IsExpanded() const { return m_bExpanded; }
    BOOL IsGroup() const { return m_bGroup; }
    BOOL IsInPlaceEditing() const { return m_bInPlaceEdit; }
    BOOL IsSelected() const;
    CRect GetRect() const { return m_Rect; }
    CMFCPropertyGridCtrl* GetWndList() const { return m_pWndList; }

    // A button at the value's right end (the has-button flag).
    virtual BOOL HasButton() const;
    virtual void OnClickButton(CPoint point);
    // The in-place editor's text into the value; false (editor kept) when it does not parse.
    virtual BOOL OnUpdateValue();
    // The value as shown, and a text parsed into the value's type (false when it does not parse).
    virtual CString FormatProperty();
    virtual BOOL TextToVar(const CString& text);
    virtual void OnDrawValue(HDC dc, CRect rect);
    virtual void OnDrawButton(HDC dc, CRect rect);
    void Redraw();

    DWORD m_dwFlags = 0;
    BOOL m_bButtonIsDown = FALSE;

protected:
    CString m_strName;
    COleVariant m_varValue;
    COleVariant m_varValueOrig;
    CString m_strDescr;
    DWORD_PTR m_dwData = 0;
    BOOL m_bGroup = FALSE;
    BOOL m_bIsValueList = FALSE;
    BOOL m_bExpanded = TRUE;
    BOOL m_bEnabled = TRUE;
    BOOL m_bAllowEdit = TRUE;
    BOOL m_bVisible = TRUE;
    BOOL m_bInPlaceEdit = FALSE;
    BOOL m_bIsModified = FALSE;
    BOOL m_bValueChanged = FALSE;
    std::vector<CString> m_lstOptions;
    std::vector<CMFCPropertyGridProperty*> m_lstSubItems;
    CMFCPropertyGridProperty* m_pParent = nullptr;
    CMFCPropertyGridCtrl* m_pWndList = nullptr;
    CWnd* m_pWndInPlace = nullptr;
    CRect m_Rect;
    CRect m_rectButton;
    int m_nLevel = 0;
    int m_nMinValue = 0;
    int m_nMaxValue = 0;

    void SetOwnerList(CMFCPropertyGridCtrl* list);
};

// A colour row: a swatch and its hexadecimal text; the button opens a palette, with an
// "Other" button for a dialog of red, green and blue fields when enabled.
class AFX_API CMFCPropertyGridColorProperty : public CMFCPropertyGridProperty {
    DECLARE_DYNAMIC(CMFCPropertyGridColorProperty)
public:
    CMFCPropertyGridColorProperty(const CString& name, const COLORREF& color, void* palette = nullptr,
                                  LPCTSTR description = nullptr, DWORD_PTR data = 0);
    COLORREF GetColor() const { return m_Color; }
    void SetColor(COLORREF color);
    void EnableOtherButton(LPCTSTR label, BOOL altColorDialog = TRUE, BOOL otherInPlace = FALSE);
    void EnableAutomaticButton(LPCTSTR label, COLORREF automatic, BOOL enable = TRUE);
    void OnClickButton(CPoint point) override;
    CString FormatProperty() override;
    BOOL TextToVar(const CString& text) override;
    void OnDrawValue(HDC dc, CRect rect) override;
    // The colour a click on the palette's cell gives (cells in rows of eight).
    static COLORREF PaletteColor(int cell);
    static int PaletteSize();

protected:
    COLORREF m_Color;
    COLORREF m_ColorAutomatic = 0;
    CString m_strOtherLabel;
    CString m_strAutoLabel;
    BOOL m_bOther = FALSE;
};

class AFX_API CMFCPropertyGridCtrl : public CWnd {
    DECLARE_DYNAMIC(CMFCPropertyGridCtrl)
    friend class CMFCPropertyGridProperty;

public:
    CMFCPropertyGridCtrl();
    ~CMFCPropertyGridCtrl() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    int AddProperty(CMFCPropertyGridProperty* property, BOOL redraw = TRUE, BOOL adjustLayout = TRUE);
    // Deletes the row (a top-level row or a sub-item) and nulls the pointer.
    BOOL DeleteProperty(CMFCPropertyGridProperty*& property, BOOL redraw = TRUE, BOOL adjustLayout = TRUE);
    void RemoveAll();
    int GetPropertyCount() const { return static_cast<int>(m_lstProps.size()); }
    CMFCPropertyGridProperty* GetProperty(int index) const;
    CMFCPropertyGridProperty* GetCurSel() const { return m_pSel; }
    void SetCurSel(CMFCPropertyGridProperty* property, BOOL redraw = TRUE);
    CMFCPropertyGridProperty* FindItemByData(DWORD_PTR data, BOOL searchSubItems = TRUE) const;
    // The row at a client point; area: 0 name, 1 value, 2 expand box, 3 button, -1 none.
    CMFCPropertyGridProperty* HitTest(CPoint point, int* area = nullptr) const;
    void EnsureVisible(CMFCPropertyGridProperty* property, BOOL expandParents = FALSE);
    void ExpandAll(BOOL expand = TRUE);

    BOOL EditItem(CMFCPropertyGridProperty* property, LPPOINT click = nullptr);
    BOOL EndEditItem(BOOL updateData = TRUE);

    void EnableHeaderCtrl(BOOL enable = TRUE, LPCTSTR left = u"Property", LPCTSTR right = u"Value");
    BOOL IsHeaderCtrl() const { return m_bHeaderCtrl; }
    CWnd& GetHeaderCtrl() { return m_wndHeader; }
    void EnableDescriptionArea(BOOL enable = TRUE);
    BOOL IsDescriptionArea() const { return m_bDescriptionArea; }
    void SetDescriptionRows(int rows);
    void SetVSDotNetLook(BOOL set = TRUE);
    BOOL IsVSDotNetLook() const { return m_bVSDotNetLook; }
    void SetAlphabeticMode(BOOL set = TRUE);
    BOOL IsAlphabeticMode() const { return m_bAlphabeticMode; }
    void MarkModifiedProperties(BOOL mark = TRUE, BOOL redraw = TRUE);
    BOOL IsMarkModifiedProperties() const { return m_bMarkModifiedProperties; }
    // Background, text, group background, group text, description background, description
    // text, lines; CLR_INVALID (-1) keeps the default.
    void SetCustomColors(COLORREF background, COLORREF text, COLORREF groupBackground, COLORREF groupText,
                         COLORREF descriptionBackground, COLORREF descriptionText, COLORREF line);
    void GetCustomColors(COLORREF& background, COLORREF& text, COLORREF& groupBackground, COLORREF& groupText,
                         COLORREF& descriptionBackground, COLORREF& descriptionText, COLORREF& line) const;
    void SetBoolLabels(LPCTSTR trueText, LPCTSTR falseText);
    void SetLeftColumnWidth(int width);
    int GetLeftColumnWidth() const { return m_nLeftColumnWidth; }
    void EnableToolTips(BOOL enable = TRUE) { m_bToolTips = enable; }
    void AdjustLayout();
    int GetRowHeight() const { return m_nRowHeight; }
    CWnd* GetInPlaceWnd() const;

    // Sends AFX_WM_PROPERTY_CHANGED to the owner.
    virtual void OnPropertyChanged(CMFCPropertyGridProperty* property) const;

    CString m_strTrue = u"True";
    CString m_strFalse = u"False";

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(HDC dc);
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    UINT OnGetDlgCode();
    void OnDestroy();
    void OnMouseMove(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSetFont(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetFont(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    friend class CPropertyGridInPlace;
    void Rows(std::vector<CMFCPropertyGridProperty*>& out) const;
    void Rows(CMFCPropertyGridProperty* property, int level, std::vector<CMFCPropertyGridProperty*>& out) const;
    void DrawRow(HDC dc, CMFCPropertyGridProperty* property);
    void DrawDescription(HDC dc, const CRect& area);
    COLORREF Color(int which) const;
    CRect ValueRect(const CMFCPropertyGridProperty* property) const;
    void ReposEditor();
    void ForgetProperty(CMFCPropertyGridProperty* property);
    // The whole name (area 0) or value (area 1) of a row over its cell while the cell cuts it
    // short; null hides the tip.
    void ShowToolTip(CMFCPropertyGridProperty* property, int area = -1);

    std::vector<CMFCPropertyGridProperty*> m_lstProps;
    CMFCPropertyGridProperty* m_pSel = nullptr;
    CWnd m_wndHeader;
    CWnd m_wndScrollVert;
    HWND m_hToolTip = nullptr;
    CMFCPropertyGridProperty* m_pTipProperty = nullptr;
    int m_nTipArea = -1;
    CWnd* m_pInPlace = nullptr;
    CString m_strHeaderLeft = u"Property";
    CString m_strHeaderRight = u"Value";
    BOOL m_bHeaderCtrl = TRUE;
    BOOL m_bDescriptionArea = TRUE;
    BOOL m_bVSDotNetLook = FALSE;
    BOOL m_bAlphabeticMode = FALSE;
    BOOL m_bMarkModifiedProperties = FALSE;
    BOOL m_bToolTips = TRUE;
    int m_nDescrRows = 3;
    int m_nRowHeight = 20;
    int m_nHeaderHeight = 0;
    int m_nLeftColumnWidth = 0;
    int m_nScrollPos = 0;
    int m_nVisibleRows = 0;
    CRect m_rectList;
    CRect m_rectDescr;
    COLORREF m_colors[7];
    HFONT m_hFont = nullptr;
    HFONT m_hFontBold = nullptr;
};
