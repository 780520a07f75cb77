// The frame's map-colour, terrain and drawing commands: the digital terrain model with its
// roads, imported, drawn and exported shapes.

#include "MainFrm.h"
#include "MainFrmTools.h"

#include "DlgDTMGeneration.h"

#include <Terrain/CDtmGrid.h>
#include <Terrain/CRasterImage.h>
#include <Terrain/CRoadExtraction.h>
#include <Terrain/CRoadGrid.h>

#include <Outside/Mfc/AfxDlgs.h>

#include <array>
#include <exception>
#include <optional>
#include <string>

namespace {

using DalvoFrame::ChooseFile;

// Imported shapes are placed relative to this point while nothing is loaded.
constexpr float DefaultShapeOriginX = 438125.0f;
// This pair repeats the starting value of m_shapeOrigin in MainFrm.h, so shapes exported before
// any import, with no files loaded, use the same point as an import with neither files nor a
// terrain model. Change both places together.
constexpr float DefaultShapeOriginY = 139875.0f;

} // namespace

void CMainFrame::OnMapColors() {
    if (const std::optional<std::string> path = ChooseFile(TRUE, u"tif", 60156)) {
        try {
            // The mode is assigned only once the image has been read: when MapColorsFromImage
            // throws, m_colorMode keeps its old value and the view stays in the mode it had.
            m_wndView.m_colorMode = m_wndView.MapColorsFromImage(path->c_str());
        } catch (const std::exception& error) {
            ShowErrorMessage(CString::FromUtf8(error.what()));
        }
    }
    // Reached after success, failure and a cancelled dialog alike, so the progress bar is hidden
    // and the status text reset whichever way the command ends.
    SetProgress(0);
    ShowStatusMessage(57345);
}

void CMainFrame::OnDtmImport() {
    const std::optional<std::string> path = ChooseFile(TRUE, u"shp", 60186);
    if (!path)
        return;
    CDalvoView& view = m_wndView;
    view.m_bNavigationLocked = true;
    // The old model goes before the new one is read, so the two are not held together; a failed
    // import therefore doesn't bring the old one back. A cancelled file dialog has already
    // returned above and keeps it.
    delete view.m_pDtm;
    view.m_pDtm = nullptr;
    // With files loaded, the model is placed relative to their view target in x and y, with z left
    // at 0; with none, the origin is 0, 0, 0.
    std::array<float, 3> origin{0, 0, 0};
    if (const CLoadedFiles* files = Files())
        origin = {files->GetViewTarget()[0], files->GetViewTarget()[1], 0};
    auto* grid = new CDtmGrid(*path, origin);
    // The view owns the grid from here on, before it is filled, which is why the handler below
    // frees it through view.m_pDtm and not through the local pointer.
    view.m_pDtm = grid;
    if (m_pProgress != nullptr)
        m_pProgress->SetRange(0, 100);
    SetStatusText(u"Loading Digital Terrain Model");
    try {
        grid->LoadFile(m_pProgress, [this](const std::string& text, const std::string& caption) {
            MessageBoxW(m_hWnd, CString::FromUtf8(text), CString::FromUtf8(caption), MB_OK);
        });
    } catch (const std::exception& error) {
        // A file that gives no model leaves none shown.
        delete view.m_pDtm;
        view.m_pDtm = nullptr;
        SetProgress(0);
        ShowStatusMessage(57345);
        ShowErrorMessage(CString::FromUtf8(error.what()));
        return;
    }
    view.ShowHomeView();
    // The extraction holds on to one model, so a new model needs a new extraction.
    delete m_pRoadExtraction;
    m_pRoadExtraction = new CRoadExtraction(view.m_pDtm);
}

void CMainFrame::OnDtmGenerate() {
    // One generation dialog at a time: a second call brings the open one to the front.
    if (m_pDtmDialog != nullptr) {
        ::SetForegroundWindow(m_pDtmDialog->m_hWnd);
        return;
    }
    CLoadedFiles* files = Files();
    if (files == nullptr || files->GetFileCount() == 0)
        return;
    CDlgDTMGeneration* dialog = nullptr;
    try {
        // The generator reads the first loaded file only, while the origin comes from the view
        // target shared by the loaded files.
        const std::array<float, 3> origin{files->GetViewTarget()[0], files->GetViewTarget()[1], 0};
        dialog = new CDlgDTMGeneration(files->GetFile(0).GetFilePath(), origin, this);
    } catch (const std::exception& error) {
        ShowErrorMessage(CString::FromUtf8(error.what()));
        return;
    }
    // Until Create succeeds the dialog belongs to this function, which deletes it on failure.
    // m_bAutoDelete and m_pDtmDialog are set only afterwards, so a failed dialog is neither
    // deleted twice nor left in the member.
    if (!dialog->Create(CDlgDTMGeneration::IDD, this)) {
        delete dialog;
        return;
    }
    dialog->m_bAutoDelete = true;
    m_pDtmDialog = dialog;
    dialog->ShowWindow(SW_SHOW);
}

void CMainFrame::ShowGeneratedDtm() {
    if (m_pDtmDialog == nullptr)
        return;
    CDalvoView& view = m_wndView;
    CDtmGrid* grid = nullptr;
    try {
        // The new grid is built before anything old is released: if it throws, the model on show
        // and its road extraction both stay as they were.
        grid = new CDtmGrid(m_pDtmDialog->m_generator.GetCells(), m_pDtmDialog->m_origin);
    } catch (const std::exception& error) {
        ShowErrorMessage(CString::FromUtf8(error.what()));
        return;
    }
    // The road extraction works on the grid shown: it is remade with it.
    delete m_pRoadExtraction;
    // Cleared at once, so that the member holds no deleted object should making the new extraction
    // below throw.
    m_pRoadExtraction = nullptr;
    delete view.m_pDtm;
    view.m_pDtm = grid;
    m_pRoadExtraction = new CRoadExtraction(grid);
    if (view.m_hWnd != nullptr)
        view.Invalidate(FALSE);
}

void CMainFrame::OnRoadsExtraction() {
    CDalvoView& view = m_wndView;
    // The old road grid goes first: a cancelled dialog leaves none.
    delete view.m_pRoads;
    view.m_pRoads = nullptr;
    const std::optional<std::string> path = ChooseFile(TRUE, u"las", 60155);
    if (!path)
        return;
    // The grid stays local until both steps have succeeded, so the view never gets a half-built
    // one; on an error it is deleted here and view.m_pRoads stays null.
    auto* roads = new CRoadGrid(*path);
    try {
        roads->Create(0.5f);
        roads->BuildOverlay();
    } catch (const std::exception& error) {
        delete roads;
        ShowErrorMessage(CString::FromUtf8(error.what()));
        return;
    }
    view.m_pRoads = roads;
    view.ShowHomeView();
}

void CMainFrame::OnDtmRoads() {
    if (m_pRoadExtraction != nullptr)
        m_pRoadExtraction->ExtractRoads();
}

// Off while the generation dialog is open, even with a model on show, since ShowGeneratedDtm can
// replace both the model and its extraction during that time.
void CMainFrame::OnUpdateDtmRoads(CCmdUI* ui) { ui->Enable(m_wndView.m_pDtm != nullptr && m_pDtmDialog == nullptr); }

void CMainFrame::OnDtmRiver() {
    if (m_wndView.m_pDtm == nullptr)
        return;
    // A temporary extraction over the shown model, gone when the command returns; the one in
    // m_pRoadExtraction is left alone.
    CRoadExtraction rivers(m_wndView.m_pDtm);
    rivers.ExtractRivers();
}

void CMainFrame::OnDtmClosed() {
    if (m_pRoadExtraction != nullptr)
        m_pRoadExtraction->MarkClosedRegions();
}

void CMainFrame::OnDtmFlat() {
    if (m_pRoadExtraction != nullptr)
        m_pRoadExtraction->MarkFlatRegions();
}

void CMainFrame::OnDrawImport() {
    const std::optional<std::string> path = ChooseFile(TRUE, u"shp", 60157);
    if (!path)
        return;
    // Relative to the loaded files, or to the shown terrain model (which wins); with
    // neither, to the default point.
    float x = DefaultShapeOriginX, y = DefaultShapeOriginY;
    if (const CLoadedFiles* files = Files()) {
        x = files->GetViewTarget()[0];
        y = files->GetViewTarget()[1];
    }
    if (const CDtmGrid* grid = m_wndView.m_pDtm) {
        x = grid->m_origin[0];
        y = grid->m_origin[1];
    }
    try {
        m_wndView.m_shapes.Import(*path, x, y, 0);
    } catch (const std::exception& error) {
        ShowErrorMessage(CString::FromUtf8(error.what()));
        return;
    }
    // Kept only after a successful import, so a failed one doesn't move the origin that
    // OnDrawExport uses when no files are loaded.
    m_shapeOrigin = {x, y, 0};
}

void CMainFrame::OnDrawExport() {
    const std::optional<std::string> path = ChooseFile(FALSE, u"shp", 60157);
    if (!path)
        return;
    // The origin of the loaded files; without files, the one the shapes were imported at.
    std::array<float, 3> origin = m_shapeOrigin;
    if (const CLoadedFiles* files = Files())
        origin = {files->GetViewTarget()[0], files->GetViewTarget()[1], 0};
    try {
        m_wndView.m_shapes.Export(*path, origin[0], origin[1], origin[2]);
    } catch (const std::exception& error) {
        ShowErrorMessage(CString::FromUtf8(error.what()));
    }
}

// Commands that need shapes are greyed at a count of 0.
void CMainFrame::OnUpdateNeedsShapes(CCmdUI* ui) { ui->Enable(m_wndView.m_shapes.ShapeCount() > 0); }

void CMainFrame::OnDraw() {
    CShapeDrawing& shapes = m_wndView.m_shapes;
    if (!shapes.IsDrawing()) {
        // The shape is begun with the kind last chosen in OnDrawShape before drawing is switched
        // on, so drawing mode starts with a shape to add to.
        shapes.BeginShape(m_wndView.m_drawShape);
        shapes.SetDrawing(true);
        return;
    }
    shapes.SetDrawing(false);
    if (shapes.ShapeCount() > 0 && !shapes.LastShape().points.empty())
        shapes.RemoveLastShape();
}

void CMainFrame::OnUpdateDraw(CCmdUI* ui) {
    ui->Enable(Files() != nullptr);
    ui->SetCheck(m_wndView.m_shapes.IsDrawing() ? 1 : 0);
}

void CMainFrame::OnDrawShape(UINT id) {
    // The command id itself is stored as the shape kind, and OnUpdateDrawShape compares it with
    // each button's id. The image index is the distance from ID_DRAW_POINT: that id gives image 0,
    // the next id image 1. The ids must therefore stay consecutive and in the order of the images.
    m_wndView.m_drawShape = static_cast<int>(id);
    if (m_pDraw != nullptr)
        m_pDraw->SetImageIndex(static_cast<int>(id) - ID_DRAW_POINT, TRUE);
}

void CMainFrame::OnUpdateDrawShape(CCmdUI* ui) {
    ui->SetCheck(static_cast<UINT>(m_wndView.m_drawShape) == ui->m_nID ? 1 : 0);
}

void CMainFrame::OnDrawDiscard() {
    CShapeDrawing& shapes = m_wndView.m_shapes;
    // The count is checked first because there may be no last shape to remove; drawing mode ends
    // either way.
    if (shapes.ShapeCount() > 0)
        shapes.RemoveLastShape();
    shapes.SetDrawing(false);
}

void CMainFrame::OnUpdateDrawDiscard(CCmdUI* ui) { ui->Enable(m_wndView.m_shapes.IsDrawing()); }

void CMainFrame::OnDrawDelete() {
    m_wndView.m_shapes.RemoveAll();
    // The shape being drawn has gone with the others, so drawing mode ends too.
    m_wndView.m_shapes.SetDrawing(false);
}

void CMainFrame::OnDrawColor() {
    if (m_pDrawColor == nullptr)
        return;
    const COLORREF colour = m_pDrawColor->GetColor();
    // The COLORREF is split into red, green and blue in that order: RGB(255, 128, 0) becomes {255,
    // 128, 0}.
    m_wndView.m_shapes.m_currentColour = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

void CMainFrame::OnDrawWidth() {
    // The width comes from the position in the list, not from its text: entry 0 gives width 1,
    // entry 4 width 5. The list must run 1, 2, 3 and so on without gaps. A negative index means
    // nothing is selected and keeps the current width.
    if (m_pDrawWidth != nullptr && m_pDrawWidth->GetCurSel() >= 0)
        m_wndView.m_shapes.m_currentWidth = m_pDrawWidth->GetCurSel() + 1;
}

void CMainFrame::OnDrawShow() { m_wndView.m_shapes.ToggleVisible(); }

void CMainFrame::OnUpdateDrawShow(CCmdUI* ui) { ui->SetCheck(m_wndView.m_shapes.IsVisible() ? 1 : 0); }

void CMainFrame::OnLevelOfDetail() { m_wndView.m_bLevelOfDetail = !m_wndView.m_bLevelOfDetail; }

void CMainFrame::OnUpdateLevelOfDetail(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(m_wndView.m_bLevelOfDetail ? 1 : 0);
}
