/*
 * Runs the main window: it builds the ribbon, status bar, view and docked panes, and turns menu
 * commands into calls on the view and the loaded files. Files() is the state most handlers start
 * from; it can be null, so they test it, and the update handlers grey out or check items from the
 * same state. Opening checks the chosen paths first, then closes the present cloud and hands the
 * paths to the view. Saving goes through CopyLasFile, which replaces a target only after a
 * complete copy. Boxes and dialogs are framed by RepaintBeforeBox, since the view does not draw
 * while they run.
 */
#include "MainFrm.h"
#include "MainFrmTools.h"

#include "CrossSection.h"

#include "DalvoApp.h"
#include "DlgAbout.h"
#include "DlgDTMGeneration.h"
#include "DlgSettings.h"

#include <Las/CLASReader.h>
#include <Las/LasFileProblem.h>

#include <Core/ReplaceFile.h>
#include <Core/StringFunctions.h>
#include <Terrain/CDtmGrid.h>
#include <Terrain/CRasterImage.h>
#include <Terrain/CRoadExtraction.h>
#include <Terrain/CRoadGrid.h>

#include <Outside/Com/ComBase.h>
#include <Outside/Mfc/AfxDlgs.h>
#include <Outside/Shell/ShellApi.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Null when there is no application object or it is of another class, which is why the callers
// test the result before they read a setting.
CDalvoApp* App() { return dynamic_cast<CDalvoApp*>(AfxGetApp()); }

// The item ranges 32000-32020 and 33000-33020 hold one id per file.
constexpr std::uint32_t MaxFiles = 21;
// The platform's default show state.
constexpr INT ShowDefault = 10;

// The text after the last "." (all of it without one), in lower case.
std::string LowerExtension(const std::string& path) {
    // "cloud.LAS" gives "las". The search covers the whole path, so a dot in a folder name counts
    // when the file name has none: "a.b/cloud" gives "b/cloud", which matches no known extension.
    const std::size_t dot = path.rfind('.');
    return Core::ToLower(dot == std::string::npos ? path : path.substr(dot + 1));
}

// Lines longer than width broken at their last blank before it (a longer word stays whole).
std::string WrapLines(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t start = 0;
    // The bound includes text.size() so that an empty text and the empty piece after a final line
    // break still get their pass; start then becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (line.size() > width) {
            // A blank at index width still leaves a piece of width bytes: with width 5, "ab cd ef"
            // is cut at index 5 into "ab cd" and "ef". The count is in UTF-8 bytes, not
            // characters, but cutting only at blanks never splits a character.
            std::size_t cut = line.rfind(' ', width);
            // With no blank in reach, or only one at the very start, which would give an empty
            // line, the first blank from width on is taken. If there is none either, the rest of
            // the line stays whole.
            if (cut == std::string::npos || cut == 0)
                cut = line.find(' ', width);
            if (cut == std::string::npos)
                break;
            out += line.substr(0, cut) + "\n";
            line.erase(0, cut + 1);
        }
        out += line;
        if (end < text.size())
            out += "\n";
        start = end + 1;
    }
    return out;
}

// At most this many files are open at a time.
constexpr std::size_t MaxOpenFiles = 20;

} // namespace

namespace DalvoFrame {

// An id without a string gives an empty text, so callers can pass the result on without a test of
// their own.
CString StringOf(UINT id) {
    CString text;
    if (!text.LoadString(id))
        return CString();
    return text;
}

// A tool's file: the chosen path in UTF-8, or none when the dialog was cancelled. No
// dialog of the tools has an owner window.
std::optional<std::string> ChooseFile(BOOL open, LPCTSTR extension, UINT filter) {
    // A free function has no frame at hand, so it is looked up through the application. Without
    // one the dialog still runs and only the repainting is left out.
    auto* frame = AfxGetApp() != nullptr ? dynamic_cast<CMainFrame*>(AfxGetApp()->m_pMainWnd) : nullptr;
    if (frame != nullptr)
        frame->RepaintBeforeBox();
    CFileDialog dialog(open, extension, nullptr, 0, StringOf(filter), nullptr);
    const bool chosen = dialog.DoModal() == IDOK;
    if (frame != nullptr)
        frame->RepaintBeforeBox();
    if (!chosen)
        return std::nullopt;
    return dialog.GetPathName().ToUtf8();
}

} // namespace DalvoFrame

using DalvoFrame::ChooseFile;
using DalvoFrame::StringOf;

// A range entry hands its handler the id, and the handlers find the file, class or image by
// subtracting a fixed first id. The ids within a range therefore have to stay consecutive and in
// the order of what they stand for. Commands that only need an open cloud share
// OnUpdateNeedsFiles.
BEGIN_MESSAGE_MAP(CMainFrame, CFrameWndEx)
ON_WM_CREATE()
ON_WM_SETFOCUS()
ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
ON_UPDATE_COMMAND_UI(ID_FILE_OPEN, OnUpdateFileOpen)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, OnUpdateFileSave)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_AS, OnUpdateFileSaveAs)
ON_COMMAND(ID_FILE_PRINT, OnFilePrint)
ON_COMMAND(ID_FILE_CLOSE, OnFileClose)
ON_COMMAND_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, OnFileRecent)
ON_COMMAND(ID_FILE_SAVE, OnFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
ON_UPDATE_COMMAND_UI(ID_FILE_CLOSE, OnUpdateNeedsFiles)
ON_COMMAND(ID_APP_HELP, OnAppHelp)
ON_COMMAND_RANGE(ID_LANGUAGE_ENG, ID_LANGUAGE_SLO, OnLanguage)
ON_UPDATE_COMMAND_UI_RANGE(ID_LANGUAGE_ENG, ID_LANGUAGE_SLO, OnUpdateLanguage)
ON_COMMAND(ID_APP_SETTINGS, OnAppSettings)
ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
ON_COMMAND_RANGE(ID_VIEW_APPLOOK_WIN_2000, ID_VIEW_APPLOOK_WINDOWS_7, OnApplicationLookCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_APPLOOK_WIN_2000, ID_VIEW_APPLOOK_WINDOWS_7, OnUpdateApplicationLook)
ON_COMMAND(ID_LOCATOR, OnLocator)
ON_UPDATE_COMMAND_UI(ID_LOCATOR, OnUpdateLocator)
ON_COMMAND(ID_VIEW_VIEW_IN, OnViewIn)
ON_UPDATE_COMMAND_UI(ID_VIEW_VIEW_IN, OnUpdateNeedsFiles)
ON_COMMAND(ID_VIEW_VIEW_OUT, OnViewOut)
ON_UPDATE_COMMAND_UI(ID_VIEW_VIEW_OUT, OnUpdateNeedsFiles)
ON_COMMAND(ID_VIEW_VIEW_PREVIOUS, OnViewPrevious)
ON_UPDATE_COMMAND_UI(ID_VIEW_VIEW_PREVIOUS, OnUpdateNeedsFiles)
ON_COMMAND(ID_VIEW_VIEW_HOME, OnViewHome)
ON_UPDATE_COMMAND_UI(ID_VIEW_VIEW_HOME, OnUpdateNeedsFiles)
ON_COMMAND_RANGE(ID_VIEW_VIEW_TOP, ID_VIEW_VIEW_ISO_RIGHT, OnStandardView)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_VIEW_TOP, ID_VIEW_VIEW_ISO_RIGHT, OnUpdateStandardView)
ON_UPDATE_COMMAND_UI(ID_VIEW_VIEW_FILE, OnUpdateNeedsFiles)
ON_COMMAND_RANGE(ID_ZOOM_FILE_FIRST, ID_ZOOM_FILE_LAST, OnZoomToFile)
ON_COMMAND_RANGE(ID_VIEW_DATA_INTENSITY, ID_VIEW_DATA_COLOR, OnColorModeCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_DATA_INTENSITY, ID_VIEW_DATA_COLOR, OnUpdateColorMode)
ON_UPDATE_COMMAND_UI(ID_VIEW_FILE, OnUpdateNeedsFiles)
ON_COMMAND_RANGE(ID_LOADED_FILE_FIRST, ID_LOADED_FILE_LAST, OnLoadedFile)
ON_UPDATE_COMMAND_UI_RANGE(ID_LOADED_FILE_FIRST, ID_LOADED_FILE_LAST, OnUpdateLoadedFile)
ON_COMMAND(ID_VIEW_FILE_ALL, OnFilesAll)
ON_COMMAND(ID_VIEW_FILE_NONE, OnFilesNone)
ON_COMMAND_RANGE(ID_VIEW_LAYER_CLAS01, ID_VIEW_LAYER_CLAS15, OnLayer)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_LAYER_CLAS01, ID_VIEW_LAYER_CLAS15, OnUpdateLayer)
ON_COMMAND(ID_VIEW_LAYER_ALL, OnLayerAll)
ON_UPDATE_COMMAND_UI(ID_VIEW_LAYER_ALL, OnUpdateLayerAll)
ON_COMMAND(ID_VIEW_LAYER_NONE, OnLayerNone)
ON_UPDATE_COMMAND_UI(ID_VIEW_LAYER_NONE, OnUpdateLayerNone)
ON_COMMAND(ID_TOOLS_MAPCOLORS, OnMapColors)
ON_UPDATE_COMMAND_UI(ID_TOOLS_MAPCOLORS, OnUpdateNeedsFiles)
ON_COMMAND(ID_TOOLS_DTM_IMPORT, OnDtmImport)
ON_COMMAND(ID_TOOLS_DTM_GENERATE, OnDtmGenerate)
ON_UPDATE_COMMAND_UI(ID_TOOLS_DTM_GENERATE, OnUpdateNeedsFiles)
ON_COMMAND(ID_ROADS_EXTRACTION, OnRoadsExtraction)
ON_COMMAND(ID_TOOLS_DTM_ROAD, OnDtmRoads)
ON_UPDATE_COMMAND_UI(ID_TOOLS_DTM_ROAD, OnUpdateDtmRoads)
ON_COMMAND(ID_TOOLS_DTM_RIVER, OnDtmRiver)
ON_COMMAND(ID_TOOLS_DTM_ADVENCED, OnDtmClosed)
ON_COMMAND(ID_TOOLS_DTM_MINUS, OnDtmFlat)
ON_COMMAND(ID_DRAW_IMPORT, OnDrawImport)
ON_COMMAND(ID_DRAW_EXPORT, OnDrawExport)
ON_UPDATE_COMMAND_UI(ID_DRAW_EXPORT, OnUpdateNeedsShapes)
ON_COMMAND(ID_DRAW_DRAW, OnDraw)
ON_UPDATE_COMMAND_UI(ID_DRAW_DRAW, OnUpdateDraw)
ON_COMMAND_RANGE(ID_DRAW_POINT, ID_DRAW_POLYGON, OnDrawShape)
ON_UPDATE_COMMAND_UI_RANGE(ID_DRAW_POINT, ID_DRAW_POLYGON, OnUpdateDrawShape)
ON_COMMAND(ID_DRAW_DISCARD, OnDrawDiscard)
ON_UPDATE_COMMAND_UI(ID_DRAW_DISCARD, OnUpdateDrawDiscard)
ON_COMMAND(ID_DRAW_DELETE, OnDrawDelete)
ON_UPDATE_COMMAND_UI(ID_DRAW_DELETE, OnUpdateNeedsShapes)
ON_COMMAND(ID_DRAW_COLOR, OnDrawColor)
ON_COMMAND(ID_DRAW_WIDTH, OnDrawWidth)
ON_COMMAND(ID_DRAW_SHOW, OnDrawShow)
ON_UPDATE_COMMAND_UI(ID_DRAW_SHOW, OnUpdateDrawShow)
ON_COMMAND(ID_STATUSBAR_LOD, OnLevelOfDetail)
ON_UPDATE_COMMAND_UI(ID_STATUSBAR_LOD, OnUpdateLevelOfDetail)
ON_COMMAND(ID_TOOLS_CROSSSECTION, OnToolsCrossSection)
ON_UPDATE_COMMAND_UI(ID_TOOLS_CROSSSECTION, OnUpdateToolsCrossSection)
ON_COMMAND(ID_TOOLS_WAVE_ANALAYZER, OnToolsWaveAnalyzer)
ON_UPDATE_COMMAND_UI(ID_TOOLS_WAVE_ANALAYZER, OnUpdateToolsWaveAnalyzer)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() {
    // Read here because OnCreate applies the look before it makes the ribbon and the panes. 219 is
    // used when nothing is stored, the same value OnCreate falls back to without an application.
    if (CDalvoApp* app = App())
        app->m_applicationLook = static_cast<std::int32_t>(app->GetProfileInt(u"Settings", u"ApplicationLook", 219));
}

CMainFrame::~CMainFrame() {
    // The member is cleared first so that nothing finds the dialog while it goes. A dialog with a
    // window is destroyed through that window, whose PostNcDestroy deletes the object when
    // m_bAutoDelete is set; one that got no window has to be deleted directly. DestroyWindow does
    // not pass through the dialog's OnCancel, so no question about closing files comes up here.
    if (CDlgDTMGeneration* dialog = m_pDtmDialog) {
        m_pDtmDialog = nullptr;
        if (dialog->m_hWnd != nullptr)
            dialog->DestroyWindow();
        else
            delete dialog;
    }
    delete m_pRoadExtraction;
}

// The base class goes first, because it fills in defaults that the lines below replace. The style
// is set as a whole, not added to, so a style bit the frame needs has to be listed here.
BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& create) {
    if (!CFrameWndEx::PreCreateWindow(create))
        return FALSE;
    create.dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    create.style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE | WS_MAXIMIZE;
    // A class registered with no styles and no brush: the system neither erases the background nor
    // repaints the whole window at each change of size, which would flicker behind the view and
    // panes.
    create.lpszClass = AfxRegisterWndClass(0);
    return TRUE;
}

// The frame has no keyboard input of its own; passing the focus on lets keys reach the view after
// the frame is activated. The view has no window yet while the frame is being created.
void CMainFrame::OnSetFocus(CWnd*) {
    if (m_wndView.m_hWnd != nullptr)
        m_wndView.SetFocus();
}

// Builds the window's parts in an order that matters: the look first, since the later parts are
// drawn by the visual manager it chooses, then the view, the bars and the panes, and last the
// lookups in the loaded ribbon. Returning -1 makes the creation of the frame fail.
int CMainFrame::OnCreate(CREATESTRUCTW* create) {
    if (CFrameWndEx::OnCreate(create) == -1)
        return -1;
    const CDalvoApp* app = App();
    OnApplicationLook(static_cast<UINT>(app != nullptr ? app->m_applicationLook : 219));
    // The id AFX_IDW_PANE_FIRST marks the view as the window that gets the area left over by the
    // bars and docked panes, so the empty rectangle given here is replaced at the first layout.
    if (!m_wndView.CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), u"", WS_CHILD | WS_VISIBLE | WS_BORDER,
                            CRect(0, 0, 0, 0), this, AFX_IDW_PANE_FIRST))
        return -1;
    if (!m_wndRibbonBar.Create(this) || !m_wndRibbonBar.LoadFromResource(IDR_RIBBON))
        return -1;
    m_wndRibbonBar.SetWindows7Look(TRUE);
    if (!m_wndStatusBar.Create(this))
        return -1;
    // The status bar takes over the elements added to it. The frame keeps plain pointers to the
    // text pane and the progress bar for SetStatusText and SetProgress, which do nothing while
    // these are null.
    m_pStatusPane = new CMFCRibbonStatusBarPane(ID_STATUSBAR_PANE1, StringOf(57345), TRUE);
    m_wndStatusBar.AddElement(m_pStatusPane, StringOf(ID_STATUSBAR_PANE1));
    m_pProgress = new CDalvoProgressBar(ID_STATUSBAR_PROGRESS, 300, 22);
    m_wndStatusBar.AddElement(m_pProgress, u"");
    m_pProgress->SetPos(0);
    m_wndStatusBar.AddExtendedElement(new CMFCRibbonStatusBarPane(ID_STATUSBAR_LOD, u"LOD", FALSE),
                                      StringOf(ID_STATUSBAR_LOD));
    // The last argument is a sample of about the longest text, from which the pane's width is
    // reserved. The real figures come from UpdateStatusFigures.
    m_wndStatusBar.AddExtendedElement(
        new CMFCRibbonStatusBarPane(ID_STATUSBAR_DENSITY, u"", TRUE, nullptr, u"Density: 0.00"),
        StringOf(ID_STATUSBAR_DENSITY));
    m_wndStatusBar.AddExtendedElement(
        new CMFCRibbonStatusBarPane(ID_STATUSBAR_DRAWING, u"", TRUE, nullptr, u"Drawing points: 000000000"),
        StringOf(ID_STATUSBAR_DRAWING));
    m_wndStatusBar.RecalcLayout();
    CDockingManager::SetDockingMode(DT_SMART);
    EnableAutoHidePanes(CBRS_ALIGN_ANY);
    const DWORD paneStyle = AFX_CBRS_FLOAT | AFX_CBRS_RESIZE | AFX_CBRS_AUTOHIDE;
    if (!m_wndFileProperties.CreateInFrame(this, IDS_FILE_PROPERTIES, IDS_FILE_PROPERTIES, CBRS_RIGHT, 200,
                                           paneStyle) ||
        !m_wndPointProperties.CreateInFrame(this, IDS_POINT_PROPERTIES, IDS_POINT_PROPERTIES, CBRS_RIGHT, 200,
                                            paneStyle))
        return -1;
    m_wndPointProperties.SetMainWindow(this);
    EnableDocking(CBRS_ALIGN_ANY);
    DockPane(&m_wndFileProperties);
    DockPane(&m_wndPointProperties);
    // Each lookup gives null when the ribbon has no such element or it is of another class, so the
    // code using these pointers tests them. The standard views hang under the Home button, hence
    // its id for m_pStandardViews.
    m_pLoadedFiles = dynamic_cast<CMFCRibbonButton*>(m_wndRibbonBar.FindByID(ID_VIEW_FILE));
    m_pZoomToFile = dynamic_cast<CMFCRibbonButton*>(m_wndRibbonBar.FindByID(ID_VIEW_VIEW_FILE));
    m_pStandardViews = dynamic_cast<CMFCRibbonButton*>(m_wndRibbonBar.FindByID(ID_VIEW_VIEW_HOME));
    m_pDraw = dynamic_cast<CMFCRibbonButton*>(m_wndRibbonBar.FindByID(ID_DRAW_DRAW));
    m_pDrawColor = dynamic_cast<CMFCRibbonColorButton*>(m_wndRibbonBar.FindByID(ID_DRAW_COLOR));
    m_pDrawWidth = dynamic_cast<CMFCRibbonComboBox*>(m_wndRibbonBar.FindByID(ID_DRAW_WIDTH));
    m_pCompressionOpen = dynamic_cast<CMFCRibbonButton*>(m_wndRibbonBar.FindByID(ID_TOOLS_COMPRESSION));
    return 0;
}

void CMainFrame::OnUpdateFrameElements() {
    CFrameWndEx::OnUpdateFrameElements();
    UpdateStatusFigures();
}

// Runs with each update of the frame's elements, so the layout and repaint, which cost the most,
// are done only when one of the two texts has really changed.
void CMainFrame::UpdateStatusFigures() {
    char text[64];
    std::snprintf(text, sizeof text, "Density: %.2f", static_cast<double>(m_wndView.m_density));
    bool changed = SetPaneText(ID_STATUSBAR_DENSITY, CString::FromUtf8(text));
    std::snprintf(text, sizeof text, "Drawing points: %u", m_wndView.m_drawnPoints);
    // The call stands left of the "or" on purpose: the other way round a changed density would
    // skip it and leave the old number of points in its pane.
    changed = SetPaneText(ID_STATUSBAR_DRAWING, CString::FromUtf8(text)) || changed;
    if (changed && m_wndStatusBar.m_hWnd != nullptr) {
        m_wndStatusBar.RecalcLayout();
        m_wndStatusBar.Invalidate(FALSE);
    }
}

// Tells whether the text was replaced. A missing pane and an equal text both give false, which
// spares the caller a needless layout.
bool CMainFrame::SetPaneText(UINT id, const CString& text) {
    CMFCRibbonBaseElement* pane = m_wndStatusBar.FindElement(id);
    if (pane == nullptr || CString(pane->GetText()) == text)
        return false;
    pane->SetText(text);
    return true;
}

// Frame services.

void CMainFrame::SetStatusText(const CString& text) {
    if (m_pStatusPane == nullptr)
        return;
    m_pStatusPane->SetText(text);
    m_wndStatusBar.RecalcLayout();
    // Redrawn at once instead of marked for a later paint, so that a message set during long work
    // on the UI thread shows before that work ends.
    if (m_wndStatusBar.m_hWnd != nullptr)
        m_wndStatusBar.RedrawWindow();
}

void CMainFrame::ShowStatusMessage(UINT stringId) { SetStatusText(StringOf(stringId)); }

// Returns the bar so that a caller can go on moving it directly, or null while the status bar has
// not been built.
CDalvoProgressBar* CMainFrame::SetProgress(int position) {
    if (m_pProgress == nullptr)
        return nullptr;
    m_pProgress->SetPos(position);
    m_wndStatusBar.RecalcLayout();
    if (m_wndStatusBar.m_hWnd != nullptr)
        m_wndStatusBar.RedrawWindow();
    return m_pProgress;
}

// Rebuilds both file menus from the files now loaded, so it has to run after each change of that
// set. Emptying comes before the test for null: with nothing loaded the menus stay empty instead
// of naming closed files.
void CMainFrame::UpdateFileMenus() {
    if (m_pLoadedFiles != nullptr)
        m_pLoadedFiles->RemoveAllSubItems();
    if (m_pZoomToFile != nullptr)
        m_pZoomToFile->RemoveAllSubItems();
    CLoadedFiles* files = Files();
    m_wndFileProperties.SetLoadedFiles(files);
    if (files == nullptr)
        return;
    // More items would run past the end of the id ranges into ids of other commands, so files
    // beyond the limit get no item.
    const std::uint32_t count = std::min<std::uint32_t>(files->GetFileCount(), MaxFiles);
    for (std::uint32_t i = 0; i < count; ++i) {
        const CString name = CString::FromUtf8(files->GetFile(i).GetFileName());
        // The position in the set is coded in the id: the file at index 2 gets
        // ID_LOADED_FILE_FIRST + 2, and OnLoadedFile subtracts the first id to get 2 back. Each
        // menu needs a button object of its own, as each takes over what is added to it.
        if (m_pLoadedFiles != nullptr)
            m_pLoadedFiles->AddSubItem(new CMFCRibbonButton(ID_LOADED_FILE_FIRST + i, name, 13, 13));
        if (m_pZoomToFile != nullptr)
            m_pZoomToFile->AddSubItem(new CMFCRibbonButton(ID_ZOOM_FILE_FIRST + i, name, 13, 13));
    }
    if (m_pLoadedFiles != nullptr) {
        m_pLoadedFiles->AddSubItem(new CMFCRibbonSeparator(TRUE));
        m_pLoadedFiles->AddSubItem(new CMFCRibbonButton(ID_VIEW_FILE_ALL, StringOf(ID_VIEW_FILE_ALL), 23, 23));
        m_pLoadedFiles->AddSubItem(new CMFCRibbonButton(ID_VIEW_FILE_NONE, StringOf(ID_VIEW_FILE_NONE), 24, 24));
    }
}

// The pair -1, -1 clears the pane and also takes the file set from it. OnFileClose relies on this,
// since the pane must not keep a pointer to data that has been closed.
void CMainFrame::ShowPointProperties(int file, int point, int flag) {
    if (file == -1 && point == -1)
        m_wndPointProperties.SetPoint(nullptr, -1, -1, flag);
    else
        m_wndPointProperties.SetPoint(Files(), file, point, flag);
}

// The box shows its lines as they come: long ones are broken at blanks. Standard error
// gets the text too, as a program started from a terminal tells it.
void CMainFrame::ShowErrorMessage(const CString& text) {
    const std::string message = text.ToUtf8();
    std::fprintf(stderr, "dalvo: %s\n", message.c_str());
    RepaintBeforeBox();
    // Only the box gets the wrapped text; standard error keeps the lines as they came.
    MessageBoxW(m_hWnd, CString::FromUtf8(WrapLines(message, 90)), u"Dalvo", MB_OK | MB_ICONERROR);
    RepaintBeforeBox();
}

void CMainFrame::ShowInfoMessage(const CString& text) {
    RepaintBeforeBox();
    MessageBoxW(m_hWnd, text, u"Dalvo", MB_OK | MB_ICONINFORMATION);
    RepaintBeforeBox();
}

bool CMainFrame::AskYesNo(const CString& text) {
    RepaintBeforeBox();
    // No is the default button, so pressing Enter without reading does not agree to anything. Any
    // answer but Yes counts as No, including a box that could not be shown.
    const int answer = MessageBoxW(m_hWnd, text, u"Dalvo", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    RepaintBeforeBox();
    return answer == IDYES;
}

// A box or dialog runs its own loop, in which the view draws no frame of its own: the frame
// and the view are drawn as they are now, so that no closed menu or dialog stays painted
// behind it or after it (the view's OpenGL window is not redrawn when a window over it goes).
// The ribbon's checks and enabled commands are brought up to date first: no idle pass runs while
// the box is up.
void CMainFrame::RepaintBeforeBox() {
    if (m_hWnd == nullptr)
        return;
    // Also brings the density and point figures up to date, as the override of this method calls
    // UpdateStatusFigures.
    OnUpdateFrameElements();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
}

// Serves both OnCreate, before the ribbon exists, and the look commands, hence the tests for
// window handles further down. The id is kept in the application, where OnUpdateApplicationLook
// reads it for the check mark, and in the profile, where the constructor finds it at the next
// start.
void CMainFrame::OnApplicationLook(UINT id) {
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    if (CDalvoApp* app = App())
        app->m_applicationLook = static_cast<std::int32_t>(id);
    BOOL windows7 = FALSE;
    switch (id) {
    case ID_VIEW_APPLOOK_WIN_2000: CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManager)); break;
    case ID_VIEW_APPLOOK_OFF_XP: CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOfficeXP)); break;
    case ID_VIEW_APPLOOK_WIN_XP:
        CMFCVisualManagerWindows::m_b3DTabsXPTheme = TRUE;
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
        break;
    case ID_VIEW_APPLOOK_OFF_2003:
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2003));
        CDockingManager::SetDockingMode(DT_SMART);
        break;
    case ID_VIEW_APPLOOK_VS_2005:
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerVS2005));
        CDockingManager::SetDockingMode(DT_SMART);
        break;
    case ID_VIEW_APPLOOK_VS_2008:
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerVS2008));
        CDockingManager::SetDockingMode(DT_SMART);
        break;
    case ID_VIEW_APPLOOK_WINDOWS_7:
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows7));
        CDockingManager::SetDockingMode(DT_SMART);
        windows7 = TRUE;
        break;
    default:
        // The Office 2007 looks share one manager class and differ by a style, which is set before
        // the manager is made the default. An unknown id, for instance from an edited profile,
        // also ends here and gets this manager with whatever style is current.
        switch (id) {
        case ID_VIEW_APPLOOK_OFF_2007_BLUE:
            CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_LunaBlue);
            break;
        case ID_VIEW_APPLOOK_OFF_2007_BLACK:
            CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_ObsidianBlack);
            break;
        case ID_VIEW_APPLOOK_OFF_2007_SILVER:
            CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_Silver);
            break;
        case ID_VIEW_APPLOOK_OFF_2007_AQUA:
            CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_Aqua);
            break;
        default: break;
        }
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
        CDockingManager::SetDockingMode(DT_SMART);
        break;
    }
    if (m_wndRibbonBar.m_hWnd != nullptr)
        m_wndRibbonBar.SetWindows7Look(windows7);
    // Children and the non-client frame are included because the visual manager draws these as
    // well; without them parts of the former look would stay on screen until their next paint.
    if (m_hWnd != nullptr)
        RedrawWindow(nullptr, nullptr, RDW_ALLCHILDREN | RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME | RDW_ERASE);
    if (CDalvoApp* app = App())
        app->WriteProfileInt(u"Settings", u"ApplicationLook", static_cast<int>(id));
    SetCursor(previous);
}

// The view recolours its points and returns the mode to store. OnUpdateColorMode compares that
// mode with the command ids to set the check mark, so it has to be in the same numbering. An id
// outside 315 to 322 changes nothing, not even the status bar.
void CMainFrame::OnColorMode(UINT id) {
    CDalvoView& view = m_wndView;
    int mode = view.m_colorMode;
    switch (id) {
    case 315: mode = view.ColorByIntensity(); break;
    case 316: mode = view.ColorByHistogram(); break;
    case 317: mode = view.ColorByClassification(); break;
    case 318: mode = view.ColorByScanAngle(); break;
    case 319: mode = view.ColorByReturnNumber(); break;
    case 320: mode = view.ColorByHeight(); break;
    case 321: mode = view.ColorByFile(); break;
    case 322: mode = view.ColorByStoredColor(); break;
    default: return;
    }
    view.m_colorMode = mode;
    // The bar goes back to empty and the pane to string 57345, the text it was created with.
    SetProgress(0);
    ShowStatusMessage(57345);
}

// The cross section is a window of its own and does not follow changes of the class mask by
// itself, so the layer commands call this after them. It only marks the window for painting; with
// none open nothing happens.
void CMainFrame::RefreshCrossSection() {
    if (CCrossFrame* cross = m_wndView.m_pCrossFrame; cross != nullptr && cross->m_wndView.m_hWnd != nullptr)
        cross->m_wndView.Invalidate();
}

void CMainFrame::OnToolsCrossSection() { m_wndView.OpenCrossSection(); }

void CMainFrame::OnUpdateToolsCrossSection(CCmdUI* ui) {
    // Needs a drawn section line and no cross section window yet, which keeps it to one window at
    // a time.
    ui->Enable(m_wndView.m_pSectionLine != nullptr && m_wndView.m_pCrossFrame == nullptr);
}

void CMainFrame::OnToolsWaveAnalyzer() { m_wndView.OpenWaveAnalyzer(); }

void CMainFrame::OnUpdateToolsWaveAnalyzer(CCmdUI* ui) {
    // The test for null comes first and guards the call after it. The waveform check covers all
    // files together: a single one without waveforms disables the command, as does an analyzer
    // that is already open.
    ui->Enable(Files() != nullptr && Files()->AllHaveWaveform() && m_wndView.m_pWaveFrame == nullptr);
}

// Command handlers.

// Files open only into a view that can draw their points.
void CMainFrame::OnUpdateFileOpen(CCmdUI* ui) { ui->Enable(m_wndView.m_bGLReady && m_wndView.m_gl.program != nullptr); }

void CMainFrame::OnUpdateNeedsFiles(CCmdUI* ui) { ui->Enable(Files() != nullptr); }

void CMainFrame::OnUpdateFileSave(CCmdUI* ui) { ui->Enable(Files() != nullptr && Files()->GetFileCount() >= 1); }

// Save As writes one file, so it is offered only when exactly one is visible. OnFileSaveAs applies
// the same rule again when it picks the file.
void CMainFrame::OnUpdateFileSaveAs(CCmdUI* ui) {
    int visible = 0;
    if (const CLoadedFiles* files = Files())
        for (std::uint32_t i = 0; i < files->GetFileCount(); ++i)
            visible += files->IsFileVisible(i) ? 1 : 0;
    ui->Enable(visible == 1);
}

void CMainFrame::OnFileOpen() {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT,
                       StringOf(IDS_OPEN_FILTER), this);
    // Room for the folder and twenty names.
    std::u16string names(65536, u'\0');
    // The dialog writes into this buffer and GetNextPathName reads the names back from it, so the
    // string has to live, unresized, until the loop over the names is done.
    dialog.m_ofn.lpstrFile = names.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(names.size());
    // Neither the closed menu nor the dialog stays painted over the view while it waits or loads.
    RepaintBeforeBox();
    const bool chosen = dialog.DoModal() == IDOK;
    RepaintBeforeBox();
    if (!chosen)
        return;
    std::vector<std::string> paths;
    POSITION position = dialog.GetStartPosition();
    while (position != nullptr)
        paths.push_back(dialog.GetNextPathName(position).ToUtf8());
    if (paths.empty())
        return;
    // The surplus is cut before the extensions are looked at, so with 25 chosen files the last
    // five are neither checked nor able to cause a refusal. The user hears of the cut only once
    // the rest has passed.
    const bool dropped = paths.size() > MaxOpenFiles;
    if (dropped)
        paths.resize(MaxOpenFiles);
    // LAS files, or one archive: anything else is refused before what is open closes;
    // compressed LAS with how to decompress it.
    std::size_t lasFiles = 0, archives = 0;
    for (const std::string& path : paths) {
        const std::string extension = LowerExtension(path);
        if (extension == "laz") {
            ShowErrorMessage(CString::FromUtf8(path + "\n\n" + LasFileProblem::CompressedText(path)));
            return;
        }
        lasFiles += extension == "las" ? 1 : 0;
        archives += extension == "lcmp" ? 1 : 0;
    }
    // Three LAS files with one archive give 3 of 4 and a path count of 4, so both tests fail and
    // the choice is refused. Two archives fail as well, since an archive has to be the only path.
    const bool las = lasFiles == paths.size();
    const bool archive = archives == 1 && paths.size() == 1;
    if (!las && !archive) {
        ShowInfoMessage(StringOf(IDS_OPEN_MIXED));
        return;
    }
    if (dropped)
        ShowInfoMessage(StringOf(IDS_OPEN_FIRST_TWENTY));
    // A file that cannot be shown says so from its header, and the open cloud stays.
    if (las)
        for (const std::string& path : paths)
            if (const std::optional<std::string> problem = CDalvoView::WhyNotOpened(path)) {
                ShowErrorMessage(CString::FromUtf8(*problem));
                return;
            }
    // The point of no return: each refusal above leaves before it, so that a bad choice does not
    // cost the user the cloud that is open.
    OnFileClose();
    if (archive)
        m_wndView.OpenArchive(paths.front());
    else
        m_wndView.OpenLasFiles(paths.data(), static_cast<int>(paths.size()));
    m_wndView.m_paintCount = 0;
}

void CMainFrame::OnFileRecent(UINT id) {
    auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp());
    if (app == nullptr || app->m_pRecentFileList == nullptr)
        return;
    // The menu has ids for sixteen entries while the list may hold fewer, so the index is checked
    // against the list's size before it is used.
    const int index = static_cast<int>(id - ID_FILE_MRU_FILE1);
    if (index >= app->m_pRecentFileList->GetSize())
        return;
    // A copy: opening puts the path at the head of the list again.
    const std::string path = CString((*app->m_pRecentFileList)[index]).ToUtf8();
    OnFileClose();
    const std::string extension = LowerExtension(path);
    if (extension == "las")
        m_wndView.OpenLasFiles(&path, 1);
    else if (extension == "lcmp")
        m_wndView.OpenArchive(path);
    m_wndView.m_paintCount = 0;
}

// Lets go of the current cloud and resets what the frame shows of it; also called with nothing
// open, before each opening. Navigation is locked and the loaded flag cleared before CloseData, so
// the view is already marked as empty while its data goes. The figures and menus are refreshed
// after it, because they read the view and Files() and would otherwise show the closed cloud.
void CMainFrame::OnFileClose() {
    m_wndView.m_bNavigationLocked = true;
    m_wndView.m_bLoaded = false;
    m_wndView.CloseData();
    UpdateStatusFigures();
    UpdateFileMenus();
    ShowPointProperties(-1, -1, 0);
    // Image 4 belongs to standard view 307, as OnStandardView computes the image as the id less
    // 303.
    if (m_pStandardViews != nullptr)
        m_pStandardViews->SetImageIndex(4, FALSE);
}

// Returns true when the target holds the source's content, also when both paths already name one
// file. Each failure has been shown to the user by the time it returns false, so callers just
// stop.
bool CMainFrame::CopyLasFile(const std::string& source, const std::string& target) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Compares the files, not the spelling of the paths, so a link or a relative path to the
    // source is recognized too. A target that does not exist yet gives false and the copy goes
    // ahead.
    if (fs::equivalent(source, target, error))
        return true;
    // The copy is made beside the target and renamed over it; a replaced file keeps its mode.
    std::optional<Core::FileBeside> file;
    try {
        file.emplace(target);
    } catch (const std::system_error&) {
        ShowErrorMessage(CString::FromUtf8("CLASReader::CopyFile - File could not be open."));
        return false;
    }
    try {
        CLASReader::CopyFile(source, file->Path().string());
        // The rename happens here, after the whole copy. An exception from the copying skips it,
        // and the file at the target stays as it was.
        file->Commit();
    } catch (const std::system_error& failure) {
        ShowErrorMessage(CString::FromUtf8("The file could not be written: " + failure.code().message()));
        return false;
    } catch (const std::exception& failure) {
        ShowErrorMessage(CString::FromUtf8(failure.what()));
        return false;
    }
    return true;
}

// Writes back only when the program works on temporary copies: then GetFilePath is the working
// copy and GetHomePath the place it is saved to. The files are copied one by one and the first
// failure stops the rest; those before it are already saved.
void CMainFrame::OnFileSave() {
    const CDalvoApp* app = App();
    CLoadedFiles* files = Files();
    if (app == nullptr || app->m_temporaryFiles == 0 || files == nullptr)
        return;
    for (std::uint32_t i = 0; i < files->GetFileCount(); ++i)
        if (!CopyLasFile(files->GetFile(i).GetFilePath(), files->GetHomePath(i)))
            return;
}

void CMainFrame::OnFileSaveAs() {
    CLoadedFiles* files = Files();
    if (files == nullptr)
        return;
    std::optional<std::uint32_t> visible;
    for (std::uint32_t i = 0; i < files->GetFileCount(); ++i) {
        if (!files->IsFileVisible(i))
            continue;
        // A second visible file makes the choice ambiguous, so nothing is saved.
        if (visible)
            return;
        visible = i;
    }
    if (!visible)
        return;
    CFileDialog dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, StringOf(IDS_SAVE_AS_FILTER),
                       this);
    RepaintBeforeBox();
    const bool chosen = dialog.DoModal() == IDOK;
    RepaintBeforeBox();
    if (!chosen)
        return;
    const std::string target = dialog.GetPathName().ToUtf8();
    CLasFile& file = files->GetFile(*visible);
    std::error_code error;
    // Onto the file itself: nothing to copy, nothing changes.
    if (std::filesystem::equivalent(file.GetFilePath(), target, error))
        return;
    if (!CopyLasFile(file.GetFilePath(), target))
        return;
    const CDalvoApp* app = App();
    // With temporary copies work goes on in the copy, and only its home moves, so a later Save
    // writes to the new target. Without them the open file itself takes the new name.
    if (app != nullptr && app->m_temporaryFiles != 0)
        files->SetHomePath(*visible, target);
    else
        file.SetFileName(target);
}

void CMainFrame::OnFilePrint() {
    // The view's last frame as a 32-bit bitmap, bottom row first as OpenGL reads it.
    const CDalvoApp* app = App();
    CGLContext& gl = m_wndView.m_gl;
    // A view without OpenGL or with no area has no frame to read, and an empty bitmap could not be
    // made from it.
    if (app == nullptr || !m_wndView.m_bGLReady || gl.width == 0 || gl.height == 0)
        return;
    const std::string path = app->m_decompressPath + "/print.bmp";
    CRasterImage image(path.c_str());
    if (!image.Allocate(static_cast<std::int32_t>(gl.width), static_cast<std::int32_t>(gl.height), 32))
        return;
    // OpenGL reads from whichever context is current on the calling thread, and another window may
    // have made its own current since the view last drew.
    if (wglGetCurrentContext() != gl.renderingContext)
        wglMakeCurrent(gl.deviceContext, gl.renderingContext);
    // At 32 bits a pixel the rows fill whole four-byte units, which is the row alignment a bitmap
    // requires, so the pixels can go straight into its memory. A view of 800 by 600 takes
    // 1,920,000 bytes.
    gl.ReadPixels(image.GetBits());
    if (!image.Save())
        ShowErrorMessage(CString::FromUtf8("The snapshot could not be written to " + path));
    image.Unload();
}

void CMainFrame::OnAppHelp() {
    // The help file where one is installed, else the Dalvo section of the README beside the
    // program; without either the user is told so.
    const std::string folder = CDalvoApp::GetProgramFolder();
    std::string help;
    // The order is the preference: the first name that exists in the program folder wins. An empty
    // name is skipped, as it would only name the folder. The error code keeps an unreadable path
    // from throwing; it just counts as not found.
    for (const std::string& name : {StringOf(IDS_HELP_FILE).ToUtf8(), std::string(DalvoHelpFile)}) {
        std::error_code error;
        if (!name.empty() && std::filesystem::is_regular_file(folder + "/" + name, error)) {
            help = name;
            break;
        }
    }
    if (help.empty()) {
        ShowInfoMessage(StringOf(IDS_NO_HELP));
        return;
    }
    // ShellExecute may hand the work to shell extensions that need COM, which has to be set up on
    // this thread beforehand.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HINSTANCE result =
        ShellExecuteW(m_hWnd, u"open", CString::FromUtf8(help), nullptr, CString::FromUtf8(folder), ShowDefault);
    // ShellExecute reports success with a value above 32; the handle type is only historical and
    // the smaller values are error codes.
    if (reinterpret_cast<std::intptr_t>(result) <= 32)
        ShowErrorMessage(CString::FromUtf8("The help " + folder + "/" + help + " could not be opened."));
}

void CMainFrame::OnLanguage(UINT id) {
    CDalvoApp* app = App();
    // Choosing the language already set ends here, so the notice about the next start does not
    // appear for a choice that changes nothing.
    if (app == nullptr || app->m_language == static_cast<std::int32_t>(id))
        return;
    // The ribbon, panes and dialogs were made from the resources read at start: the new
    // language shows from the next start on.
    app->m_language = static_cast<std::int32_t>(id);
    app->WriteProfileInt(u"Settings", u"Language", app->m_language);
    ShowInfoMessage(StringOf(IDS_LANGUAGE_NEXT_START));
}

void CMainFrame::OnUpdateLanguage(CCmdUI* ui) {
    const CDalvoApp* app = App();
    ui->Enable(app != nullptr);
    ui->SetCheck(app != nullptr && app->m_language == static_cast<std::int32_t>(ui->m_nID) ? 1 : 0);
}

void CMainFrame::OnAppSettings() {
    CDlgSettings dialog(App());
    RepaintBeforeBox();
    dialog.DoModal();
    RepaintBeforeBox();
}

void CMainFrame::OnAppAbout() {
    CDlgAbout dialog;
    RepaintBeforeBox();
    dialog.DoModal();
    RepaintBeforeBox();
}

void CMainFrame::OnApplicationLookCommand(UINT id) { OnApplicationLook(id); }

void CMainFrame::OnUpdateApplicationLook(CCmdUI* ui) {
    const CDalvoApp* app = App();
    ui->SetCheck(app != nullptr && static_cast<UINT>(app->m_applicationLook) == ui->m_nID ? 1 : 0);
}

void CMainFrame::OnLocator() { m_wndView.m_bLocator = !m_wndView.m_bLocator; }

void CMainFrame::OnUpdateLocator(CCmdUI* ui) { ui->SetCheck(m_wndView.m_bLocator ? 1 : 0); }

// Played as one notch of the mouse wheel, 120 being the platform's unit for a notch, with Shift
// given as held. The command thus shares the wheel's code, and a change to OnMouseWheel changes
// both zoom commands as well.
void CMainFrame::OnViewIn() { m_wndView.OnMouseWheel(MK_SHIFT, 120, CPoint(0, 0)); }

void CMainFrame::OnViewOut() { m_wndView.OnMouseWheel(MK_SHIFT, -120, CPoint(0, 0)); }

void CMainFrame::OnViewPrevious() { m_wndView.m_gl.camera.SwapSaved(); }

void CMainFrame::OnViewHome() { m_wndView.ShowHomeView(); }

void CMainFrame::OnStandardView(UINT id) {
    if (Files() == nullptr)
        return;
    // ShowHomeView takes no view id, so the choice has to be stored before the call below. The
    // stored value also drives the check mark in OnUpdateStandardView.
    m_wndView.m_standardView = static_cast<int>(id);
    if (m_pStandardViews != nullptr)
        m_pStandardViews->SetImageIndex(static_cast<int>(id) - 303, FALSE);
    m_wndView.ShowHomeView();
}

void CMainFrame::OnUpdateStandardView(CCmdUI* ui) {
    ui->Enable(Files() != nullptr);
    ui->SetCheck(static_cast<UINT>(m_wndView.m_standardView) == ui->m_nID ? 1 : 0);
}

void CMainFrame::OnZoomToFile(UINT id) {
    const CLoadedFiles* files = Files();
    // Unsigned, so that one comparison covers both ends: an id below the first would wrap round to
    // a huge index and fail the test against the file count. The id range is wider than the number
    // of files usually open.
    const std::uint32_t index = id - ID_ZOOM_FILE_FIRST;
    if (files == nullptr || index >= files->GetFileCount())
        return;
    m_wndView.ZoomToFile(static_cast<int>(index));
}

void CMainFrame::OnColorModeCommand(UINT id) {
    if (Files() == nullptr)
        return;
    OnColorMode(id);
}

void CMainFrame::OnUpdateColorMode(CCmdUI* ui) {
    const CLoadedFiles* files = Files();
    // Colouring is off without files and also for an archive whose chosen member is 0.
    bool enable = files != nullptr && !(files->GetArchivePath() && files->GetChosenMember() == 0);
    if (ui->m_nID == ID_VIEW_DATA_COLOR)
        enable = enable && files->AllHaveColor();
    ui->Enable(enable);
    ui->SetCheck(static_cast<UINT>(m_wndView.m_colorMode) == ui->m_nID ? 1 : 0);
}

void CMainFrame::OnLoadedFile(UINT id) {
    CLoadedFiles* files = Files();
    const std::uint32_t index = id - ID_LOADED_FILE_FIRST;
    if (files == nullptr || index >= files->GetFileCount())
        return;
    files->SetFileVisible(index, !files->IsFileVisible(index));
}

void CMainFrame::OnUpdateLoadedFile(CCmdUI* ui) {
    const CLoadedFiles* files = Files();
    const std::uint32_t index = ui->m_nID - ID_LOADED_FILE_FIRST;
    // Menu items exist for ids, not files, so the index is tested first; an id without a file
    // shows no check mark.
    ui->SetCheck(files != nullptr && index < files->GetFileCount() && files->IsFileVisible(index) ? 1 : 0);
}

void CMainFrame::OnFilesAll() {
    if (CLoadedFiles* files = Files())
        for (std::uint32_t i = 0; i < files->GetFileCount(); ++i)
            files->SetFileVisible(i, true);
}

void CMainFrame::OnFilesNone() {
    if (CLoadedFiles* files = Files())
        for (std::uint32_t i = 0; i < files->GetFileCount(); ++i)
            files->SetFileVisible(i, false);
}

void CMainFrame::OnLayer(UINT id) {
    if (CLoadedFiles* files = Files()) {
        // The first id of the range switches class index 0, the next one index 1 and so on;
        // OnUpdateLayer subtracts the same id, and the two have to agree.
        files->ToggleClass(id - ID_VIEW_LAYER_CLAS01);
        RefreshCrossSection();
    }
}

void CMainFrame::OnUpdateLayer(CCmdUI* ui) {
    const CLoadedFiles* files = Files();
    ui->Enable(files != nullptr);
    // With no files the item is greyed but still checked.
    ui->SetCheck(files == nullptr || files->IsClassVisible(ui->m_nID - ID_VIEW_LAYER_CLAS01) ? 1 : 0);
}

void CMainFrame::OnLayerAll() {
    if (CLoadedFiles* files = Files()) {
        // Classes can only be toggled, so the mask is read once and just the hidden ones are
        // switched: with 0xFFFFFFFD only class 1 is. The loop covers all 32 bits and so also
        // reaches classes that have no menu item.
        const std::uint32_t mask = files->GetClassMask();
        for (std::uint32_t k = 0; k < 32; ++k)
            if (((mask >> k) & 1u) == 0)
                files->ToggleClass(k);
        RefreshCrossSection();
    }
}

void CMainFrame::OnUpdateLayerAll(CCmdUI* ui) {
    const CLoadedFiles* files = Files();
    ui->Enable(files != nullptr);
    // Needs all 32 bits, so a hidden class without a menu item of its own is enough to clear this
    // check mark.
    ui->SetCheck(files == nullptr || files->GetClassMask() == 0xFFFFFFFFu ? 1 : 0);
}

void CMainFrame::OnLayerNone() {
    if (CLoadedFiles* files = Files()) {
        // The mirror image of OnLayerAll: only visible classes are toggled, so a mask of 5
        // switches classes 0 and 2 and leaves 0. Toggling the others too would show them.
        const std::uint32_t mask = files->GetClassMask();
        for (std::uint32_t k = 0; k < 32; ++k)
            if (((mask >> k) & 1u) != 0)
                files->ToggleClass(k);
        RefreshCrossSection();
    }
}

void CMainFrame::OnUpdateLayerNone(CCmdUI* ui) {
    // With no files this item is unchecked while the one for all layers is checked, so the two do
    // not contradict each other.
    const CLoadedFiles* files = Files();
    ui->Enable(files != nullptr);
    ui->SetCheck(files != nullptr && files->GetClassMask() == 0 ? 1 : 0);
}
