#include "DalvoView.h"

#include "ColorModes.h"

#include <Las/LASException.h>
#include <Las/LasFileProblem.h>
#include <Shell/CrossSection.h>
#include <Shell/DalvoApp.h>
#include <Shell/DlgCompression.h>
#include <Shell/MainFrm.h>
#include <Shell/WaveFrame.h>
#include <Terrain/CDtmGrid.h>
#include <Terrain/CRasterImage.h>
#include <Terrain/CRoadGrid.h>

#include <GL/glew.h>

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr std::int32_t DefaultLoadingPoints = 10000000;
constexpr std::int32_t DefaultDrawingPoints = 5000000;

CMainFrame* Frame() { return dynamic_cast<CMainFrame*>(AfxGetApp() != nullptr ? AfxGetApp()->m_pMainWnd : nullptr); }

CDalvoApp* App() { return dynamic_cast<CDalvoApp*>(AfxGetApp()); }

void Status(const char* text) {
    if (CMainFrame* frame = Frame())
        frame->SetStatusText(CString::FromUtf8(text));
}

void StatusMessage(UINT id) {
    if (CMainFrame* frame = Frame())
        frame->ShowStatusMessage(id);
}

// The frame's progress bar with its range set, or none outside a frame.
IProgressBar* StartProgress(int position, int maximum) {
    CMainFrame* frame = Frame();
    if (frame == nullptr)
        return nullptr;
    CDalvoProgressBar* bar = frame->SetProgress(position);
    if (bar != nullptr)
        bar->SetRange(0, maximum);
    return bar;
}

void Advance(IProgressBar* bar) {
    if (bar != nullptr)
        bar->SetPos(bar->GetPos() + 1);
}

// Every n / 100 points, or every point below 100 points.
std::uint32_t ProgressEvery(std::uint32_t n) { return n / 100 > 0 ? n / 100 : 1; }

// Sizes of the box in x and y; the pan speed of a box of that size.
float PanSpeedOf(float minX, float minY, float maxX, float maxY) {
    return std::sqrt((maxY - minY) * (maxX - minX)) / 1000.0f;
}

// Segments between consecutive points, and with closed also the last back to the first.
void DrawSegments(const std::vector<std::array<float, 3>>& points, const std::array<std::uint8_t, 3>& colour,
                  std::int32_t width, bool closed) {
    if (points.size() < 2)
        return;
    glLineWidth(static_cast<float>(width));
    glColor3ub(colour[0], colour[1], colour[2]);
    glBegin(GL_LINES);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        glVertex3fv(points[i].data());
        glVertex3fv(points[i + 1].data());
    }
    if (closed) {
        glVertex3fv(points.back().data());
        glVertex3fv(points.front().data());
    }
    glEnd();
}

void DrawPolylineSegments(const std::vector<std::array<float, 3>>& points, const std::array<std::uint8_t, 3>& colour,
                          std::int32_t width) {
    DrawSegments(points, colour, width, false);
}

void DrawClosedOutline(const std::vector<std::array<float, 3>>& points, const std::array<std::uint8_t, 3>& colour,
                       std::int32_t width) {
    DrawSegments(points, colour, width, true);
}

void DrawPointList(const std::vector<std::array<float, 3>>& points, const std::array<std::uint8_t, 3>& colour,
                   std::int32_t width) {
    glPointSize(static_cast<float>(width + 5));
    glColor3ub(colour[0], colour[1], colour[2]);
    glBegin(GL_POINTS);
    for (const auto& p : points)
        glVertex3fv(p.data());
    glEnd();
}

void DrawShape(const std::vector<std::array<float, 3>>& points, std::int32_t kind,
               const std::array<std::uint8_t, 3>& colour, std::int32_t width) {
    if (kind == ID_DRAW_POLYLINE)
        DrawPolylineSegments(points, colour, width);
    else if (kind == ID_DRAW_POLYGON)
        DrawClosedOutline(points, colour, width);
    else if (kind == ID_DRAW_POINT)
        DrawPointList(points, colour, width);
}

// Files that did not load leave the recent-file list (the command line puts its file there
// before it opens it).
void ForgetRecentFiles(const std::string* paths, int count) {
    auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp());
    if (app == nullptr || app->m_pRecentFileList == nullptr)
        return;
    CRecentFileList& list = *app->m_pRecentFileList;
    for (int i = 0; i < count; ++i)
        for (int k = list.GetSize() - 1; k >= 0; --k)
            if (CString(list[k]).ToUtf8() == paths[i])
                list.Remove(k);
}

} // namespace

BEGIN_MESSAGE_MAP(CDalvoView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_SETFOCUS()
ON_WM_PAINT()
ON_WM_KEYDOWN()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONUP()
ON_WM_MBUTTONDOWN()
ON_WM_MBUTTONUP()
END_MESSAGE_MAP()

CDalvoView::CDalvoView() : m_polygonMode(GL_FILL) {}

CDalvoView::~CDalvoView() {
    CloseData();
    delete m_pDtm;
    delete m_pRoads;
}

std::int32_t CDalvoView::LoadingPointsSetting() {
    const CDalvoApp* app = App();
    return app != nullptr && app->m_loadingPoints >= 1 ? app->m_loadingPoints : DefaultLoadingPoints;
}

std::int32_t CDalvoView::DrawingPointsSetting() {
    const CDalvoApp* app = App();
    return app != nullptr && app->m_drawingPoints >= 1 ? app->m_drawingPoints : DefaultDrawingPoints;
}

int CDalvoView::OnCreate(CREATESTRUCTW* create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    if (!m_gl.Initialize(m_hWnd)) {
        if (CWnd* frame = GetParent())
            frame->PostMessage(WM_CLOSE);
        return 0;
    }
    m_gl.SetSwapInterval(false);
    // Without its program the view draws no points; the application says why.
    m_gl.LoadShaders();
    m_bGLReady = true;
    return 0;
}

void CDalvoView::OnDestroy() {
    CloseData();
    if (m_bGLReady && m_gl.renderingContext != nullptr)
        wglMakeCurrent(m_gl.deviceContext, m_gl.renderingContext);
    delete m_pDtm;
    m_pDtm = nullptr;
    delete m_pRoads;
    m_pRoads = nullptr;
    m_gl.Release();
    m_bGLReady = false;
    CWnd::OnDestroy();
}

void CDalvoView::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    if (m_bGLReady && cx > 0 && cy > 0) {
        wglMakeCurrent(m_gl.deviceContext, m_gl.renderingContext);
        m_gl.Resize(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy));
    }
}

BOOL CDalvoView::OnEraseBkgnd(HDC) { return 0; }

void CDalvoView::OnSetFocus(CWnd* old) { CWnd::OnSetFocus(old); }

void CDalvoView::DrawShapes(bool withCurrent) {
    if (!m_shapes.IsVisible())
        return;
    const auto& shapes = m_shapes.Shapes();
    std::size_t finished = shapes.size();
    if (m_shapes.IsDrawing() && finished > 0)
        --finished;
    for (std::size_t i = 0; i < finished; ++i)
        DrawShape(shapes[i].points, shapes[i].kind, shapes[i].colour, shapes[i].width);
    if (!withCurrent || !m_shapes.IsDrawing() || shapes.empty())
        return;
    const DrawnShape& current = shapes.back();
    if (current.points.size() > 1)
        DrawShape(current.points, current.kind, m_shapes.m_currentColour, m_shapes.m_currentWidth);
    if (!current.points.empty())
        DrawPointList({current.points.back()}, m_shapes.m_currentColour, m_shapes.m_currentWidth);
}

void CDalvoView::OnPaint() {
    PAINTSTRUCT paint;
    BeginPaint(m_hWnd, &paint);
    EndPaint(m_hWnd, &paint);
    m_drawnPoints = 0;
    if (!m_bGLReady || !wglMakeCurrent(m_gl.deviceContext, m_gl.renderingContext))
        return;
    glClearColor(m_clearColour[0], m_clearColour[1], m_clearColour[2], m_clearColour[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_gl.BeginFrame();
    const CFrustum& frustum = m_gl.UpdateFrustum(true);
    glPolygonMode(GL_FRONT_AND_BACK, m_polygonMode);
    if (m_bLoaded && m_pFiles != nullptr && m_ppTrees != nullptr && m_gl.program != nullptr) {
        const float* eye = m_bLevelOfDetail ? m_gl.camera.eye.data() : nullptr;
        m_gl.UseShader();
        m_gl.program->SetUniform("layer", static_cast<std::int32_t>(m_pFiles->GetClassMask()));
        std::uint32_t points = 0, leaves = 0;
        double distances = 0;
        for (std::uint32_t i = 0; i < m_pFiles->GetFileCount(); ++i)
            if (m_pFiles->IsFileVisible(i) && m_ppTrees[i] != nullptr)
                m_ppTrees[i]->UpdateVisibility(&frustum.planes, eye, points, leaves, distances);
        const float drawing = static_cast<float>(DrawingPointsSetting());
        // Nothing in view, or the eye on the one leaf's centre: every marked point is drawn.
        g_lodFactor = points > 0 && leaves > 0 && distances > 0
                          ? static_cast<float>((drawing / static_cast<float>(points) - 1.0f) /
                                               (distances / static_cast<double>(leaves)))
                          : 0.0f;
        for (std::uint32_t i = 0; i < m_pFiles->GetFileCount(); ++i)
            if (m_pFiles->IsFileVisible(i) && m_ppTrees[i] != nullptr)
                m_ppTrees[i]->Draw(m_drawnPoints, m_bNodeBoxes, eye);
        glPointSize(1);
        m_gl.UnuseShader();
        if (m_pSectionLine != nullptr && m_pSectionLine->start != nullptr && m_pSectionLine->end != nullptr) {
            const float* a = m_pSectionLine->start;
            const float* b = m_pSectionLine->end;
            const float zmin = m_pFiles->BoundingBox().minZ, zmax = m_pFiles->BoundingBox().maxZ;
            glColor3f(1, 0, 0);
            glBegin(GL_LINES);
            glVertex3f(a[0], a[1], zmax);
            glVertex3f(a[0], a[1], zmin);
            glVertex3f(b[0], b[1], zmin);
            glVertex3f(b[0], b[1], zmax);
            glEnd();
            glColor4f(1, 0, 0, 0.5f);
            glBegin(GL_QUADS);
            glVertex3f(a[0], a[1], zmax);
            glVertex3f(a[0], a[1], zmin);
            glVertex3f(b[0], b[1], zmin);
            glVertex3f(b[0], b[1], zmax);
            glEnd();
        }
        if (m_bShowRay && m_pRay != nullptr) {
            glLineWidth(1);
            glColor4f(0, 0, 1, 0.5f);
            glBegin(GL_LINES);
            glVertex3fv(m_pRay->origin.data());
            glVertex3f(m_pRay->origin[0] + m_pRay->length * m_pRay->direction[0],
                       m_pRay->origin[1] + m_pRay->length * m_pRay->direction[1],
                       m_pRay->origin[2] + m_pRay->length * m_pRay->direction[2]);
            glEnd();
        }
        if (m_pPicked != nullptr) {
            const Vec3 picked{m_pPicked[0], m_pPicked[1], m_pPicked[2]};
            const Vec3& e = m_gl.camera.eye;
            const float distance = Geometry::Length({picked[0] - e[0], picked[1] - e[1], picked[2] - e[2]});
            glColor4f(0, 1, 0, 0.6f);
            glPushMatrix();
            glTranslatef(picked[0], picked[1], picked[2]);
            GLUquadric* sphere = gluNewQuadric();
            gluSphere(sphere, distance * 3 / 750, 32, 32);
            gluDeleteQuadric(sphere);
            glPopMatrix();
        }
        DrawShapes(true);
    }
    if (m_pDtm != nullptr) {
        const float light[4] = {m_gl.camera.eye[0], m_gl.camera.eye[1], m_gl.camera.eye[2], 1};
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        m_pDtm->Draw();
        glDisable(GL_LIGHTING);
        m_bNavigationLocked = false;
        DrawShapes(false);
    }
    if (m_pRoads != nullptr) {
        m_bNavigationLocked = false;
        m_pRoads->Draw();
        glDisable(GL_LIGHTING);
    }
    if (m_bLocator && m_paintCount == 2) {
        m_gl.DrawLocator(nullptr);
        m_gl.BeginFrame();
    }
    if (m_pDtm != nullptr && m_pDtm->m_path)
        m_gl.DrawText(m_pDtm->m_path->c_str());
    SwapBuffers(m_gl.deviceContext);
    // The status bar says what this frame drew.
    if (CMainFrame* frame = Frame())
        frame->UpdateStatusFigures();
    if (m_bLoaded && m_pFiles != nullptr && m_paintCount < 2) {
        if (m_paintCount == 1) {
            const CBoundingBox box = m_pFiles->GetViewBox();
            const float normal[3] = {0, 0, -1};
            const float point[3] = {box.minX, box.maxY, box.minZ};
            m_gl.TakeLocatorSnapshot(normal, box.minZ, point);
            m_bNavigationLocked = false;
        }
        ++m_paintCount;
        // The frames that take the locator's picture and show it follow without input: after a
        // dialog's Open no idle pass may come to draw them.
        Invalidate(FALSE);
    }
}

// Loading.

namespace {

// The box of the finite samples (four floats each), or none.
std::optional<CBoundingBox> SampleBox(const float* samples, std::size_t count) {
    float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t k = 0; k < count; ++k) {
        const float* p = samples + 4 * k;
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            continue;
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
        }
    }
    if (!(low[0] <= high[0]))
        return std::nullopt;
    return CBoundingBox(low[0], low[1], low[2], high[0], high[1], high[2]);
}

// The intensity mode's colours of a file's n samples (grey ramp of the height ranks, shaded by
// the intensity ranks), from the samples' heights and the file's intensities; none when the
// file gives fewer. Touches no window: it runs beside the loading.
std::optional<std::vector<std::uint8_t>>
IntensityColours(const CLasFile& file, const std::vector<LASCoordinate>& points, std::uint32_t step, std::uint32_t n) {
    const std::optional<std::vector<std::uint16_t>> intensities = file.GetIntensity(step, nullptr);
    if (!intensities || intensities->size() < n || points.size() < n)
        return std::nullopt;
    std::vector<float> heights(n);
    for (std::uint32_t k = 0; k < n; ++k)
        heights[k] = points[k].z;
    std::vector<std::uint8_t> colours(3 * static_cast<std::size_t>(n));
    ColorizeByRank(heights.data(), intensities->data(), n, colours.data(), GreyRamp());
    return colours;
}

// What the readers would meet only later in a file whose header loaded (a point format not
// shown, a file cut short), said now with the text the point reader gives for it.
std::optional<std::string> ProblemOfLoaded(const CLasFile& file, const std::string& path) {
    if (!LasFileProblem::WhyNotShown(path))
        return std::nullopt;
    std::string readerText;
    try {
        (void)file.GetCoordinate(std::numeric_limits<std::uint32_t>::max(), nullptr);
    } catch (const std::exception& error) {
        readerText = error.what();
    }
    return LasFileProblem::Describe(path, readerText);
}

} // namespace

std::optional<std::string> CDalvoView::WhyNotOpened(const std::string& path) {
    CLasFile file;
    try {
        file.LoadHeader(path);
        file.ReadVLRs();
    } catch (const std::exception& error) {
        return LasFileProblem::Describe(path, error.what());
    }
    return ProblemOfLoaded(file, path);
}

void CDalvoView::OpenLasFiles(const std::string* paths, int count) {
    if (paths == nullptr || count <= 0)
        return;
    StartProgress(10, 200 * count + 10);
    m_pFiles = new CLoadedFiles(static_cast<std::uint32_t>(count));
    m_ppTrees = new CPointQuadtree*[static_cast<std::size_t>(count)]();
    int current = 0;
    try {
        for (int i = 0; i < count; ++i) {
            current = i;
            CLasFile& file = m_pFiles->GetFile(static_cast<std::uint32_t>(i));
            file.LoadHeader(paths[i]);
            // The records too: the panes and the waveform window read them.
            file.ReadVLRs();
            if (const std::optional<std::string> problem = ProblemOfLoaded(file, paths[i])) {
                ForgetRecentFiles(paths, count);
                LoadFailed(*problem);
                return;
            }
            m_pFiles->SetTotalPoints(m_pFiles->GetTotalPoints() + file.GetPointCount());
            const CBoundingBox box = file.GetBoundingBox();
            CBoundingBox& all = m_pFiles->BoundingBox();
            if (i == 0) {
                all = box;
            } else {
                all.minX = std::min(all.minX, box.minX);
                all.minY = std::min(all.minY, box.minY);
                all.minZ = std::min(all.minZ, box.minZ);
                all.maxX = std::max(all.maxX, box.maxX);
                all.maxY = std::max(all.maxY, box.maxY);
                all.maxZ = std::max(all.maxZ, box.maxZ);
                all.centerX = (all.minX + all.maxX) * 0.5f;
                all.centerY = (all.minY + all.maxY) * 0.5f;
                all.centerZ = (all.minZ + all.maxZ) * 0.5f;
            }
        }
        const CDalvoApp* app = App();
        if (app != nullptr && app->m_temporaryFiles != 0) {
            StatusMessage(60158);
            m_pFiles->CopyToFolder(app->m_decompressPath);
        }
    } catch (const std::exception& error) {
        ForgetRecentFiles(paths, count);
        LoadFailed(LasFileProblem::Describe(paths[current], error.what()));
        return;
    }
    if (!BuildPointTrees()) {
        ForgetRecentFiles(paths, count);
        return;
    }
    // Only files that loaded enter the recent-file list.
    if (CWinAppEx* app = dynamic_cast<CWinAppEx*>(AfxGetApp()))
        for (int i = 0; i < count; ++i)
            app->AddToRecentFileList(CString::FromUtf8(paths[i]));
    if (CMainFrame* frame = Frame())
        frame->UpdateFileMenus();
    StatusMessage(57345);
    m_bLoaded = true;
}

void CDalvoView::OpenArchive(const std::string& path) {
    Status("Decompressing");
    StartProgress(10, 210);
    if (CWinAppEx* app = dynamic_cast<CWinAppEx*>(AfxGetApp()))
        app->AddToRecentFileList(CString::FromUtf8(path));
    delete m_pFiles;
    m_pFiles = new CLoadedFiles(path);
    std::vector<std::string> names;
    std::string problem;
    // An archive whose directory cannot be read offers no choice: it is refused, naming it.
    if (m_pFiles->ListArchiveMembers(names, &problem) == 0) {
        Status("Aborted");
        LoadFailed("Cannot read the archive " + path + ": " + problem);
        return;
    }
    if (!DecompressArchive())
        return;
    if (!BuildPointTrees())
        return;
    if (CMainFrame* frame = Frame())
        frame->UpdateFileMenus();
    m_bLoaded = true;
}

bool CDalvoView::DecompressArchive() {
    if (m_pFiles == nullptr || !m_pFiles->GetArchivePath())
        return false;
    const std::string archive = *m_pFiles->GetArchivePath();
    CloseData();
    m_pFiles = new CLoadedFiles(archive);
    Status("Decompressing file...");
    CDlgCompression dialog(m_pFiles, TRUE, this);
    CMainFrame* frame = Frame();
    if (frame != nullptr)
        frame->RepaintBeforeBox();
    dialog.DoModal();
    if (frame != nullptr)
        frame->RepaintBeforeBox();
    const std::vector<std::string> copies = m_pFiles->GetWorkingCopies();
    if (dialog.m_bAbort || copies.empty()) {
        Status("Aborted");
        m_pFiles->SetChosenMember(0);
        CloseData();
        // Only a file this run unpacked is deleted: the model deletes what it made.
        m_pFiles = new CLoadedFiles(archive);
        return false;
    }
    m_pFiles->SetTotalPoints(0);
    if (m_pFiles->GetFileCount() == 0)
        return false;
    m_ppTrees = new CPointQuadtree*[m_pFiles->GetFileCount()]();
    try {
        CLasFile& file = m_pFiles->GetFile(0);
        file.LoadHeader(copies.front());
        file.ReadVLRs();
        m_pFiles->SetTotalPoints(file.GetPointCount());
        m_pFiles->BoundingBox() = file.GetBoundingBox();
    } catch (const std::exception& error) {
        LoadFailed(error.what());
        return false;
    }
    ShowHomeView();
    return true;
}

bool CDalvoView::BuildPointTrees() {
    if (m_pFiles == nullptr || m_ppTrees == nullptr)
        return false;
    m_pFiles->ResetViewTarget();
    const auto budget = static_cast<std::uint32_t>(LoadingPointsSetting());
    const std::uint32_t total = m_pFiles->GetTotalPoints();
    m_pFiles->SetSamplingStep(total > budget ? total / budget : 1);
    const std::uint32_t step = m_pFiles->GetSamplingStep();
    const float* target = m_pFiles->GetViewTarget();
    CMainFrame* frame = Frame();
    IProgressBar* progress = frame != nullptr ? frame->GetProgressBar() : nullptr;
    const std::uint32_t files = m_pFiles->GetFileCount();
    if (m_bGLReady)
        wglMakeCurrent(m_gl.deviceContext, m_gl.renderingContext);
    bool colourWhileLoading = true;
    for (std::uint32_t i = 0; i < files; ++i) {
        CLasFile& file = m_pFiles->GetFile(i);
        char text[512];
        std::snprintf(text, sizeof text, "Preprocesing %s file (%i from %i)", file.GetFileName(),
                      static_cast<int>(i + 1), static_cast<int>(files));
        Status(text);
        const std::uint32_t n = file.GetPointCount() / step;
        const std::uint32_t every = ProgressEvery(n);
        g_pointSize = 2.0f;
        std::optional<std::vector<LASCoordinate>> points;
        LASExtent extent;
        try {
            // Taken off in double before the floats: at UTM coordinates a float holds only half
            // metres, at 1e9 tens of metres.
            points = file.GetCoordinate(step, progress, target, &extent);
        } catch (const std::exception& error) {
            LoadFailed(LasFileProblem::Describe(file.GetFilePath(), error.what()));
            return false;
        }
        if (!points) {
            LoadFailed(LasFileProblem::Describe(file.GetFilePath(), ""));
            return false;
        }
        if (!points->empty()) {
            // Sampled points may miss the file's edges: its box then holds the header's too.
            if (step > 1) {
                const LASExtent header = file.GetExtent();
                for (int a = 0; a < 3; ++a) {
                    extent.min[a] = std::min(extent.min[a], header.min[a]);
                    extent.max[a] = std::max(extent.max[a], header.max[a]);
                }
            }
            file.SetPointExtent(extent);
        }
        // The coordinates are four floats each (x, y, z, class), already less the target: they
        // are the tree's samples.
        static_assert(sizeof(LASCoordinate) == 4 * sizeof(float));
        const float* samples = reinterpret_cast<const float*>(points->data());
        const std::size_t count = points->size();
        // The tree spans the header's box grown to take every point: a header's bounds may be
        // rounded or stale, and a point outside the tree would be neither drawn nor counted.
        CBoundingBox treeBox = file.GetBoundingBox(target);
        if (const std::optional<CBoundingBox> taken = SampleBox(samples, count))
            treeBox = CBoundingBox(std::min(treeBox.minX, taken->minX), std::min(treeBox.minY, taken->minY),
                                   std::min(treeBox.minZ, taken->minZ), std::max(treeBox.maxX, taken->maxX),
                                   std::max(treeBox.maxY, taken->maxY), std::max(treeBox.maxZ, taken->maxZ));
        // The first colour mode (intensity) is ranked on a thread of its own from these heights
        // while the tree is built: neither waits for the other, nor is the file decoded twice.
        std::future<std::optional<std::vector<std::uint8_t>>> colouring;
        if (colourWhileLoading)
            colouring = std::async(std::launch::async,
                                   [&file, &points, step, n] { return IntensityColours(file, *points, step, n); });
        delete m_ppTrees[i];
        m_ppTrees[i] = new CPointQuadtree(treeBox);
        for (std::size_t k = 0; k < count; ++k) {
            m_ppTrees[i]->Insert(samples, static_cast<std::int32_t>(k));
            if ((k + 1) % every == 0)
                Advance(progress);
        }
        if (m_bGLReady) {
            m_ppTrees[i]->BuildBuffers();
            m_ppTrees[i]->SetPositions(samples);
        }
        if (colouring.valid()) {
            std::optional<std::vector<std::uint8_t>> colours;
            try {
                colours = colouring.get();
            } catch (const std::exception&) {
                // The colour mode's own course below says what failed.
            }
            if (colours)
                m_ppTrees[i]->SetColours(colours->data());
            else
                colourWhileLoading = false;
        }
    }
    // The world box follows the points too (pan speed, section line heights).
    const float none[3] = {0, 0, 0};
    for (std::uint32_t i = 0; i < files; ++i) {
        const CBoundingBox box = m_pFiles->GetFile(i).GetExtentBox(none);
        CBoundingBox& all = m_pFiles->BoundingBox();
        all = i == 0 ? box
                     : CBoundingBox(std::min(all.minX, box.minX), std::min(all.minY, box.minY),
                                    std::min(all.minZ, box.minZ), std::max(all.maxX, box.maxX),
                                    std::max(all.maxY, box.maxY), std::max(all.maxZ, box.maxZ));
    }
    // A box without area (one point, or all on a line) has no density to show.
    const float density = m_pFiles->GetDensity();
    m_density = std::isfinite(density) ? density : 0.0f;
    if (colourWhileLoading) {
        m_colorMode = 315;
        if (frame != nullptr) {
            frame->SetProgress(0);
            frame->ShowStatusMessage(57345);
        }
    } else if (frame != nullptr) {
        frame->OnColorMode(315);
    } else {
        m_colorMode = ColorByIntensity();
    }
    ShowHomeView();
    if (frame != nullptr)
        frame->SetProgress(0);
    return true;
}

void CDalvoView::LoadFailed(const std::string& text) {
    CloseData();
    if (CMainFrame* frame = Frame()) {
        frame->SetProgress(0);
        frame->UpdateFileMenus();
        frame->m_wndFileProperties.ShowNoFile();
        frame->ShowStatusMessage(57345);
        frame->ShowErrorMessage(CString::FromUtf8(text));
    }
}

void CDalvoView::DeleteTrees() {
    if (m_ppTrees == nullptr)
        return;
    if (m_bGLReady && m_gl.renderingContext != nullptr)
        wglMakeCurrent(m_gl.deviceContext, m_gl.renderingContext);
    const std::uint32_t count = m_pFiles != nullptr ? m_pFiles->GetFileCount() : 0;
    for (std::uint32_t i = 0; i < count; ++i)
        delete m_ppTrees[i];
    delete[] m_ppTrees;
    m_ppTrees = nullptr;
}

void CDalvoView::CloseData() {
    // The waveform and cross-section windows read the files: they go with them.
    // Those opened from the point pane, without the view's slot, too.
    CWaveFrame::DestroyAll();
    m_pWaveFrame = nullptr;
    if (m_pCrossFrame != nullptr && m_pCrossFrame->m_hWnd != nullptr)
        m_pCrossFrame->DestroyWindow();
    m_pCrossFrame = nullptr;
    m_clearColour[0] = 0.5f;
    m_clearColour[1] = 0.6f;
    m_clearColour[2] = 1.0f;
    m_clearColour[3] = 1.0f;
    m_bLoaded = false;
    // The figures and the locator inset go with the data.
    m_density = 0;
    m_drawnPoints = 0;
    m_paintCount = 0;
    DeleteTrees();
    delete m_pFiles;
    m_pFiles = nullptr;
    delete m_pRay;
    m_pRay = nullptr;
    delete[] m_pPicked;
    m_pPicked = nullptr;
    delete m_pSectionLine;
    m_pSectionLine = nullptr;
    m_standardView = 307;
}

// Colour modes.

template <class Fill>
int CDalvoView::ColorFiles(int mode, int units, Fill fill) {
    if (m_pFiles == nullptr || m_ppTrees == nullptr)
        return m_colorMode;
    StatusMessage(60161);
    const std::uint32_t files = m_pFiles->GetFileCount();
    IProgressBar* progress = StartProgress(1, static_cast<int>(files) * units);
    if (m_bGLReady)
        wglMakeCurrent(m_gl.deviceContext, m_gl.renderingContext);
    const std::uint32_t step = std::max<std::uint32_t>(m_pFiles->GetSamplingStep(), 1);
    for (std::uint32_t i = 0; i < files; ++i) {
        const CLasFile& file = m_pFiles->GetFile(i);
        const std::uint32_t n = file.GetPointCount() / step;
        std::vector<std::uint8_t> colours(3 * static_cast<std::size_t>(n));
        bool coloured = false;
        try {
            coloured = fill(i, file, step, n, colours.data(), progress);
        } catch (const std::exception& error) {
            if (CMainFrame* frame = Frame())
                frame->ShowErrorMessage(CString::FromUtf8(error.what()));
            return m_colorMode;
        }
        if (!coloured)
            return m_colorMode;
        const std::uint32_t every = ProgressEvery(n);
        for (std::uint32_t k = every; k <= n; k += every)
            Advance(progress);
        if (m_ppTrees[i] != nullptr)
            m_ppTrees[i]->SetColours(colours.data());
    }
    return mode;
}

namespace {

// The sampled readers give n entries when the header is unchanged; fewer is a read error.
template <class T>
bool Enough(const std::optional<std::vector<T>>& values, std::uint32_t n) {
    return values && values->size() >= n;
}

} // namespace

int CDalvoView::ColorByIntensity() {
    return ColorFiles(315, 400,
                      [](std::uint32_t, const CLasFile& file, std::uint32_t step, std::uint32_t n, std::uint8_t* out,
                         IProgressBar* progress) {
                          auto points = file.GetCoordinate(step, progress);
                          auto intensities = file.GetIntensity(step, progress);
                          if (!Enough(points, n) || !Enough(intensities, n))
                              return false;
                          std::vector<float> heights(n);
                          for (std::uint32_t k = 0; k < n; ++k)
                              heights[k] = (*points)[k].z;
                          ColorizeByRank(heights.data(), intensities->data(), n, out, GreyRamp());
                          return true;
                      });
}

int CDalvoView::ColorByHeight() {
    return ColorFiles(320, 400,
                      [](std::uint32_t, const CLasFile& file, std::uint32_t step, std::uint32_t n, std::uint8_t* out,
                         IProgressBar* progress) {
                          auto points = file.GetCoordinate(step, progress);
                          auto intensities = file.GetIntensity(step, progress);
                          if (!Enough(points, n) || !Enough(intensities, n))
                              return false;
                          std::vector<float> heights(n);
                          for (std::uint32_t k = 0; k < n; ++k)
                              heights[k] = (*points)[k].z;
                          ColorizeByRank(heights.data(), intensities->data(), n, out, HeightRamp());
                          return true;
                      });
}

int CDalvoView::ColorByHistogram() {
    return ColorFiles(316, 200,
                      [](std::uint32_t, const CLasFile& file, std::uint32_t step, std::uint32_t n, std::uint8_t* out,
                         IProgressBar* progress) {
                          auto intensities = file.GetIntensity(step, progress);
                          if (!Enough(intensities, n))
                              return false;
                          intensities->resize(n);
                          const std::vector<std::uint8_t> greys = HistogramGreys(*intensities);
                          for (std::uint32_t k = 0; k < n; ++k)
                              out[3 * k] = out[3 * k + 1] = out[3 * k + 2] = greys[k];
                          return true;
                      });
}

int CDalvoView::ColorByClassification() {
    return ColorFiles(317, 200,
                      [](std::uint32_t, const CLasFile& file, std::uint32_t step, std::uint32_t n, std::uint8_t* out,
                         IProgressBar* progress) {
                          auto classes = file.GetClassification(step, progress);
                          if (!Enough(classes, n))
                              return false;
                          for (std::uint32_t k = 0; k < n; ++k) {
                              const RGBColor c = ClassColor((*classes)[k]);
                              std::copy(c.begin(), c.end(), out + 3 * k);
                          }
                          return true;
                      });
}

int CDalvoView::ColorByScanAngle() {
    return ColorFiles(318, 200,
                      [](std::uint32_t, const CLasFile& file, std::uint32_t step, std::uint32_t n, std::uint8_t* out,
                         IProgressBar* progress) {
                          auto angles = file.GetAngle(step, progress);
                          if (!Enough(angles, n))
                              return false;
                          angles->resize(n);
                          const std::vector<std::uint8_t> greys = ScanAngleGreys(*angles);
                          for (std::uint32_t k = 0; k < n; ++k)
                              out[3 * k] = out[3 * k + 1] = out[3 * k + 2] = greys[k];
                          return true;
                      });
}

int CDalvoView::ColorByReturnNumber() {
    return ColorFiles(319, 200,
                      [](std::uint32_t, const CLasFile& file, std::uint32_t step, std::uint32_t n, std::uint8_t* out,
                         IProgressBar* progress) {
                          auto returns = file.GetReturns(step, progress);
                          if (!Enough(returns, n))
                              return false;
                          for (std::uint32_t k = 0; k < n; ++k) {
                              const RGBColor c = ClassColor(static_cast<std::uint8_t>((*returns)[k] & 7));
                              std::copy(c.begin(), c.end(), out + 3 * k);
                          }
                          return true;
                      });
}

int CDalvoView::ColorByFile() {
    return ColorFiles(
        321, 100,
        [](std::uint32_t index, const CLasFile&, std::uint32_t, std::uint32_t n, std::uint8_t* out, IProgressBar*) {
            const RGBColor c = ClassColor(static_cast<std::uint8_t>(index));
            for (std::uint32_t k = 0; k < n; ++k)
                std::copy(c.begin(), c.end(), out + 3 * k);
            return true;
        });
}

int CDalvoView::ColorByStoredColor() {
    return ColorFiles(322, 100,
                      [](std::uint32_t, const CLasFile& file, std::uint32_t step, std::uint32_t n, std::uint8_t* out,
                         IProgressBar* progress) {
                          auto colours = file.GetColor(step, progress);
                          if (!Enough(colours, n))
                              return false;
                          for (std::uint32_t k = 0; k < n; ++k) {
                              out[3 * k] = (*colours)[k].red;
                              out[3 * k + 1] = (*colours)[k].green;
                              out[3 * k + 2] = (*colours)[k].blue;
                          }
                          return true;
                      });
}

int CDalvoView::MapColorsFromImage(const char* path) {
    StatusMessage(60162);
    if (m_pFiles == nullptr || m_ppTrees == nullptr || path == nullptr)
        return m_colorMode;
    IProgressBar* progress = StartProgress(1, static_cast<int>(m_pFiles->GetFileCount()));
    CRasterImage image(path);
    CBoundingBox record;
    std::uint8_t* pixels = nullptr;
    try {
        if (image.Load())
            pixels = image.GetBits();
        image.GetGeoreference(record);
    } catch (const std::exception& error) {
        if (CMainFrame* frame = Frame())
            frame->ShowErrorMessage(CString::FromUtf8(error.what()));
        return m_colorMode;
    }
    if (pixels == nullptr)
        return m_colorMode;
    record.minX -= m_pFiles->GetViewTarget()[0];
    record.minY -= m_pFiles->GetViewTarget()[1];
    if (m_bGLReady)
        wglMakeCurrent(m_gl.deviceContext, m_gl.renderingContext);
    for (std::uint32_t i = 0; i < m_pFiles->GetFileCount(); ++i) {
        if (m_ppTrees[i] != nullptr)
            m_ppTrees[i]->MapImageColours(pixels, record.minX, record.minY, record.minZ, record.maxX, record.maxY,
                                          record.maxZ);
        if (progress != nullptr)
            progress->SetPos(static_cast<int>(i));
    }
    return 0;
}

// Navigation.

void CDalvoView::ShowHomeView() {
    m_gl.camera.Save();
    CBoundingBox box;
    if (m_pDtm != nullptr) {
        box = m_pDtm->m_box;
        m_panSpeed = PanSpeedOf(box.minX, box.minY, box.maxX, box.maxY);
    }
    if (m_pFiles != nullptr) {
        const CBoundingBox& world = m_pFiles->BoundingBox();
        box = m_pFiles->GetViewBox();
        m_panSpeed = PanSpeedOf(world.minX, world.minY, world.maxX, world.maxY);
    }
    if (m_pRoads != nullptr) {
        box = CBoundingBox(m_pRoads->m_min[0], m_pRoads->m_min[1], m_pRoads->m_min[2], m_pRoads->m_max[0],
                           m_pRoads->m_max[1], m_pRoads->m_max[2]);
        m_panSpeed = PanSpeedOf(box.minX, box.minY, box.maxX, box.maxY);
    }
    m_gl.camera.FitBox(&box.minX, &box.maxX, &box.centerX, m_standardView - 307);
}

void CDalvoView::ZoomToFile(int index) {
    if (m_pFiles == nullptr || m_ppTrees == nullptr || index < 0 ||
        static_cast<std::uint32_t>(index) >= m_pFiles->GetFileCount() || m_ppTrees[index] == nullptr)
        return;
    const CBoundingBox& box = m_ppTrees[index]->box;
    m_gl.camera.FitBox(&box.minX, &box.maxX, &box.centerX, m_standardView - 307);
}

BOOL CDalvoView::OnMouseWheel(UINT flags, short delta, CPoint) {
    const float notches = static_cast<float>(delta) / 120.0f;
    if ((flags & MK_CONTROL) != 0 && m_ppTrees != nullptr) {
        g_pointSize = g_pointSize + notches > 1.0f ? g_pointSize + notches : 1.0f;
        return TRUE;
    }
    const float speed = m_panSpeed * ((flags & MK_SHIFT) != 0 ? 50.0f : 1.0f);
    m_gl.camera.Save();
    m_gl.camera.MoveForward(speed * notches);
    // A notch moves a thousandth of the data's size: the status bar says so, and how to go faster.
    char text[160];
    std::snprintf(text, sizeof text, "Wheel: %.2f a notch; Shift+wheel: %.2f a notch; Ctrl+wheel: point size",
                  static_cast<double>(m_panSpeed), static_cast<double>(m_panSpeed) * 50.0);
    Status(text);
    return TRUE;
}

namespace {
// The previous mouse position, kept for the program's life.
CPoint g_lastMouse(0, 0);
} // namespace

void CDalvoView::OnMouseMove(UINT flags, CPoint point) {
    const float dx = static_cast<float>(point.x - g_lastMouse.x);
    const float dy = static_cast<float>(point.y - g_lastMouse.y);
    if (!m_bNavigationLocked) {
        if ((flags & MK_LBUTTON) != 0)
            m_gl.camera.Orbit(dy / 3.0f, 0, dx / -3.0f);
        if ((flags & MK_RBUTTON) != 0) {
            const float speed = m_panSpeed * ((flags & MK_SHIFT) != 0 ? 50.0f : 1.0f);
            m_gl.camera.MoveSideways(dx * speed);
            m_gl.camera.MoveUp(dy * speed);
        }
    }
    g_lastMouse = point;
    if (m_pSectionLine != nullptr && m_pSectionLine->dragging) {
        float* ground = GroundPointUnder(point);
        if (m_pSectionLine->start != nullptr)
            m_pSectionLine->SetEnd(ground);
        else
            m_pSectionLine->SetStart(ground);
    }
    CWnd::OnMouseMove(flags, point);
}

void CDalvoView::OnLButtonDown(UINT flags, CPoint point) {
    m_pressX = point.x;
    m_pressY = point.y;
    m_gl.camera.Save();
    SetFocus();
    CWnd::OnLButtonDown(flags, point);
}

void CDalvoView::OnRButtonDown(UINT flags, CPoint point) {
    m_pressX = point.x;
    m_pressY = point.y;
    m_gl.camera.Save();
    CWnd::OnRButtonDown(flags, point);
}

void CDalvoView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    CCamera& camera = m_gl.camera;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    CMainFrame* frame = Frame();
    switch (key) {
    case VK_LEFT: camera.Yaw(1); break;
    case VK_RIGHT: camera.Yaw(-1); break;
    case VK_UP: camera.Pitch(1); break;
    case VK_DOWN: camera.Pitch(-1); break;
    case 'W': camera.MoveForward(10); break;
    case 'S': camera.MoveForward(-10); break;
    case 'A': camera.MoveSideways(10); break;
    case 'D': camera.MoveSideways(-10); break;
    case VK_HOME:
    case 'H': ShowHomeView(); break;
    case 'L': m_bLevelOfDetail = !m_bLevelOfDetail; break;
    case 'B': m_bNodeBoxes = !m_bNodeBoxes; break;
    case 'R': m_bShowRay = !m_bShowRay; break;
    case 'I':
        m_polygonMode = m_polygonMode == GL_LINE ? GL_FILL : GL_LINE;
        if (m_bGLReady && wglMakeCurrent(m_gl.deviceContext, m_gl.renderingContext))
            glPolygonMode(GL_FRONT_AND_BACK, m_polygonMode);
        break;
    case 'C': OpenCrossSection(); break;
    case 'X': OpenWaveAnalyzer(); break;
    case VK_ESCAPE:
        delete m_pRay;
        m_pRay = nullptr;
        delete[] m_pPicked;
        m_pPicked = nullptr;
        if (m_pCrossFrame == nullptr) {
            delete m_pSectionLine;
            m_pSectionLine = nullptr;
        }
        if (m_shapes.IsDrawing() && m_shapes.ShapeCount() > 0) {
            m_shapes.RemoveLastShape();
            m_shapes.SetDrawing(false);
        }
        if (frame != nullptr)
            frame->ShowPointProperties(-1, -1, 0);
        break;
    case 'O':
        if (control && frame != nullptr)
            frame->SendMessage(WM_COMMAND, ID_FILE_OPEN);
        break;
    case 'P':
        if (control && frame != nullptr)
            frame->SendMessage(WM_COMMAND, ID_FILE_PRINT);
        break;
    case VK_F1:
        if (frame != nullptr)
            frame->SendMessage(WM_COMMAND, ID_APP_HELP);
        break;
    default: break;
    }
    CWnd::OnKeyDown(key, repeat, flags);
}
