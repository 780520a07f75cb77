#pragma once

#include "PropertiesFileWnd.h"
#include "PropertiesPointWnd.h"
#include "Resource.h"

#include <Las/IProgressBar.h>
#include <View/DalvoView.h>

#include <Outside/Mfc/AfxRibbonBar.h>

#include <array>

class CDlgDTMGeneration;

// The Dalvo section of the top-level README, written beside the program by the build: the
// help shown where no help file is installed.
inline constexpr const char* DalvoHelpFile = "Dalvo-Help.md";
class CRoadExtraction;

// The status bar's progress bar, which the sampled readers advance.
class CDalvoProgressBar : public CMFCRibbonProgressBar, public IProgressBar {
public:
    CDalvoProgressBar(UINT id, int width, int height) : CMFCRibbonProgressBar(id, width, height) {}
    int GetPos() const override { return CMFCRibbonProgressBar::GetPos(); }
    void SetPos(int position) override { CMFCRibbonProgressBar::SetPos(position, TRUE); }
};

// Dalvo's main window: the ribbon, the status bar, the point view as its client and two
// property panes. Every ribbon command is handled here.
class CMainFrame : public CFrameWndEx {
public:
    CMainFrame();
    ~CMainFrame() override;

    BOOL PreCreateWindow(CREATESTRUCTW& create) override;

    virtual void SetStatusText(const CString& text);
    void ShowStatusMessage(UINT stringId);
    // Shows the bar unless the position is 0; the caller sets the range.
    CDalvoProgressBar* SetProgress(int position);
    CDalvoProgressBar* GetProgressBar() const { return m_pProgress; }
    void UpdateFileMenus();
    // The status bar's "Density" and "Drawing points" from the view's figures.
    void UpdateStatusFigures();
    // The frame and the view drawn as they are now, before and after a modal box or dialog.
    void RepaintBeforeBox();
    void ShowPointProperties(int file, int point, int flag);
    // The terrain model of the open terrain-model dialog's generator, in the view.
    void ShowGeneratedDtm();
    void OnApplicationLook(UINT id);
    // One of the colour modes 315-322 (the ribbon's Data panel, and after loading).
    void OnColorMode(UINT id);
    // An error box over the frame; the program goes on.
    virtual void ShowErrorMessage(const CString& text);
    // A message box that tells the user something, over the frame.
    virtual void ShowInfoMessage(const CString& text);
    // A question over the frame: true for Yes; No is the default button.
    virtual bool AskYesNo(const CString& text);

    CMFCRibbonBar m_wndRibbonBar;
    CMFCRibbonStatusBar m_wndStatusBar;
    CDalvoView m_wndView;
    CPropertiesFileWnd m_wndFileProperties;
    CPropertiesPointWnd m_wndPointProperties;
    CMFCRibbonButton* m_pLoadedFiles = nullptr;
    CMFCRibbonButton* m_pZoomToFile = nullptr;
    CMFCRibbonButton* m_pStandardViews = nullptr;
    CMFCRibbonButton* m_pDraw = nullptr;
    CMFCRibbonColorButton* m_pDrawColor = nullptr;
    CMFCRibbonComboBox* m_pDrawWidth = nullptr;
    CMFCRibbonButton* m_pCompressionOpen = nullptr;
    CMFCRibbonStatusBarPane* m_pStatusPane = nullptr;
    CDalvoProgressBar* m_pProgress = nullptr;
    CDlgDTMGeneration* m_pDtmDialog = nullptr;
    CRoadExtraction* m_pRoadExtraction = nullptr;
    // Where the last imported shapes were placed: the export origin while no files are loaded.
    std::array<float, 3> m_shapeOrigin{438125.0f, 139875.0f, 0};

protected:
    int OnCreate(CREATESTRUCTW* create);
    // The focus the frame gets (its activation) goes on to the view, so that keys reach it
    // without a click.
    void OnSetFocus(CWnd*);
    void OnUpdateFrameElements() override;

    // File commands; the dialogs' own work lives with the file commands.
    void OnFileOpen();
    void OnUpdateFileOpen(CCmdUI* ui);
    void OnFileClose();
    void OnFileRecent(UINT id);
    void OnFileSave();
    void OnFileSaveAs();
    void OnUpdateNeedsFiles(CCmdUI* ui);
    void OnUpdateFileSave(CCmdUI* ui);
    void OnUpdateFileSaveAs(CCmdUI* ui);
    void OnFilePrint();
    void OnAppHelp();
    // English (190) or Slovensko (191): the setting, for the next start.
    void OnLanguage(UINT id);
    void OnUpdateLanguage(CCmdUI* ui);
    void OnAppSettings();
    void OnAppAbout();
    void OnApplicationLookCommand(UINT id);
    void OnUpdateApplicationLook(CCmdUI* ui);
    void OnLocator();
    void OnUpdateLocator(CCmdUI* ui);
    void OnViewIn();
    void OnViewOut();
    void OnViewPrevious();
    void OnViewHome();
    void OnStandardView(UINT id);
    void OnUpdateStandardView(CCmdUI* ui);
    void OnViewFile() {}
    void OnZoomToFile(UINT id);
    void OnColorModeCommand(UINT id);
    void OnUpdateColorMode(CCmdUI* ui);
    void OnLoadedFile(UINT id);
    void OnUpdateLoadedFile(CCmdUI* ui);
    void OnFilesAll();
    void OnFilesNone();
    void OnLayer(UINT id);
    void OnUpdateLayer(CCmdUI* ui);
    void OnLayerAll();
    void OnUpdateLayerAll(CCmdUI* ui);
    void OnLayerNone();
    void OnUpdateLayerNone(CCmdUI* ui);
    void OnMapColors();
    void OnDtmImport();
    void OnDtmGenerate();
    void OnRoadsExtraction();
    void OnDtmRoads();
    void OnUpdateDtmRoads(CCmdUI* ui);
    void OnDtmRiver();
    void OnDtmClosed();
    void OnDtmFlat();
    void OnDrawImport();
    void OnDrawExport();
    void OnUpdateNeedsShapes(CCmdUI* ui);
    void OnDraw();
    void OnUpdateDraw(CCmdUI* ui);
    void OnDrawShape(UINT id);
    void OnUpdateDrawShape(CCmdUI* ui);
    void OnDrawDiscard();
    void OnUpdateDrawDiscard(CCmdUI* ui);
    void OnDrawDelete();
    void OnDrawColor();
    void OnDrawWidth();
    void OnDrawShow();
    void OnUpdateDrawShow(CCmdUI* ui);
    void OnLevelOfDetail();
    void OnUpdateLevelOfDetail(CCmdUI* ui);
    void OnToolsCrossSection();
    void OnUpdateToolsCrossSection(CCmdUI* ui);
    void OnToolsWaveAnalyzer();
    void OnUpdateToolsWaveAnalyzer(CCmdUI* ui);
    DECLARE_MESSAGE_MAP()

private:
    // The loaded files, or none; every file command below needs them.
    CLoadedFiles* Files() const { return m_wndView.m_pFiles; }
    void RefreshCrossSection();
    // Copies a file as Save and Save As do: through a temporary file beside the target,
    // renamed over it, so a failed copy keeps the target whole; a copy onto the source
    // itself does nothing. False (the error shown) when the copy failed.
    bool CopyLasFile(const std::string& source, const std::string& target);
    // True when the pane's text changed.
    bool SetPaneText(UINT id, const CString& text);
};
