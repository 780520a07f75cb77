#pragma once

// The ribbon bar and its elements, and the ribbon status bar. Elements live in a tree the
// bar owns; their rectangles are in the client coordinates of the bar that shows them.
// Drop-downs (menus, split buttons, combo boxes, colours) open as pop-up menus.

#include <Outside/Mfc/AfxControlBars.h>

#include <memory>
#include <vector>

class CMFCRibbonBar;
class CMFCRibbonPanel;

class AFX_API CMFCRibbonBaseElement : public CObject {
    DECLARE_DYNAMIC(CMFCRibbonBaseElement)
public:
    CMFCRibbonBaseElement();
    ~CMFCRibbonBaseElement() override;
    UINT GetID() const { return m_nID; }
    void SetID(UINT id) { m_nID = id; }
    virtual void SetText(LPCTSTR text);
    LPCTSTR GetText() const { return m_strText; }
    void SetDescription(LPCTSTR text) { m_strDescription = text; }
    void SetToolTipText(LPCTSTR text) { m_strToolTip = text; }
    LPCTSTR GetToolTipText() const { return m_strToolTip; }
    // The key tip: the letters that choose the element while key tips show.
    void SetKeys(LPCTSTR keys, LPCTSTR = nullptr) { m_strKeys = keys; }
    LPCTSTR GetKeys() const { return m_strKeys; }
    CRect GetRect() const { return m_rect; }
    BOOL IsDisabled() const { return m_bIsDisabled; }
    BOOL IsChecked() const { return m_bIsChecked; }
    BOOL IsVisible() const { return m_bIsVisible; }
    void SetVisible(BOOL visible) { m_bIsVisible = visible; }
    // Under the pointer (the bar sets it; an element that is enabled draws it).
    BOOL IsHighlighted() const { return m_bIsHighlighted; }
    void SetHighlighted(BOOL on) { m_bIsHighlighted = on; }
    // Searches this element and its sub-items.
    virtual CMFCRibbonBaseElement* FindByID(UINT id);
    // The bar that shows the element (ribbon or status bar), or null.
    CWnd* GetParentWnd() const { return m_pBar; }
    CMFCRibbonBar* GetTopLevelRibbonBar() const;
    void Redraw();

    // Layout and drawing, by the bar.
    virtual CSize GetRegularSize(HDC dc);
    virtual BOOL IsLarge() const { return FALSE; }
    virtual void OnDraw(HDC dc);
    // A click at a point of the bar; the bar's frame gets the command.
    virtual void OnClick(CPoint point);
    virtual BOOL IsSeparator() const { return FALSE; }
    virtual BOOL IsStatic() const { return FALSE; }
    // The bar and the element holding this one.
    void SetParentBar(CWnd* bar);
    // The image strips the element's indexes point into (its category's), or none.
    void SetImageStrips(HBITMAP small, HBITMAP large) {
        m_smallStrip = small;
        m_largeStrip = large;
    }
    HBITMAP GetImageStrip(BOOL large) const { return large ? m_largeStrip : m_smallStrip; }
    // An image of a strip (16 or 32 pixels square), or a square of the index's colour.
    void DrawImage(HDC dc, int x, int y, int size, int index);
    void SetRect(const CRect& rect) { m_rect = rect; }
    CMFCRibbonBaseElement* m_pParentElement = nullptr;

protected:
    void NotifyCommand(UINT id);
    UINT m_nID = 0;
    CString m_strText;
    CString m_strDescription;
    CString m_strToolTip;
    CString m_strKeys;
    CRect m_rect;
    BOOL m_bIsDisabled = FALSE;
    BOOL m_bIsChecked = FALSE;
    BOOL m_bIsVisible = TRUE;
    BOOL m_bIsHighlighted = FALSE;
    CWnd* m_pBar = nullptr;
    HBITMAP m_smallStrip = nullptr;
    HBITMAP m_largeStrip = nullptr;
    friend class CRibbonCmdUI;
};

class AFX_API CMFCRibbonButton : public CMFCRibbonBaseElement {
    DECLARE_DYNAMIC(CMFCRibbonButton)
public:
    CMFCRibbonButton();
    CMFCRibbonButton(UINT id, LPCTSTR text, int smallImage = -1, int largeImage = -1,
                     BOOL alwaysShowDescription = FALSE);
    ~CMFCRibbonButton() override;
    void SetImageIndex(int index, BOOL large);
    int GetImageIndex(BOOL large) const { return large ? m_nLargeImageIndex : m_nSmallImageIndex; }
    // Sub-items make the button a menu button; with the default command it is a split button.
    virtual void AddSubItem(CMFCRibbonBaseElement* item, int index = -1);
    virtual void RemoveAllSubItems();
    int GetSubItemCount() const { return static_cast<int>(m_subItems.size()); }
    CMFCRibbonBaseElement* GetSubItem(int index) const;
    void SetDefaultCommand(BOOL on = TRUE) { m_bIsDefaultCommand = on; }
    BOOL IsDefaultCommand() const { return m_bIsDefaultCommand; }
    void SetAlwaysLargeImage(BOOL on = TRUE) { m_bIsAlwaysLarge = on; }
    BOOL HasMenu() const { return !m_subItems.empty(); }
    CMFCRibbonBaseElement* FindByID(UINT id) override;
    CSize GetRegularSize(HDC dc) override;
    BOOL IsLarge() const override;
    void OnDraw(HDC dc) override;
    void OnClick(CPoint point) override;
    // The part of a split button that opens its menu.
    CRect GetMenuArrowRect() const;
    // Shows the drop-down and sends what was chosen.
    virtual void ShowDropDown();
    BOOL m_bLargeByPanel = FALSE;

protected:
    int m_nSmallImageIndex = -1;
    int m_nLargeImageIndex = -1;
    BOOL m_bIsDefaultCommand = FALSE;
    BOOL m_bIsAlwaysLarge = FALSE;
    std::vector<std::unique_ptr<CMFCRibbonBaseElement>> m_subItems;
};

class AFX_API CMFCRibbonCheckBox : public CMFCRibbonButton {
    DECLARE_DYNAMIC(CMFCRibbonCheckBox)
public:
    CMFCRibbonCheckBox() = default;
    CMFCRibbonCheckBox(UINT id, LPCTSTR text) : CMFCRibbonButton(id, text) {}
    CSize GetRegularSize(HDC dc) override;
    BOOL IsLarge() const override { return FALSE; }
    void OnDraw(HDC dc) override;
};

class AFX_API CMFCRibbonColorButton : public CMFCRibbonButton {
    DECLARE_DYNAMIC(CMFCRibbonColorButton)
public:
    CMFCRibbonColorButton() = default;
    CMFCRibbonColorButton(UINT id, LPCTSTR text, int smallImage = -1, COLORREF color = RGB(0, 0, 0));
    void SetColor(COLORREF color) { m_color = color; }
    COLORREF GetColor() const { return m_color; }
    void EnableAutomaticButton(LPCTSTR label, COLORREF color, BOOL enable = TRUE, LPCTSTR toolTip = nullptr,
                               BOOL onTop = TRUE, BOOL drawBorder = FALSE);
    COLORREF GetAutomaticColor() const { return m_automatic; }
    void EnableOtherButton(LPCTSTR, LPCTSTR = nullptr) {}
    void OnDraw(HDC dc) override;
    void OnClick(CPoint point) override;
    void ShowDropDown() override;

private:
    COLORREF m_color = RGB(0, 0, 0);
    COLORREF m_automatic = RGB(0, 0, 0);
    CString m_automaticLabel;
    BOOL m_hasAutomatic = FALSE;
};

class AFX_API CMFCRibbonComboBox : public CMFCRibbonButton {
    DECLARE_DYNAMIC(CMFCRibbonComboBox)
public:
    CMFCRibbonComboBox() = default;
    CMFCRibbonComboBox(UINT id, BOOL hasEditBox = TRUE, int width = -1, LPCTSTR label = nullptr, int image = -1);
    int AddItem(LPCTSTR text, DWORD_PTR data = 0);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    LPCTSTR GetItem(int index) const;
    BOOL SelectItem(int index);
    int GetCurSel() const { return m_selected; }
    void RemoveAllItems();
    CString GetEditText() const;
    CSize GetRegularSize(HDC dc) override;
    BOOL IsLarge() const override { return FALSE; }
    void OnDraw(HDC dc) override;
    void OnClick(CPoint point) override;
    void ShowDropDown() override;

private:
    std::vector<CString> m_items;
    int m_selected = -1;
    int m_width = 60;
};

class AFX_API CMFCRibbonSeparator : public CMFCRibbonBaseElement {
    DECLARE_DYNAMIC(CMFCRibbonSeparator)
public:
    explicit CMFCRibbonSeparator(BOOL horizontal = FALSE) : m_horizontal(horizontal) {}
    BOOL IsSeparator() const override { return TRUE; }
    CSize GetRegularSize(HDC dc) override;
    void OnDraw(HDC dc) override;
    void OnClick(CPoint) override {}

private:
    BOOL m_horizontal;
};

class AFX_API CMFCRibbonLabel : public CMFCRibbonBaseElement {
    DECLARE_DYNAMIC(CMFCRibbonLabel)
public:
    explicit CMFCRibbonLabel(LPCTSTR text = nullptr) { SetText(text); }
    BOOL IsStatic() const override { return TRUE; }
    void OnClick(CPoint) override {}
};

// The button at the left of the tabs that opens the application menu.
class AFX_API CMFCRibbonApplicationButton : public CMFCRibbonButton {
    DECLARE_DYNAMIC(CMFCRibbonApplicationButton)
public:
    void OnClick(CPoint point) override;
    void OnDraw(HDC dc) override;
    // The picture before its text (32-bit with alpha; the caller keeps it), or none.
    void SetImage(HBITMAP image) { m_image = image; }
    HBITMAP GetImage() const { return m_image; }
    // The picture's width, 0 without one.
    int GetImageWidth() const;

private:
    HBITMAP m_image = nullptr;
};

class AFX_API CMFCRibbonMainPanelButton : public CMFCRibbonButton {
    DECLARE_DYNAMIC(CMFCRibbonMainPanelButton)
public:
    using CMFCRibbonButton::CMFCRibbonButton;
};

class AFX_API CMFCRibbonPanel : public CObject {
    DECLARE_DYNAMIC(CMFCRibbonPanel)
public:
    explicit CMFCRibbonPanel(LPCTSTR name = nullptr);
    ~CMFCRibbonPanel() override;
    virtual void Add(CMFCRibbonBaseElement* element);
    void AddSeparator() { Add(new CMFCRibbonSeparator()); }
    int GetCount() const { return static_cast<int>(m_elements.size()); }
    CMFCRibbonBaseElement* GetElement(int index) const;
    LPCTSTR GetName() const { return m_name; }
    // The key tip of the collapsed panel's button.
    void SetKeys(LPCTSTR keys) { m_keys = keys; }
    LPCTSTR GetKeys() const { return m_keys; }
    CMFCRibbonBaseElement* FindByID(UINT id) const;
    CRect GetRect() const { return m_rect; }
    // On a frame too narrow for it the panel is one button that opens its elements as a menu;
    // they then have no place on the bar.
    BOOL IsCollapsed() const { return m_collapsed; }
    // The collapsed panel's button: its picture (the first element's), name and arrow.
    void DrawCollapsed(HDC dc, BOOL highlighted);
    // The elements as a pop-up under the collapsed panel; a chosen one acts as if clicked.
    void ShowPopup(CWnd* bar);
    CRect m_rect;

protected:
    friend class CMFCRibbonBar;
    BOOL m_collapsed = FALSE;
    CString m_name;
    CString m_keys;
    std::vector<std::unique_ptr<CMFCRibbonBaseElement>> m_elements;
};

// The application menu's panel: its commands, the recent files and the buttons below.
class AFX_API CMFCRibbonMainPanel : public CMFCRibbonPanel {
    DECLARE_DYNAMIC(CMFCRibbonMainPanel)
public:
    void AddRecentFilesList(LPCTSTR label, int width = 300, BOOL showPins = FALSE);
    void AddToBottom(CMFCRibbonMainPanelButton* button);
    BOOL HasRecentFilesList() const { return m_recent; }
    LPCTSTR GetRecentFilesLabel() const { return m_recentLabel; }
    int GetBottomCount() const { return static_cast<int>(m_bottom.size()); }
    CMFCRibbonBaseElement* GetBottom(int index) const;
    CMFCRibbonBaseElement* FindBottomByID(UINT id) const;
    // The application menu as a pop-up: commands, recent files (ids from ID_FILE_MRU_FILE1), bottom.
    void ShowMenu(CWnd* bar, CPoint screen);

private:
    std::vector<std::unique_ptr<CMFCRibbonBaseElement>> m_bottom;
    BOOL m_recent = FALSE;
    CString m_recentLabel;
    int m_recentWidth = 300;
};

class AFX_API CMFCRibbonCategory : public CObject {
    DECLARE_DYNAMIC(CMFCRibbonCategory)
public:
    explicit CMFCRibbonCategory(LPCTSTR name = nullptr);
    ~CMFCRibbonCategory() override;
    CMFCRibbonPanel* AddPanel(LPCTSTR name, HICON icon = nullptr);
    int GetPanelCount() const { return static_cast<int>(m_panels.size()); }
    CMFCRibbonPanel* GetPanel(int index) const;
    LPCTSTR GetName() const { return m_name; }
    void SetKeys(LPCTSTR keys) { m_keys = keys; }
    LPCTSTR GetKeys() const { return m_keys; }
    CMFCRibbonBaseElement* FindByID(UINT id) const;
    CRect GetTabRect() const { return m_tabRect; }
    CRect m_tabRect;
    HBITMAP m_smallImages = nullptr; // owned by the bar
    HBITMAP m_largeImages = nullptr;

private:
    CString m_name;
    CString m_keys;
    std::vector<std::unique_ptr<CMFCRibbonPanel>> m_panels;
};

class AFX_API CMFCRibbonQuickAccessToolBarDefaultState {
public:
    void AddCommand(UINT id, BOOL visible = TRUE) { m_commands.push_back({id, visible}); }
    void RemoveAll() { m_commands.clear(); }
    struct Command {
        UINT Id;
        BOOL Visible;
    };
    std::vector<Command> m_commands;
};

class AFX_API CMFCRibbonBar : public CPane {
    DECLARE_DYNAMIC(CMFCRibbonBar)
public:
    CMFCRibbonBar();
    ~CMFCRibbonBar() override;
    virtual BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_RIBBON_BAR);
    // Builds the ribbon from its markup (RT_RIBBON_XML); false when it is missing or bad.
    BOOL LoadFromResource(UINT resourceId, LPCTSTR resourceType = u"RT_RIBBON_XML", HINSTANCE instance = nullptr);
    BOOL LoadFromXML(const char* text, size_t length);
    void SetWindows7Look(BOOL on, BOOL recalc = TRUE);
    BOOL IsWindows7Look() const { return m_windows7; }
    // The first element with the id: categories, the application menu, quick access, tabs.
    CMFCRibbonBaseElement* FindByID(UINT id, BOOL visibleOnly = TRUE, BOOL excludeQAT = FALSE) const;
    void SetApplicationButton(CMFCRibbonApplicationButton* button, CSize size);
    CMFCRibbonApplicationButton* GetApplicationButton() const { return m_appButton; }
    CMFCRibbonMainPanel* AddMainCategory(LPCTSTR name, UINT smallImages = 0, UINT largeImages = 0);
    CMFCRibbonMainPanel* GetMainPanel() const { return m_mainPanel.get(); }
    CMFCRibbonCategory* AddCategory(LPCTSTR name, UINT smallImages = 0, UINT largeImages = 0);
    int GetCategoryCount() const { return static_cast<int>(m_categories.size()); }
    CMFCRibbonCategory* GetCategory(int index) const;
    BOOL SetActiveCategory(CMFCRibbonCategory* category, BOOL forceRestore = FALSE);
    CMFCRibbonCategory* GetActiveCategory() const { return m_active; }
    void AddToTabs(CMFCRibbonBaseElement* element);
    void SetQuickAccessDefaultState(const CMFCRibbonQuickAccessToolBarDefaultState& state);
    // Quick-access commands shown (copies of the elements of those ids).
    int GetQuickAccessCount() const { return static_cast<int>(m_quick.size()); }
    CMFCRibbonBaseElement* GetQuickAccess(int index) const;
    void RecalcLayout();
    void ForceRecalcLayout() { RecalcLayout(); }
    CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
    int GetHeight() const { return 118; }
    // Every element the idle pass updates: panels, quick access, tabs, and the main panel.
    void GetElementsToUpdate(std::vector<CMFCRibbonBaseElement*>& elements) const;
    // The element at a point of the bar.
    CMFCRibbonBaseElement* HitTest(CPoint point) const;
    // Key tips: Alt shows those of the application button, the tabs and the elements beside
    // them; a tab's letters show its elements' tips, an element's letters click it, Escape
    // goes back a level. The bar holds the keyboard while they show. Showing them again
    // hides them.
    void ShowKeyTips();
    void HideKeyTips();
    // Alt with a letter: as Alt and then the letter. False when no tip starts with it.
    BOOL ProcessKeyTip(TCHAR letter);
    BOOL IsShowingKeyTips() const { return m_keyTipLevel != 0; }
    // The category whose element tips show, or null while the top level shows.
    CMFCRibbonCategory* GetKeyTipCategory() const { return m_keyTipLevel == 2 ? m_active : nullptr; }

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(HDC) { return TRUE; } // the paint covers the whole bar
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnSize(UINT, int, int) { RecalcLayout(); }
    void OnMouseMove(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnChar(UINT character, UINT repeat, UINT flags);
    void OnKillFocus(CWnd* next);
    DECLARE_MESSAGE_MAP()

private:
    // The element or collapsed panel under the pointer; both null when there is none.
    void SetHot(CMFCRibbonBaseElement* element, CMFCRibbonPanel* panel);
    CMFCRibbonPanel* CollapsedPanelAt(CPoint point) const;
    CMFCRibbonBaseElement* m_hot = nullptr;
    CMFCRibbonPanel* m_hotPanel = nullptr;
    CMFCRibbonPanel* m_pressedPanel = nullptr;
    // Key tips: 0 none, 1 the tab row's, 2 the active category's elements.
    struct KeyTip {
        CString Keys;
        CRect At;
        CMFCRibbonBaseElement* Element;
        CMFCRibbonCategory* Category;
        CMFCRibbonPanel* Panel;
    };
    std::vector<KeyTip> KeyTips() const;
    void DrawKeyTips(HDC dc);
    int m_keyTipLevel = 0;
    CString m_keyTyped;
    HWND m_keyTipFocus = nullptr;
    BOOL m_windows7 = FALSE;
    CMFCRibbonApplicationButton* m_appButton = nullptr;
    std::unique_ptr<CMFCRibbonApplicationButton> m_ownedAppButton;
    std::unique_ptr<CMFCRibbonMainPanel> m_mainPanel;
    CString m_mainName;
    std::vector<std::unique_ptr<CMFCRibbonCategory>> m_categories;
    CMFCRibbonCategory* m_active = nullptr;
    std::vector<std::unique_ptr<CMFCRibbonBaseElement>> m_tabElements;
    std::vector<std::unique_ptr<CMFCRibbonBaseElement>> m_quick;
    CMFCRibbonBaseElement* m_pressed = nullptr;
    HBITMAP LoadStrip(UINT resourceId);
    std::vector<HBITMAP> m_strips;
    HBITMAP m_mainSmall = nullptr;
    HBITMAP m_mainLarge = nullptr;
};

// Status-bar panes: a click on one that is not static sends its id.
class AFX_API CMFCRibbonStatusBarPane : public CMFCRibbonButton {
    DECLARE_DYNAMIC(CMFCRibbonStatusBarPane)
public:
    CMFCRibbonStatusBarPane() = default;
    CMFCRibbonStatusBarPane(UINT id, LPCTSTR text, BOOL isStatic = FALSE, HICON icon = nullptr,
                            LPCTSTR almostLargeText = nullptr, BOOL alphaBlendIcon = FALSE);
    // The text whose width the pane keeps, whatever it shows.
    void SetAlmostLargeText(LPCTSTR text) { m_almostLarge = text; }
    LPCTSTR GetAlmostLargeText() const { return m_almostLarge; }
    BOOL IsStatic() const override { return m_static; }
    CSize GetRegularSize(HDC dc) override;
    BOOL IsLarge() const override { return FALSE; }
    void OnDraw(HDC dc) override;
    void OnClick(CPoint point) override;

private:
    BOOL m_static = FALSE;
    CString m_almostLarge;
};

class AFX_API CMFCRibbonProgressBar : public CMFCRibbonBaseElement {
    DECLARE_DYNAMIC(CMFCRibbonProgressBar)
public:
    CMFCRibbonProgressBar() = default;
    CMFCRibbonProgressBar(UINT id, int width = 90, int height = 22, BOOL vertical = FALSE);
    void SetRange(int minimum, int maximum);
    int GetRangeMin() const { return m_min; }
    int GetRangeMax() const { return m_max; }
    // At 0 the bar is hidden (it takes no room).
    void SetPos(int position, BOOL redraw = TRUE);
    int GetPos() const { return m_pos; }
    BOOL IsStatic() const override { return TRUE; }
    CSize GetRegularSize(HDC dc) override;
    void OnDraw(HDC dc) override;
    void OnClick(CPoint) override {}

private:
    int m_width = 90;
    int m_height = 22;
    int m_min = 0;
    int m_max = 100;
    int m_pos = 0;
};

class AFX_API CMFCRibbonStatusBar : public CPane {
    DECLARE_DYNAMIC(CMFCRibbonStatusBar)
public:
    CMFCRibbonStatusBar();
    ~CMFCRibbonStatusBar() override;
    virtual BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
    // Elements from the left, and extended elements from the right; the bar owns them.
    void AddElement(CMFCRibbonBaseElement* element, LPCTSTR label, BOOL visible = TRUE);
    void AddExtendedElement(CMFCRibbonBaseElement* element, LPCTSTR label, BOOL visible = TRUE);
    void AddSeparator();
    void RemoveAll();
    int GetCount() const { return static_cast<int>(m_elements.size()); }
    int GetExCount() const { return static_cast<int>(m_extended.size()); }
    CMFCRibbonBaseElement* GetElement(int index) const;
    CMFCRibbonBaseElement* GetExElement(int index) const;
    CMFCRibbonBaseElement* FindElement(UINT id) const;
    CMFCRibbonBaseElement* FindByID(UINT id) const { return FindElement(id); }
    void RecalcLayout();
    CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
    void GetElementsToUpdate(std::vector<CMFCRibbonBaseElement*>& elements) const;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(HDC) { return TRUE; } // the paint covers the whole bar
    void OnLButtonUp(UINT flags, CPoint point);
    void OnSize(UINT, int, int) { RecalcLayout(); }
    DECLARE_MESSAGE_MAP()

private:
    std::vector<std::unique_ptr<CMFCRibbonBaseElement>> m_elements;
    std::vector<std::unique_ptr<CMFCRibbonBaseElement>> m_extended;
};

// Drawing shared by the bars: the theme's font and colours.
namespace AfxRibbonDraw {
AFX_API HFONT Font();
AFX_API CSize TextSize(HDC dc, LPCTSTR text);
AFX_API void Text(HDC dc, const CRect& rect, LPCTSTR text, COLORREF color, UINT format);
AFX_API void Fill(HDC dc, const CRect& rect, COLORREF color);
AFX_API void Frame(HDC dc, const CRect& rect, COLORREF color);
// A picture of an image index: a square of a colour of its own, so states and indexes show.
AFX_API void Image(HDC dc, int x, int y, int size, int index, BOOL disabled);
// The class of tooltip windows: the window's text on a pale ground; null when it cannot register.
AFX_API LPCTSTR TipWindowClass();
} // namespace AfxRibbonDraw
