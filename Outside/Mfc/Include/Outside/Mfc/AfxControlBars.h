#pragma once

// The framework's feature pack: the extended application with its stored settings and
// recent files, frame windows that lay out a ribbon, a status bar and docking panes around
// their view, the ribbon and its elements, pane toolbars and the visual managers.

#include <Outside/Mfc/AfxWin.h>

#include <memory>
#include <vector>

#define RT_TOOLBAR MAKEINTRESOURCEW(241)

// The object as the class, or null when it is of another class.
#define DYNAMIC_DOWNCAST(name, object) (dynamic_cast<name*>(object))
#define STATIC_DOWNCAST(name, object) (static_cast<name*>(object))

// Standard command and window ids.
#define AFX_IDS_APP_TITLE 0xE000
#define AFX_IDS_IDLEMESSAGE 0xE001
#define ID_FILE_NEW 0xE100
#define ID_FILE_OPEN 0xE101
#define ID_FILE_CLOSE 0xE102
#define ID_FILE_SAVE 0xE103
#define ID_FILE_SAVE_AS 0xE104
#define ID_FILE_PRINT 0xE107
#define ID_FILE_PRINT_DIRECT 0xE108
#define ID_FILE_MRU_FILE1 0xE110
#define ID_FILE_MRU_FILE16 0xE11F
#define ID_APP_ABOUT 0xE140
#define ID_APP_EXIT 0xE141
#define ID_VIEW_STATUS_BAR 0xE801
#define AFX_IDW_STATUS_BAR 0xE801
#define AFX_IDW_RIBBON_BAR 0xE806
#define AFX_IDW_PANE_FIRST 0xE900
#define FWS_ADDTOTITLE 0x00008000L

// Pane styles: alignment, borders and behaviour.
#define CBRS_FLOATING 0x0001L
#define CBRS_SIZE_FIXED 0x0002L
#define CBRS_SIZE_DYNAMIC 0x0004L
#define CBRS_HIDE_INPLACE 0x0008L
#define CBRS_TOOLTIPS 0x0010L
#define CBRS_FLYBY 0x0020L
#define CBRS_FLOAT_MULTI 0x0040L
#define CBRS_BORDER_3D 0x0080L
#define CBRS_BORDER_LEFT 0x0100L
#define CBRS_BORDER_TOP 0x0200L
#define CBRS_BORDER_RIGHT 0x0400L
#define CBRS_BORDER_BOTTOM 0x0800L
#define CBRS_BORDER_ANY 0x0F00L
#define CBRS_ALIGN_LEFT 0x1000L
#define CBRS_ALIGN_TOP 0x2000L
#define CBRS_ALIGN_RIGHT 0x4000L
#define CBRS_ALIGN_BOTTOM 0x8000L
#define CBRS_ALIGN_ANY 0xF000L
#define CBRS_GRIPPER 0x00400000L
#define CBRS_LEFT (CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT)
#define CBRS_TOP (CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM)
#define CBRS_RIGHT (CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT)
#define CBRS_BOTTOM (CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP)
#define AFX_DEFAULT_TOOLBAR_STYLE (WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_HIDE_INPLACE)

// What a docking pane may do.
#define AFX_CBRS_FLOAT 0x1
#define AFX_CBRS_AUTOHIDE 0x2
#define AFX_CBRS_RESIZE 0x4
#define AFX_CBRS_CLOSE 0x8
#define AFX_CBRS_AUTO_ROLLUP 0x10
#define AFX_CBRS_REGULAR_TABS 0x20
#define AFX_CBRS_OUTLOOK_TABS 0x40
#define AFX_DEFAULT_DOCKING_PANE_STYLE (AFX_CBRS_FLOAT | AFX_CBRS_CLOSE | AFX_CBRS_RESIZE | AFX_CBRS_AUTOHIDE)

enum AFX_DOCK_TYPE { DT_UNDEFINED = 0, DT_IMMEDIATE = 1, DT_STANDARD = 2, DT_SMART = 0x80 };

class CFrameWnd;
class CFrameWndEx;
class CMFCRibbonBar;
class CMFCRibbonStatusBar;
class CDockablePane;

// The recent-file list: newest first, read from and written to the application's settings.
class AFX_API CRecentFileList {
public:
    CRecentFileList(UINT start, LPCTSTR section, LPCTSTR entryFormat, int size, int maxDisplayLength = 30);
    virtual ~CRecentFileList() = default;
    int GetSize() const { return static_cast<int>(m_names.size()); }
    // The entry (empty past the ones held).
    CString& operator[](int index);
    // Puts a path at the head; one already held moves there.
    virtual void Add(LPCTSTR path);
    virtual void Remove(int index);
    virtual void ReadList();
    virtual void WriteList();
    // The name as a menu shows it: the file name, cut to the display length with "...".
    BOOL GetDisplayName(CString& name, int index, LPCTSTR currentFolder, int currentFolderLength,
                        BOOL atLeastName = TRUE) const;
    int m_nSize;
    int m_nMaxDisplayLength;
    UINT m_nStart;
    CString m_strSectionName;
    CString m_strEntryFormat;

private:
    std::vector<CString> m_names;
    CString m_none;
};

// The application with stored settings: HKCU\Software\<key>\<title> is the file
// $XDG_CONFIG_HOME/<key>/<title>/registry.json, an object per subkey.
class AFX_API CWinAppEx : public CWinApp {
    DECLARE_DYNAMIC(CWinAppEx)
public:
    explicit CWinAppEx(BOOL resourceSmartUpdate = FALSE);
    ~CWinAppEx() override;

    void SetRegistryKey(LPCTSTR key);
    void SetRegistryKey(UINT stringId);
    UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue);
    CString GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = nullptr);
    BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value);
    BOOL WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value);
    // The recent-file list (size entries) and "PreviewPages" of "Settings".
    void LoadStdProfileSettings(UINT maxFiles = 4);
    virtual void AddToRecentFileList(LPCTSTR path);
    // The settings file; empty until the key is set.
    std::string GetRegistryPath() const;

    // The frame's own state around the application's: LoadState runs inside LoadFrame
    // before the frame shows, SaveState when the main frame closes.
    virtual BOOL LoadState(CFrameWnd* frame);
    virtual BOOL SaveState(CFrameWnd* frame);
    virtual void PreLoadState() {}
    virtual void LoadCustomState() {}
    virtual void SaveCustomState() {}

    BOOL OnIdle(LONG count) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

    // Managers of the platform's menus, keys and tooltips: nothing to do here.
    BOOL InitContextMenuManager() { return TRUE; }
    BOOL InitKeyboardManager() { return TRUE; }
    BOOL InitTooltipManager() { return TRUE; }
    void EnableTaskbarInteraction(BOOL = TRUE) {}
    void SetAppID(LPCTSTR) {}

    CRecentFileList* m_pRecentFileList = nullptr;
    LPCTSTR m_pszRegistryKey = nullptr;
    LPCTSTR m_pszProfileName = nullptr;
    UINT m_nNumPreviewPages = 0;
    BOOL m_bSaveState = TRUE;

protected:
    void OnAppExit();
    DECLARE_MESSAGE_MAP()

private:
    struct Store;
    std::unique_ptr<Store> m_store;
    CString m_registryKey;
    CString m_profileName;
};

AFX_API BOOL AfxOleInit();
AFX_API void AfxEnableControlContainer();
AFX_API int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
AFX_API int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = (UINT)-1);

// Which settings file is written: for tests, a hook called between writing the temporary
// file and renaming it over the old one.
extern "C" AFX_API void ZRMfc_SetBeforeRenameHook(void (*hook)());

// A bar of the frame: style bits (CBRS_*) and the framework's pane style (AFX_CBRS_*).
class AFX_API CBasePane : public CWnd {
    DECLARE_DYNAMIC(CBasePane)
public:
    virtual DWORD GetPaneStyle() const { return m_dwStyle; }
    virtual void SetPaneStyle(DWORD style) { m_dwStyle = style; }
    virtual DWORD GetControlBarStyle() const { return m_dwControlBarStyle; }
    virtual void SetControlBarStyle(DWORD style);
    virtual void EnableDocking(DWORD align) { m_dwEnabledAlignment = align; }
    DWORD GetEnabledAlignment() const { return m_dwEnabledAlignment; }
    // The size the bar asks for, across (horizontal) or down.
    virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
    virtual BOOL IsVisible() const { return m_hWnd != nullptr && (GetStyle() & WS_VISIBLE) != 0; }
    virtual void ShowPane(BOOL show, BOOL delay, BOOL activate);
    CFrameWnd* GetParentFrame() const;

protected:
    DWORD m_dwStyle = 0;
    DWORD m_dwControlBarStyle = 0;
    DWORD m_dwEnabledAlignment = 0;
};

class AFX_API CPane : public CBasePane {
    DECLARE_DYNAMIC(CPane)
};

struct CPaneHost;

class AFX_API CDockablePane : public CPane {
    DECLARE_DYNAMIC(CDockablePane)
public:
    CDockablePane();
    ~CDockablePane() override;
    virtual BOOL Create(LPCTSTR caption, CWnd* parent, const RECT& rect, BOOL hasGripper, UINT id, DWORD style,
                        DWORD tabbedStyle = AFX_CBRS_REGULAR_TABS,
                        DWORD controlBarStyle = AFX_DEFAULT_DOCKING_PANE_STYLE);
    BOOL DestroyWindow() override;
    void SetControlBarStyle(DWORD style) override;
    void ShowPane(BOOL show, BOOL delay, BOOL activate) override;
    BOOL IsVisible() const override;
    // Hides the pane into a tab at its edge (mode on) or docks it again.
    virtual void SetAutoHideMode(BOOL mode, DWORD align, void* bar = nullptr, BOOL animate = TRUE);
    BOOL IsAutoHideMode() const { return m_autoHide; }
    // Slides an auto-hidden pane out over the frame, or back.
    void Slide(BOOL out);
    BOOL IsSlidOut() const { return m_slidOut; }
    // A window of its own above the frame.
    BOOL FloatPane(const RECT& screenRect);
    BOOL IsFloating() const { return m_floating; }
    HICON SetIcon(HICON icon, BOOL big);
    void SetTitle(LPCTSTR title) { m_title = title; }
    const CString& GetTitle() const { return m_title; }
    // The edge the pane is docked at (CBRS_ALIGN_*).
    DWORD GetCurrentAlignment() const { return m_align; }
    // The host window: its caption above the pane, docked, slid out or floating.
    CWnd* GetHostWindow() const;
    // The caption's close button, in the host's client coordinates (empty without one).
    CRect GetCloseButtonRect() const;
    CRect GetPinButtonRect() const;

    // Docked size: the width at a side edge, the height at the top or bottom.
    int m_nDockedSize = 200;
    int m_nShare = 200; // length along the edge relative to the other panes there

protected:
    void OnClose();
    void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    friend class CFrameWndEx;
    friend struct CPaneHost;
    friend class CBasePane;
    void Rehost(CWnd* host);
    // The pane's own popup window (floating or slid out), made on first use; false where it
    // cannot be made.
    bool MakePopupHost();
    CString m_title;
    DWORD m_align = CBRS_ALIGN_RIGHT;
    BOOL m_autoHide = FALSE;
    BOOL m_slidOut = FALSE;
    BOOL m_floating = FALSE;
    BOOL m_docked = FALSE;
    CFrameWndEx* m_frame = nullptr;
    std::unique_ptr<CPaneHost> m_docked_host;
    std::unique_ptr<CPaneHost> m_popup_host;
    HICON m_icon = nullptr;
};

class AFX_API CDockingManager {
public:
    static void SetDockingMode(AFX_DOCK_TYPE type) { s_mode = type; }
    static AFX_DOCK_TYPE GetDockingMode() { return s_mode; }

private:
    static inline AFX_DOCK_TYPE s_mode = DT_STANDARD;
};

// The frame: lays out its bars around the view (child AFX_IDW_PANE_FIRST), offers
// commands to the view first, runs the idle update of every element.
class AFX_API CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
public:
    CFrameWnd();
    ~CFrameWnd() override;
    virtual BOOL PreCreateWindow(CREATESTRUCTW& create);
    // Title from string resourceId, created hidden, shown after LoadState if style asks.
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                           void* context = nullptr);
    // A frame of this title and place (PreCreateWindow may change both); a parent makes
    // it a top-level window owned by the parent.
    virtual BOOL Create(LPCTSTR className, LPCTSTR title, DWORD style = WS_OVERLAPPEDWINDOW,
                        const RECT& rect = CRect(0, 0, 0, 0), CWnd* parent = nullptr, LPCTSTR menu = nullptr,
                        DWORD exStyle = 0, void* context = nullptr);
    using CWnd::Create;
    virtual void RecalcLayout(BOOL notify = TRUE);
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    // Runs the update handlers of the frame's elements (the idle pass).
    virtual void OnUpdateFrameElements();
    void PostNcDestroy() override;
    CWnd* GetActiveView() const;
    void ShowControlBar(CBasePane* bar, BOOL show, BOOL delay);
    CString m_strTitle;

protected:
    int OnCreate(CREATESTRUCTW* create);
    void OnSize(UINT type, int cx, int cy);
    void OnClose();
    void OnDestroy();
    BOOL OnEraseBkgnd(HDC dc);
    void OnPaint();
    DECLARE_MESSAGE_MAP()
    BOOL m_bAutoMenuEnable = TRUE;
};

class AFX_API CFrameWndEx : public CFrameWnd {
    DECLARE_DYNCREATE(CFrameWndEx)
public:
    CFrameWndEx();
    ~CFrameWndEx() override;
    BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                   void* context = nullptr) override;
    void RecalcLayout(BOOL notify = TRUE) override;
    void OnUpdateFrameElements() override;
    BOOL EnableDocking(DWORD align);
    BOOL EnableAutoHidePanes(DWORD align);
    // Docks a pane at its edge: after the panes already there, sharing the edge.
    void DockPane(CBasePane* pane, UINT dockBarId = 0, const RECT* rect = nullptr);
    // The ribbon and the status bar register themselves when created as children.
    void SetRibbonBar(CMFCRibbonBar* ribbon) { m_ribbon = ribbon; }
    void SetStatusBar(CMFCRibbonStatusBar* status) { m_status = status; }
    CMFCRibbonBar* GetRibbonBar() const { return m_ribbon; }
    // The strip of auto-hide tabs at an edge, in client coordinates (empty without one).
    CRect GetAutoHideTabRect(const CDockablePane* pane) const;
    // The splitter between the docked panes and the view at an edge, and between two panes.
    CRect GetEdgeSplitterRect(DWORD align) const;
    const std::vector<CDockablePane*>& GetDockedPanes() const { return m_panes; }

    // A pane dragged by its caption floats under the pointer; while it moves, a docking
    // marker stands at each edge it may dock at, and dropping it on one docks it there.
    void BeginPaneDrag(CDockablePane* pane, CPoint screen, CPoint offset);
    void MovePaneDrag(CPoint screen);
    void EndPaneDrag(CPoint screen, BOOL cancel = FALSE);
    BOOL IsDraggingPane() const { return m_dragPane != nullptr; }
    // A marker's place on the screen while a pane is dragged (empty otherwise), and the
    // edge of the marker under the pointer (0 for none).
    CRect GetDockingMarkerRect(DWORD align) const;
    DWORD GetHighlightedMarker() const { return m_hotMarker; }
    // The panes' places and the ribbon's active tab in the application's settings (section
    // "DockingLayout"): saved with the state, read back before the frame shows.
    void SaveDockingLayout(CWinAppEx* app);
    void LoadDockingLayout(CWinAppEx* app);

protected:
    void OnViewStatusBar();
    void OnUpdateViewStatusBar(CCmdUI* ui);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnPaint();
    void OnClose();
    // Alt and Alt with a letter show the ribbon's key tips.
    void OnSysCommand(UINT id, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    friend class CDockablePane;
    void PanesChanged();
    void RemovePane(CDockablePane* pane);
    CMFCRibbonBar* m_ribbon = nullptr;
    CMFCRibbonStatusBar* m_status = nullptr;
    std::vector<CDockablePane*> m_panes;
    DWORD m_dockAlign = 0;
    DWORD m_autoHideAlign = 0;
    struct Tab {
        CDockablePane* Pane;
        CRect Rect;
    };
    std::vector<Tab> m_tabs;
    struct Splitter {
        CRect Rect;
        DWORD Align;
        int Index; // -1: between the edge's panes and the view; else after pane Index
    };
    std::vector<Splitter> m_splitters;
    int m_dragging = -1;
    CPoint m_dragFrom;
    int m_dragStartSize = 0;
    int m_dragStartShares[2] = {0, 0};
    CRect m_centre;
    CDockablePane* m_dragPane = nullptr;
    CPoint m_dragOffset;
    DWORD m_hotMarker = 0;
    std::unique_ptr<CWnd> m_markers[4]; // right, left, bottom, top
    CRect DockArea() const;
    DWORD MarkerAt(CPoint screen) const;
};

// Visual managers: one drawn theme; which was chosen is kept.
class AFX_API CMFCVisualManager : public CObject {
    DECLARE_DYNCREATE(CMFCVisualManager)
public:
    static void SetDefaultManager(CRuntimeClass* managerClass);
    static CRuntimeClass* GetDefaultManager();
    static CMFCVisualManager* GetInstance();
    static void RedrawAll();
};
#define ZR_AFX_VISUAL_MANAGER(name, base)                                                                              \
    class AFX_API name : public base {                                                                                 \
        DECLARE_DYNCREATE(name)                                                                                        \
    };
ZR_AFX_VISUAL_MANAGER(CMFCVisualManagerOfficeXP, CMFCVisualManager)
ZR_AFX_VISUAL_MANAGER(CMFCVisualManagerOffice2003, CMFCVisualManagerOfficeXP)
ZR_AFX_VISUAL_MANAGER(CMFCVisualManagerVS2005, CMFCVisualManagerOffice2003)
ZR_AFX_VISUAL_MANAGER(CMFCVisualManagerVS2008, CMFCVisualManagerVS2005)
ZR_AFX_VISUAL_MANAGER(CMFCVisualManagerWindows7, CMFCVisualManager)
class AFX_API CMFCVisualManagerWindows : public CMFCVisualManager {
    DECLARE_DYNCREATE(CMFCVisualManagerWindows)
public:
    static inline BOOL m_b3DTabsXPTheme = FALSE;
};
class AFX_API CMFCVisualManagerOffice2007 : public CMFCVisualManagerOffice2003 {
    DECLARE_DYNCREATE(CMFCVisualManagerOffice2007)
public:
    enum Style { Office2007_LunaBlue, Office2007_ObsidianBlack, Office2007_Aqua, Office2007_Silver };
    static void SetStyle(Style style) { s_style = style; }
    static Style GetStyle() { return s_style; }

private:
    static inline Style s_style = Office2007_LunaBlue;
};

// Pane toolbars: buttons from a TOOLBAR resource, their state from the idle update.
class AFX_API CMFCToolBar : public CPane {
    DECLARE_DYNAMIC(CMFCToolBar)
public:
    CMFCToolBar();
    ~CMFCToolBar() override;
    virtual BOOL Create(CWnd* parent, DWORD style = AFX_DEFAULT_TOOLBAR_STYLE, UINT id = AFX_IDW_PANE_FIRST + 0x100);
    virtual BOOL CreateEx(CWnd* parent, DWORD controlStyle = 0, DWORD style = AFX_DEFAULT_TOOLBAR_STYLE,
                          CRect borders = CRect(1, 1, 1, 1), UINT id = AFX_IDW_PANE_FIRST + 0x100);
    // The buttons of a TOOLBAR resource and, when it has one, the bitmap of the same id.
    virtual BOOL LoadToolBar(UINT resourceId, UINT coldId = 0, UINT menuId = 0, BOOL locked = FALSE,
                             UINT disabledId = 0, UINT menuDisabledId = 0, UINT hotId = 0);
    virtual BOOL LoadBitmap(UINT resourceId, UINT coldId = 0, UINT menuId = 0, BOOL locked = FALSE, UINT disabledId = 0,
                            UINT menuDisabledId = 0);
    // Updates every button through the target (the owner when commands go to it directly).
    virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler);
    virtual BOOL AllowShowOnList() const { return TRUE; }
    void SetRouteCommandsViaFrame(BOOL viaFrame) { m_viaFrame = viaFrame; }
    BOOL GetRouteCommandsViaFrame() const { return m_viaFrame; }
    CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
    int GetCount() const { return static_cast<int>(m_buttons.size()); }
    UINT GetItemID(int index) const;
    CRect GetItemRect(int index) const;
    UINT GetButtonStyle(int index) const; // TBBS_CHECKED, TBBS_DISABLED
    CString GetButtonTooltip(int index) const;
    BOOL IsLocked() const { return m_locked; }
    // Images of locked toolbars are shared by nobody here: nothing to free.
    static void CleanUpLockedImages() {}
    // The command target of the buttons.
    CCmdTarget* CommandTarget() const;
    // The tooltip shown while the pointer rests on a button (its text the command's
    // string after its first line break), or null.
    HWND GetToolTipWindow() const { return m_tip; }

protected:
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    friend class CToolCmdUIImpl;
    void ShowTip(int index);
    struct Button {
        UINT Id;
        UINT Style;
        int Image;
    };
    std::vector<Button> m_buttons;
    CSize m_buttonSize{16, 15};
    HBITMAP m_images = nullptr;
    BOOL m_viaFrame = TRUE;
    BOOL m_locked = FALSE;
    int m_pressed = -1;
    int m_hot = -1;
    HWND m_tip = nullptr;
};
#define TBBS_BUTTON 0x0000
#define TBBS_SEPARATOR 0x0001
#define TBBS_CHECKED 0x0400
#define TBBS_DISABLED 0x4000
#define TBBS_PRESSED 0x0100

// Every toolbar alive on this thread, for the idle pass.
AFX_API const std::vector<CMFCToolBar*>& AfxGetToolBars();
