#pragma once

#include "GLShader.h"
#include "PointQuadtree.h"

#include <Las/CLoadedFiles.h>
#include <Terrain/CShapeDrawing.h>

#include <Outside/Mfc/AfxWin.h>

#include <cstdint>
#include <optional>
#include <string>

class CCrossFrame;
class CWaveFrame;
class CDtmGrid;
class CRoadGrid;

// The OpenGL window in the main frame's client area: it owns the loaded files, one point
// tree per file, the drawn shapes, the terrain and road grids, the section line and the
// last pick, and draws one frame per paint. Ribbon commands reach it through the frame.
class CDalvoView : public CWnd {
public:
    CDalvoView();
    ~CDalvoView() override;

    // Loading. Paths are opened in order; the view must be empty (CloseData first).
    void OpenLasFiles(const std::string* paths, int count);
    // Why a LAS file cannot be shown, in the error box's words (the file, the reason, the
    // reader's text), or none: known from its header before anything open is closed.
    static std::optional<std::string> WhyNotOpened(const std::string& path);
    // Thins the model's files to the LoadingPoints budget and fills one tree per file;
    // false (and the data closed) when a file fails while its points are read.
    bool BuildPointTrees();
    void CloseData();
    // An LCMP archive: the user chooses a member, which is unpacked into the
    // decompression folder and loaded like a LAS file.
    void OpenArchive(const std::string& path);
    // Runs the decompression dialog over the archive model; true when a file was loaded.
    bool DecompressArchive();

    // Colour modes: each returns the mode now shown.
    int ColorByIntensity();
    int ColorByHistogram();
    int ColorByClassification();
    int ColorByScanAngle();
    int ColorByReturnNumber();
    int ColorByHeight();
    int ColorByFile();
    int ColorByStoredColor();
    // Colours from a georeferenced image: 0 when it coloured, else the mode it found.
    int MapColorsFromImage(const char* path);

    // Picking and the windows opened from the view. PickPoint and GroundPointAt give a new
    // float[3] (the caller deletes[] it) or null.
    float* PickPoint(const CRay& ray, bool showProperties);
    float* GroundPointAt(const CRay& ray);
    void OpenCrossSection();
    void OpenWaveAnalyzer();

    // Navigation.
    void ShowHomeView();
    void ZoomToFile(int index);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);

    // The settings the view reads, defaults for values below 1.
    static std::int32_t LoadingPointsSetting();
    static std::int32_t DrawingPointsSetting();

    CGLContext m_gl;
    CLoadedFiles* m_pFiles = nullptr;
    CPointQuadtree** m_ppTrees = nullptr;
    CSectionLine* m_pSectionLine = nullptr;
    CShapeDrawing m_shapes;
    CRay* m_pRay = nullptr;
    float* m_pPicked = nullptr;
    int m_pressX = 0, m_pressY = 0;
    CDtmGrid* m_pDtm = nullptr;
    CRoadGrid* m_pRoads = nullptr;
    CCrossFrame* m_pCrossFrame = nullptr;
    CWaveFrame* m_pWaveFrame = nullptr;
    bool m_bLevelOfDetail = true;
    bool m_bLoaded = false;
    bool m_bNodeBoxes = false;
    bool m_bShowRay = false;
    bool m_bLocator = true;
    bool m_bNavigationLocked = true;
    bool m_bGLReady = false;
    int m_colorMode = 315;
    int m_standardView = 307;
    int m_drawShape = 383;
    std::uint32_t m_polygonMode;
    std::uint32_t m_drawnPoints = 0;
    int m_paintCount = 0;
    float m_density = 0;
    float m_panSpeed = 10.0f;
    float m_clearColour[4] = {0.5f, 0.6f, 1.0f, 1.0f};

protected:
    int OnCreate(CREATESTRUCTW* create);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(HDC dc);
    void OnSetFocus(CWnd* old);
    void OnPaint();
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnMButtonDown(UINT flags, CPoint point);
    void OnMButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    // The common course of a colour mode: colours(file index, n, output) fills n triples,
    // false when a reader gave nothing.
    template <class Fill>
    int ColorFiles(int mode, int units, Fill fill);
    // A reader's failure: the data is closed and the text shown; the program goes on.
    void LoadFailed(const std::string& text);
    void DrawShapes(bool withCurrent);
    void DeleteTrees();
    // The ground point under a client position, or null.
    float* GroundPointUnder(CPoint point);
};
