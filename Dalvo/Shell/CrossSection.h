#pragma once

// The cross-section window: a top-level frame that plots a vertical slice of the loaded
// point clouds along the view's section line as (distance, height), with a measurement
// field in its status bar and the cross-section properties pane on its left.

#include "PropertiesCrossWnd.h"
#include "ToolFrame.h"

#include <Las/CBoundingBox.h>
#include <Las/CLoadedFiles.h>
#include <Terrain/CShapeDrawing.h>
#include <View/Camera.h>
#include <View/PointQuadtree.h>

#include <Outside/Mfc/AfxRibbonBar.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CCrossFrame;

// The export request the pane sends its window (a message of the window's own range).
inline constexpr UINT WM_CROSS_EXPORT = WM_APP + 312;

// One selected point of the slice: distance along the line, height and class byte.
struct CSectionRecord {
    float u = 0;
    float z = 0;
    std::uint8_t classification = 0;
    std::uint8_t unused[3] = {0, 0, 0};
};
static_assert(sizeof(CSectionRecord) == 12);

// The class a reclassified point had before, so that an undo can put it back.
struct CUndoRecord {
    std::uint32_t sample = 0;
    std::int32_t file = 0;
    std::uint16_t classification = 0;
};
static_assert(sizeof(CUndoRecord) == 12);

// A section point on the plot: file, record and its position in client pixels.
struct CPointReference {
    std::int32_t file = 0;
    std::int32_t record = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class CCrossView : public CWnd {
public:
    CCrossView();
    ~CCrossView() override;

    // The view as the frame's client: a client edge instead of the plain border, a class
    // with double clicks, full redraw on resizing, the arrow cursor and the window colour.
    BOOL CreateView(CWnd* parent, UINT id);

    void SetSection(CLoadedFiles* files, CPointQuadtree** trees, CSectionLine* line);
    void SetShapes(CShapeDrawing* shapes) { m_pShapes = shapes; }
    // z0 = z1 = 0: heights chosen to fit the data at the plot's horizontal scale.
    void Build(float z0, float z1);
    void Rebuild();
    void ClearSection();
    void Reclassify(int classification);
    void Undo();
    bool Export();
    bool PointInPolygon(int x, int y) const;
    void ResetPolygon();
    CString FormatMeasurement();

    // The plot rectangle of a client size.
    static CRect PlotRect(int cx, int cy);
    // Where a record lies on the plot.
    CPoint PlotPosition(const CSectionRecord& record) const;

    float* m_pWidth = nullptr;
    CSelectionMode m_selectionMode;
    std::unique_ptr<std::vector<POINT>> m_pPolygon;
    CLoadedFiles* m_pFiles = nullptr;
    CPointQuadtree** m_ppTrees = nullptr;
    CSectionLine* m_pLine = nullptr;
    std::vector<std::uint32_t> m_counts;
    std::vector<std::vector<std::int32_t>> m_indices;
    std::vector<std::vector<CSectionRecord>> m_points;
    std::vector<CUndoRecord> m_undo;
    CShapeDrawing* m_pShapes = nullptr;
    double m_angle = 0;
    CBoundingBox m_box;
    std::unique_ptr<CRect> m_pSelection;
    float m_scale = 0;
    bool m_bBelow = false;
    bool m_bAbove = false;

    std::unique_ptr<std::array<CPointReference, 2>> m_pMeasurement;
    std::unique_ptr<CPointReference> m_pHovered;
    bool m_bMeasurementComplete = false;
    CPoint m_lastMouse;
    CRect m_plot;
    HBITMAP m_upArrow = nullptr;
    HBITMAP m_downArrow = nullptr;
    CCrossFrame* m_pFrame = nullptr;
    // How many times the section was built (the tests' view of rebuilds).
    std::uint32_t m_buildCount = 0;

protected:
    int OnCreate(CREATESTRUCTW* create);
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

public:
    void DrawOverlays(CDC& dc);
    void DrawAxes(CDC& dc);
    void DrawPoints(CDC& dc);

private:
    void CancelSelection();
    void SetStatus(UINT id);
    void SetStatus(const CString& text);
    // The view's OpenGL context current for the trees' buffers.
    void UseTreeContext() const;
    // The file's point at a sample index, or null when it cannot be read.
    std::unique_ptr<LASPoint> ReadSample(std::uint32_t file, std::int32_t sample) const;
    // Writes a class into the point's record; false (and the error shown) when that fails.
    bool WriteClass(std::uint32_t file, std::int32_t sample, std::uint8_t classification, std::uint8_t* previous);
    void ShowError(const CString& text);
};

class CCrossFrame : public CToolFrame<CCrossFrame> {
public:
    explicit CCrossFrame(CCrossFrame** owner = nullptr);

    // A new window titled "Cross Section" with its data (see CToolFrame::OpenFrame).
    static CCrossFrame* Open(CCrossFrame** owner, CWnd* parent, CLoadedFiles* files, CPointQuadtree** trees,
                             CSectionLine* line, float width, CShapeDrawing* shapes);

    void SetData(CLoadedFiles* files, CPointQuadtree** trees, CSectionLine* line, float width);
    // -1: the width changed, rebuild; a class code: reclassify the selection.
    void ApplyPaneEdit(int value);
    void SetStatusText(UINT id);
    void SetStatusText(const CString& text);
    CString GetStatusText();
    // An error of a write to a LAS file; a test's frame records it.
    virtual void ShowErrorMessage(const CString& text);

    CMFCRibbonStatusBar m_wndStatusBar;
    CPropertiesCrossWnd m_wndProperties;
    float m_width = 0.5f;
    CCrossView m_wndView;

protected:
    int OnCreate(CREATESTRUCTW* create);
    void OnSetFocus(CWnd* old);
    LRESULT OnExportRequest(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};
