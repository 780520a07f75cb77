/*
 * Plots a cut through the loaded point files, height against position along a section line, and
 * lets the user measure, reclassify and export the points in it. CCrossView::Build turns line and
 * width into a slab, asks the trees of the visible files for the samples inside, and stores them
 * per file; painting, picking and editing then work on those records. Painting also finds the
 * point under the mouse, so the mouse handlers rely on the last paint. Class changes go to the
 * file first and then to the tree, with one step of undo. CCrossFrame holds the view, its panes
 * and the shared width.
 */
#include "CrossSection.h"

#include "MainFrm.h"
#include "PlotPainting.h"

#include <Common/ProgramLog.h>
#include <Las/LASException.h>
#include <View/ColorModes.h>

#include <Outside/Mfc/AfxDlgs.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <fstream>
#include <limits>
#include <string>

using namespace DalvoPane;

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double DegreesPerRadian = 57.295776;

// A number in fixed notation with the given decimals, without the locale.
std::string Fixed(double value, int decimals) {
    // A value whose digits do not fit into 64 characters makes to_chars fail, and the result is
    // then an empty string rather than a number cut short.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// The first placeholder of the text replaced by the value.
void Fill(std::u16string& text, const char16_t* placeholder, const std::string& value) {
    // Text without the placeholder stays as it is. The value is widened char by char, which is
    // right for the ASCII digits that Fixed produces.
    const std::size_t at = text.find(placeholder);
    if (at != std::u16string::npos)
        text.replace(at, std::char_traits<char16_t>::length(placeholder), std::u16string(value.begin(), value.end()));
}

CString ProgramTitle() {
    const CWinApp* app = AfxGetApp();
    return app != nullptr && app->m_pszAppName != nullptr ? CString(app->m_pszAppName) : CString(u"Dalvo");
}

// Puts the corners in order, so that a rectangle dragged up or to the left is handled like one
// dragged down to the right.
CRect Normalised(const CRect& r) {
    return CRect(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom));
}

// The right and bottom edges do not count, so a rectangle without width or height contains no
// point.
bool Inside(const CRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

} // namespace

// The view.

BEGIN_MESSAGE_MAP(CCrossView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_KEYDOWN()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
END_MESSAGE_MAP()

CCrossView::CCrossView() {
    // ResetPolygon reads the mode itself, so one callback serves for switching on and for
    // switching off.
    m_selectionMode.SetCallback([this] { ResetPolygon(); });
    m_upArrow = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_UP_ARROW));
    m_downArrow = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_DOWN_ARROW));
}

// The arrows are GDI objects loaded by the constructor and have to be deleted here. The files, the
// trees and the line are borrowed and left alone.
CCrossView::~CCrossView() {
    ClearSection();
    if (m_upArrow != nullptr)
        DeleteObject(m_upArrow);
    if (m_downArrow != nullptr)
        DeleteObject(m_downArrow);
}

BOOL CCrossView::CreateView(CWnd* parent, UINT id) {
    // CS_DBLCLKS is what makes Windows send WM_LBUTTONDBLCLK; without it OnLButtonDblClk would not
    // run.
    const LPCTSTR windowClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                                    LoadCursorW(nullptr, IDC_ARROW), GetSysColorBrush(COLOR_WINDOW));
    // Created without a size; OnSize works out the plot rectangle once the view is laid out.
    return CreateEx(WS_EX_CLIENTEDGE, windowClass, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, id);
}

int CCrossView::OnCreate(CREATESTRUCTW* create) { return CWnd::OnCreate(create); }

// Leaves 60 pixels on the left, 40 below and at least 25 above and on the right, and rounds the
// plot down to multiples of ten so that the ten axis divisions fall on whole pixels. A client area
// of 500 by 400 gives left 60, top 30, right 470 and bottom 360. A very small window gives right
// below left, which callers have to allow for.
CRect CCrossView::PlotRect(int cx, int cy) {
    const int height = ((cy - 65) / 10) * 10;
    const int bottom = cy - 40;
    return CRect(60, bottom - height, 60 + ((cx - 85) / 10) * 10, bottom);
}

void CCrossView::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    const CRect plot = PlotRect(cx, cy);
    // Growth of a few pixels may only move the plot. The records hold section coordinates and
    // PlotPosition reads m_plot afresh, so that case needs no rebuild.
    const bool changed = plot.Width() != m_plot.Width() || plot.Height() != m_plot.Height();
    m_plot = plot;
    // The scale and the automatic heights follow the plot's size.
    if (changed && m_pLine != nullptr)
        Build(0, 0);
}

// TRUE tells Windows that the background is dealt with, so it is not erased ahead of the paint,
// which would flicker.
BOOL CCrossView::OnEraseBkgnd(HDC) { return TRUE; }

// Keeps the pointers without taking them over, so they must stay valid while the view uses them.
// Build runs at once, so m_pWidth has to be set before this call or the slab gets the fallback
// width of 0.5.
void CCrossView::SetSection(CLoadedFiles* files, CPointQuadtree** trees, CSectionLine* line) {
    m_pFiles = files;
    m_ppTrees = trees;
    m_pLine = line;
    Build(0, 0);
}

// The three arrays go together: the first index is the file, and m_indices[i][j] is the sample
// behind m_points[i][j]. The undo list is left out on purpose of this set, as it names files and
// samples and so stays usable after a rebuild.
void CCrossView::ClearSection() {
    m_counts.clear();
    m_indices.clear();
    m_points.clear();
}

// Makes the main view's OpenGL context current ahead of calls into the trees. When there is no
// main frame or its context is not ready, the current context is left unchanged.
void CCrossView::UseTreeContext() const {
    CWinApp* app = AfxGetApp();
    auto* frame = dynamic_cast<CMainFrame*>(app != nullptr ? app->m_pMainWnd : nullptr);
    if (frame != nullptr && frame->m_wndView.m_bGLReady)
        wglMakeCurrent(frame->m_wndView.m_gl.deviceContext, frame->m_wndView.m_gl.renderingContext);
}

// Samples are numbered after thinning, so the position in the file is the sample times the
// sampling step: sample 7 at step 10 is index 70. The product is taken in 64 bits and refused when
// it exceeds 32, instead of wrapping round to another point. A bad file number, a negative sample
// and a read that throws all come back as null, so callers need a single test.
std::unique_ptr<LASPoint> CCrossView::ReadSample(std::uint32_t file, std::int32_t sample) const {
    if (m_pFiles == nullptr || file >= m_pFiles->GetFileCount() || sample < 0)
        return nullptr;
    const std::uint64_t index =
        static_cast<std::uint64_t>(sample) * static_cast<std::uint64_t>(m_pFiles->GetSamplingStep());
    if (index > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    try {
        return m_pFiles->GetFile(file).GetPoint(static_cast<std::uint32_t>(index));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Collects the points of the section anew and sets the visible range. Two zeros ask for automatic
// heights; otherwise z0 and z1 are the range, in either order. Without a line the arrays still get
// one empty entry per file, so that indexing by file stays valid.
void CCrossView::Build(float z0, float z1) {
    ClearSection();
    ++m_buildCount;
    const std::uint32_t fileCount = m_pFiles != nullptr ? m_pFiles->GetFileCount() : 0;
    m_counts.assign(fileCount, 0);
    m_indices.assign(fileCount, {});
    m_points.assign(fileCount, {});

    Plane A{0, 0, 0, 0}, B{0, 0, 0, 0};
    float h = 0, uStart = 0, uEnd = 0;
    m_angle = 0;
    const bool hasLine = m_pLine != nullptr && m_pLine->start != nullptr && m_pLine->end != nullptr;
    if (hasLine) {
        A = m_pLine->VerticalPlane();
        const Vec3 w = m_pLine->Direction();
        const float L = Geometry::Length(w);
        h = L / 2;
        const Vec3 unit = L == 0 ? Vec3{0, 0, 0} : Vec3{w[0] / L, w[1] / L, w[2] / L};
        const Vec3 M{m_pLine->end[0] + h * unit[0], m_pLine->end[1] + h * unit[1], m_pLine->end[2] + h * unit[2]};
        // Crossing A's horizontal normal with the vertical gives a horizontal normal at right
        // angles to it, and d is chosen so that the plane passes through M. B is thus a vertical
        // plane across the section, and h is the half length handed over with it.
        Vec3 normal = Geometry::Normalised(Geometry::Cross({100 * A[0], 100 * A[1], 0}, {0, 0, 100}));
        float d = -Geometry::Dot(normal, M);
        const float length = Geometry::Length(normal);
        if (length > 0) {
            normal = {normal[0] / length, normal[1] / length, normal[2] / length};
            d /= length;
        }
        B = {normal[0], normal[1], normal[2], d};
        // Turns the horizontal axes so that u runs along the section. For a plane with normal (0,
        // 1) the angle is 0 and u is x; for normal (1, 0) it is a quarter turn and u is -y.
        m_angle = Pi / 2 - std::atan2(static_cast<double>(A[1]), static_cast<double>(A[0]));
        const auto u = [&](const float* p) {
            return static_cast<float>(std::cos(m_angle) * p[0] - std::sin(m_angle) * p[1]);
        };
        uStart = u(m_pLine->start);
        uEnd = u(m_pLine->end);
    }
    const double cosAngle = std::cos(m_angle), sinAngle = std::sin(m_angle);
    // The turned axis may run from the end to the start, so the two limits are sorted before they
    // serve as left and right edge.
    const float minU = std::min(uStart, uEnd), maxU = std::max(uStart, uEnd);

    const float width = m_pWidth != nullptr ? *m_pWidth : 0.5f;
    bool anyHeight = false;
    float zmin = 0, zmax = 0;
    if (hasLine && m_ppTrees != nullptr) {
        UseTreeContext();
        const float* target = m_pFiles->GetViewTarget();
        for (std::uint32_t i = 0; i < fileCount; ++i) {
            if (!m_pFiles->IsFileVisible(i) || m_ppTrees[i] == nullptr)
                continue;
            std::int32_t* selected = nullptr;
            const std::uint32_t count = m_ppTrees[i]->SelectSlab(A, width, B, h, selected);
            // Takes over the array that SelectSlab handed back, so that it is freed on the early
            // continue as well.
            std::unique_ptr<std::int32_t[]> owned(selected);
            m_counts[i] = count;
            if (count == 0 || selected == nullptr)
                continue;
            m_indices[i].assign(selected, selected + count);
            std::vector<CSectionRecord>& records = m_points[i];
            // Sized in advance instead of appended to, so that a sample that cannot be read still
            // has its slot and later records keep the same position as their entry in m_indices.
            records.resize(count);
            const CLasFile& file = m_pFiles->GetFile(i);
            for (std::uint32_t k = 0; k < count; ++k) {
                std::unique_ptr<LASPoint> point = ReadSample(i, selected[k]);
                if (point == nullptr)
                    continue; // stays (0, 0) with class 0
                const std::array<float, 3> view = file.GetPointCoordinates(*point, target);
                const float x = view[0], y = view[1], z = view[2];
                CSectionRecord& record = records[k];
                record.u = static_cast<float>(cosAngle * x - sinAngle * y);
                record.z = z;
                record.classification = point->GetClassification();
                // The first point read sets both limits. Starting from 0 would stretch heights of
                // 120 to 130 into a range of 0 to 130.
                if (!anyHeight) {
                    zmin = zmax = z;
                    anyHeight = true;
                } else {
                    zmin = std::min(zmin, z);
                    zmax = std::max(zmax, z);
                }
            }
        }
    }

    const float range = maxU - minU;
    // Pixels per unit along the section. A line without length gives 0, which also turns off
    // dragging in OnMouseMove.
    m_scale = range > 0 ? static_cast<float>(m_plot.right - m_plot.left) / range : 0.0f;
    float low = 0, high = 0;
    if (z0 != 0 || z1 != 0) {
        low = std::min(z0, z1);
        high = std::max(z0, z1);
    } else {
        const float centre = (zmin + zmax) / 2;
        // One metre as many pixels up as across; a plot without a scale shows 1 m per pixel.
        const float half = m_scale > 0 && std::isfinite(m_scale)
                               ? static_cast<float>(m_plot.bottom - m_plot.top) / m_scale / 2
                               : static_cast<float>(m_plot.bottom - m_plot.top) / 2;
        low = centre - half;
        high = centre + half;
    }
    m_box = CBoundingBox();
    m_box.minX = minU;
    m_box.minY = low;
    m_box.maxX = maxU;
    m_box.maxY = high;
    m_box.centerX = (minU + maxU) * 0.5f;
    m_box.centerY = (low + high) * 0.5f;
    // zmin and zmax cover the points that were read, also those outside the shown range, so these
    // flags tell DrawAxes that there is more to see below or above.
    m_bBelow = zmin < low;
    m_bAbove = zmax > high;
}

void CCrossView::Rebuild() {
    Build(0, 0);
    if (m_hWnd != nullptr)
        Invalidate();
}

// Maps section coordinates to pixels, with heights counted up from the bottom edge. In a plot from
// 60 to 470 across and 30 to 360 down, showing u from 0 to 41 and heights from 108.5 to 141.5, the
// record (10.25, 125) lands at x = 60 + 102 = 162 and y = 360 - 165 = 195.
CPoint CCrossView::PlotPosition(const CSectionRecord& record) const {
    const double du = static_cast<double>(m_box.maxX) - m_box.minX, dz = static_cast<double>(m_box.maxY) - m_box.minY;
    const double sx = du != 0 ? (m_plot.right - m_plot.left) * ((record.u - m_box.minX) / du) : 0.0;
    const double sy = dz != 0 ? (m_plot.bottom - m_plot.top) * ((record.z - m_box.minY) / dz) : 0.0;
    // Converting a double outside the range of int is undefined, so the value is limited first;
    // 1.0e9 also leaves room for adding the plot's edge. Infinity and NaN become 0.
    const auto whole = [](double v) {
        return std::isfinite(v) ? static_cast<int>(std::clamp(std::trunc(v), -1.0e9, 1.0e9)) : 0;
    };
    return CPoint(m_plot.left + whole(sx), m_plot.bottom - whole(sy));
}

// Counts the polygon's edges that lie to the right of the point on its row; an odd count means
// inside. For the square from (0, 0) to (10, 10) and the point (5, 5), the edge at x = 10 counts
// and the one at x = 0 does not, so the point is inside. Starting j at the last corner closes the
// outline.
bool CCrossView::PointInPolygon(int x, int y) const {
    if (m_pPolygon == nullptr || m_pPolygon->empty())
        return false;
    const std::vector<POINT>& p = *m_pPolygon;
    bool inside = false;
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const std::int64_t xi = p[i].x, yi = p[i].y, xj = p[j].x, yj = p[j].y;
        // Each edge includes one end in y and leaves out the other, so a corner shared by two
        // edges is not counted twice. Level edges fail both tests, which keeps yj - yi from being
        // zero in the division.
        if ((yi <= y && y < yj) || (yj <= y && y < yi)) {
            const std::int64_t crossing = xi + (xj - xi) * (y - yi) / (yj - yi);
            if (x < crossing)
                inside = !inside;
        }
    }
    return inside;
}

// Outside selection mode there is no polygon at all; in it, the polygon starts empty. Export tells
// the two apart by the null pointer.
void CCrossView::ResetPolygon() {
    m_pPolygon.reset();
    if (m_selectionMode.Get())
        m_pPolygon = std::make_unique<std::vector<POINT>>();
    if (m_hWnd != nullptr)
        Invalidate();
}

void CCrossView::ShowError(const CString& text) {
    if (m_pFrame != nullptr)
        m_pFrame->ShowErrorMessage(text);
}

// Changes the class of one sample in the file and then in the tree, in that order, so that a
// failed write leaves the tree showing the old class. Failures are reported here, and the caller
// only has to skip the point. A point that was read also shows that m_pFiles is set and the file
// number is in range. The old class goes to previous, if given, before anything is changed.
bool CCrossView::WriteClass(std::uint32_t file, std::int32_t sample, std::uint8_t classification,
                            std::uint8_t* previous) {
    std::unique_ptr<LASPoint> point = ReadSample(file, sample);
    if (point == nullptr) {
        ShowError(u"The point could not be read.");
        return false;
    }
    if (previous != nullptr)
        *previous = point->GetClassification();
    // ReadSample has just returned a point for the same product, so it fits into 32 bits here.
    const std::uint32_t index = static_cast<std::uint32_t>(sample) * m_pFiles->GetSamplingStep();
    const CLasFile& las = m_pFiles->GetFile(file);
    try {
        point->SetClassification(classification);
        if (!las.WritePoint(*point, index)) {
            ShowError(u"The point could not be written.");
            return false;
        }
    } catch (const std::exception& error) {
        ShowError(CString::FromUtf8(error.what()));
        return false;
    }
    // The tree draws the class of what the file now holds.
    const std::array<float, 3> view = las.GetPointCoordinates(*point, m_pFiles->GetViewTarget());
    if (m_ppTrees != nullptr && m_ppTrees[file] != nullptr) {
        UseTreeContext();
        m_ppTrees[file]->SetPointClass(view[0], view[1], view[2], sample,
                                       static_cast<float>(point->GetClassification()));
    }
    return true;
}

// Gives the class to the shown points whose plot position lies in the selection rectangle. Points
// of hidden files or hidden classes are passed over, so nothing changes that the user cannot see.
// Without a selection, or with a class outside 0 to 255, the call just repaints.
void CCrossView::Reclassify(int classification) {
    if (m_pSelection == nullptr || m_pFiles == nullptr || classification < 0 || classification > 255) {
        if (m_hWnd != nullptr)
            Invalidate();
        return;
    }
    const CRect rect = Normalised(*m_pSelection);
    bool first = true;
    // The number of files may differ from that of the last Build; the smaller count keeps both the
    // files and the records in range.
    const std::uint32_t fileCount = std::min<std::uint32_t>(m_pFiles->GetFileCount(), m_points.size());
    for (std::uint32_t i = 0; i < fileCount; ++i) {
        if (!m_pFiles->IsFileVisible(i) || m_counts[i] == 0)
            continue;
        for (std::size_t j = 0; j < m_points[i].size(); ++j) {
            CSectionRecord& record = m_points[i][j];
            const CPoint at = PlotPosition(record);
            if (!Inside(rect, at.x, at.y) || !m_pFiles->IsClassVisible(record.classification))
                continue;
            const std::uint8_t previous = record.classification;
            if (!WriteClass(i, m_indices[i][j], static_cast<std::uint8_t>(classification), nullptr))
                continue; // the point keeps its class and gets no undo record
            // A new change replaces the last one's undo list, once something changed.
            if (first) {
                m_undo.clear();
                first = false;
            }
            m_undo.push_back({static_cast<std::uint32_t>(m_indices[i][j]), static_cast<std::int32_t>(i), previous});
            // Updating the record in place makes the new colour appear with the next paint,
            // without a rebuild that would reset the heights.
            record.classification = static_cast<std::uint8_t>(classification);
        }
    }
    m_pSelection.reset();
    if (m_hWnd != nullptr)
        Invalidate();
}

// Swaps classes rather than just restoring them. If a point went from 2 to 6, its record holds 2;
// the first call writes 2 and stores 6, so a second call brings the 6 back.
void CCrossView::Undo() {
    for (CUndoRecord& record : m_undo) {
        if (m_pFiles == nullptr || record.file < 0 ||
            static_cast<std::uint32_t>(record.file) >= m_pFiles->GetFileCount())
            continue;
        std::uint8_t current = 0;
        if (!WriteClass(static_cast<std::uint32_t>(record.file), static_cast<std::int32_t>(record.sample),
                        static_cast<std::uint8_t>(record.classification), &current))
            continue;
        record.classification = current;
    }
    // The records in m_points still carry the classes from before, so they are read again from the
    // files.
    Build(0, 0);
    if (m_hWnd != nullptr)
        Invalidate();
    Dalvo::AppendToLog("Undo");
}

// Writes the points inside the polygon as lines of x, y and z separated by tabs. As in Reclassify,
// the test uses plot positions and passes over hidden files and classes. The result is true only
// if the file was written and closed without error; a cancelled dialog gives false without a
// message.
bool CCrossView::Export() {
    if (m_pPolygon == nullptr) {
        MessageBoxW(m_hWnd, u"Please, select points!", ProgramTitle(), MB_OK);
        return false;
    }
    const CString name = m_pFiles != nullptr && m_pFiles->GetFileCount() > 0
                             ? CString::FromUtf8(m_pFiles->GetFile(0).GetFileName())
                             : CString();
    CFileDialog dialog(FALSE, u"txt", name, OFN_HIDEREADONLY, u"Text File (*.txt)|*.txt|", this);
    if (dialog.DoModal() != IDOK)
        return false;
    const std::string path = dialog.GetPathName().ToUtf8();
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    bool written = static_cast<bool>(out);
    if (written && m_pFiles != nullptr) {
        const std::uint32_t fileCount = std::min<std::uint32_t>(m_pFiles->GetFileCount(), m_points.size());
        for (std::uint32_t i = 0; i < fileCount && written; ++i) {
            if (!m_pFiles->IsFileVisible(i) || m_counts[i] == 0)
                continue;
            const CLasFile& file = m_pFiles->GetFile(i);
            for (std::size_t j = 0; j < m_points[i].size() && written; ++j) {
                const CSectionRecord& record = m_points[i][j];
                const CPoint at = PlotPosition(record);
                if (!PointInPolygon(at.x, at.y) || !m_pFiles->IsClassVisible(record.classification))
                    continue;
                std::unique_ptr<LASPoint> point = ReadSample(i, m_indices[i][j]);
                if (point == nullptr)
                    continue;
                // This overload gives doubles and takes no view target. Six decimals on large
                // coordinates need more digits than a float holds.
                const std::array<double, 3> world = file.GetPointCoordinates(*point);
                out << Fixed(world[0], 6) << '\t' << Fixed(world[1], 6) << '\t' << Fixed(world[2], 6) << '\n';
                // Flushing after each line brings a write error to light at that point, and both
                // loops then stop through written.
                out.flush();
                written = static_cast<bool>(out);
            }
        }
    }
    if (out.is_open()) {
        // Closing can fail too, so the stream is tested once more before success is reported.
        out.close();
        written = written && !out.fail();
    }
    // Selection mode ends whether or not the write worked; only a cancelled dialog, which returned
    // earlier, leaves it on.
    if (m_selectionMode.Get())
        m_selectionMode.Set(false);
    if (!written) {
        MessageBoxW(m_hWnd, CString(u"The points could not be written to ") + CString::FromUtf8(path), ProgramTitle(),
                    MB_OK | MB_ICONERROR);
        return false;
    }
    MessageBoxW(m_hWnd, u"Exported", ProgramTitle(), MB_OK);
    return true;
}

void CCrossView::SetStatus(UINT id) {
    if (m_pFrame != nullptr)
        m_pFrame->SetStatusText(id);
}

void CCrossView::SetStatus(const CString& text) {
    if (m_pFrame != nullptr)
        m_pFrame->SetStatusText(text);
}

// Works out the distance and angle between the two measured records in section units, not pixels,
// and shows the text in the status bar as well as returning it. The result is empty when there is
// no measurement or when a rebuild has left an end without a record.
CString CCrossView::FormatMeasurement() {
    if (m_pMeasurement == nullptr)
        return CString();
    const CPointReference& a = (*m_pMeasurement)[0];
    const CPointReference& b = (*m_pMeasurement)[1];
    const auto record = [&](const CPointReference& r) -> const CSectionRecord* {
        if (r.file < 0 || static_cast<std::size_t>(r.file) >= m_points.size() || r.record < 0 ||
            static_cast<std::size_t>(r.record) >= m_points[static_cast<std::size_t>(r.file)].size())
            return nullptr;
        return &m_points[static_cast<std::size_t>(r.file)][static_cast<std::size_t>(r.record)];
    };
    const CSectionRecord* first = record(a);
    const CSectionRecord* second = record(b);
    if (first == nullptr || second == nullptr)
        return CString();
    const double dU = static_cast<double>(second->u) - first->u, dZ = static_cast<double>(second->z) - first->z;
    const double distance = std::sqrt(dU * dU + dZ * dZ);
    // The angle is counted from the u axis towards greater heights. A step of 3 along and 4 up
    // gives 53.13 degrees and a distance of 5; 3 along and 4 down gives -53.13, which becomes
    // 306.87.
    double angle = (Pi / 2 - std::atan2(dU, dZ)) * DegreesPerRadian;
    if (angle < 0)
        angle += 360;
    std::u16string text = Text(IDS_CROSS_MEASUREMENT_FORMAT).Str();
    // The two numbers are found by their different placeholders, so the resource text may name
    // them in either order.
    Fill(text, u"%.2f", Fixed(angle, 2));
    Fill(text, u"%.3f", Fixed(distance, 3));
    const CString shown(text);
    SetStatus(shown);
    return shown;
}

// Painting.

void CCrossView::OnPaint() {
    PaintOnWhite(this, [&](CDC& dc) {
        DrawOverlays(dc);
        DrawAxes(dc);
        DrawPoints(dc);
    });
}

void CCrossView::DrawOverlays(CDC& dc) {
    CPen red(PS_SOLID, 2, RGB(255, 0, 0));
    CPen dotted(PS_DOT, 1, RGB(127, 127, 127));
    CPen thin(PS_SOLID, 1, RGB(0, 0, 0));
    CPen thick(PS_SOLID, 2, RGB(0, 0, 0));
    if (m_pSelection != nullptr) {
        // The old pen is put back after use, because GDI does not delete a pen properly while it
        // is still selected into a device context.
        HGDIOBJ old = dc.SelectObject(&red);
        dc.Rectangle(m_pSelection.get());
        dc.SelectObject(old);
    }
    if (m_pPolygon != nullptr && !m_pPolygon->empty()) {
        HGDIOBJ old = dc.SelectObject(&red);
        dc.Polygon(m_pPolygon->data(), static_cast<int>(m_pPolygon->size()));
        dc.SelectObject(old);
    }
    if (m_pMeasurement != nullptr) {
        const CPointReference& a = (*m_pMeasurement)[0];
        const CPointReference& b = (*m_pMeasurement)[1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        // The arc shrinks with short measurements, so that it does not reach beyond the second
        // end, and stops growing at 30 pixels.
        const double radius = std::min(std::sqrt(dx * dx + dy * dy), 30.0);
        const double e = (Pi / 2 - std::atan2(dx, dy)) * DegreesPerRadian;
        // Pixel rows count downwards while AngleArc sweeps anticlockwise, so the sign is turned
        // round. An end 30 to the right and 40 up has e = -53.13 and a sweep of 53.13; the same
        // distance down gives 360 - 53.13 = 306.87.
        const double sweep = e < 0 ? -e : 360 - e;
        HGDIOBJ old = dc.SelectObject(&dotted);
        dc.MoveTo(m_plot.left, a.y);
        dc.LineTo(m_plot.right, a.y);
        dc.AngleArc(a.x, a.y, static_cast<int>(radius), 0.0f, static_cast<float>(sweep));
        dc.SelectObject(&thin);
        // AngleArc moves the current position to the end of the arc, so the line needs its own
        // starting point.
        dc.MoveTo(a.x, a.y);
        dc.LineTo(b.x, b.y);
        dc.SelectObject(old);
        if (m_bMeasurementComplete) {
            FormatMeasurement();
            old = dc.SelectObject(&thick);
            // The rings are placed from the records, and an end whose record no longer exists gets
            // none. The box of 3 pixels around the point grows by 4, which makes a ring of radius
            // 7.
            for (const CPointReference* r : {&a, &b}) {
                if (r->file < 0 || static_cast<std::size_t>(r->file) >= m_points.size() || r->record < 0 ||
                    static_cast<std::size_t>(r->record) >= m_points[static_cast<std::size_t>(r->file)].size())
                    continue;
                const CPoint at =
                    PlotPosition(m_points[static_cast<std::size_t>(r->file)][static_cast<std::size_t>(r->record)]);
                CRect circle(at.x - 3, at.y - 3, at.x + 3, at.y + 3);
                circle.InflateRect(4, 4);
                dc.Ellipse(&circle);
            }
            dc.SelectObject(old);
        }
    }
}

void CCrossView::DrawAxes(CDC& dc) {
    const CRect& r = m_plot;
    if (m_bAbove || m_bBelow) {
        CDC bitmaps;
        if (bitmaps.CreateCompatibleDC(&dc)) {
            if (m_bAbove && m_upArrow != nullptr) {
                HGDIOBJ old = bitmaps.SelectObject(m_upArrow);
                dc.BitBlt(r.right, r.top, 32, 32, &bitmaps, 0, 0, SRCCOPY);
                bitmaps.SelectObject(old);
            }
            if (m_bBelow && m_downArrow != nullptr) {
                HGDIOBJ old = bitmaps.SelectObject(m_downArrow);
                dc.BitBlt(r.right, r.bottom - 32, 32, 32, &bitmaps, 0, 0, SRCCOPY);
                bitmaps.SelectObject(old);
            }
        }
    }
    // Labels across give the distance from the left edge, not u itself; labels down start at the
    // top height. For a box 41 wide and 108.5 to 141.5 high, label 2 reads 8.20 across and 134.9
    // down.
    const float du = (m_box.maxX - m_box.minX) / 10, dz = (m_box.maxY - m_box.minY) / 10;
    DrawPlotAxes(
        dc, r, [&](int i) { return Format("%.2f", static_cast<double>(static_cast<float>(i) * du)); },
        [&](int i) { return Format("%.1f", static_cast<double>(m_box.maxY - static_cast<float>(i) * dz)); },
        [](int, int, UINT) {});
}

// Draws the visible points as dots in the colour of their class and finds the one under the mouse
// on the way. Where dots overlap, the last one hit wins, which is also the one on top.
void CCrossView::DrawPoints(CDC& dc) {
    m_pHovered.reset();
    if (m_pFiles == nullptr)
        return;
    CPen thick(PS_SOLID, 2, RGB(0, 0, 0));
    // One brush per class byte, made when first needed.
    std::array<std::unique_ptr<CBrush>, 256> brushes;
    HGDIOBJ oldBrush = nullptr;
    bool selected = false;
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        for (std::size_t j = 0; j < m_points[i].size(); ++j) {
            const CSectionRecord& record = m_points[i][j];
            if (record.u < m_box.minX || record.u > m_box.maxX || record.z < m_box.minY || record.z > m_box.maxY ||
                !m_pFiles->IsClassVisible(record.classification))
                continue;
            std::unique_ptr<CBrush>& brush = brushes[record.classification];
            if (brush == nullptr) {
                const RGBColor colour = ClassColor(record.classification);
                brush = std::make_unique<CBrush>(RGB(colour[0], colour[1], colour[2]));
            }
            HGDIOBJ previous = dc.SelectObject(brush.get());
            // Only the first SelectObject returns the context's own brush; later ones return
            // brushes from the array. That first one has to be selected again at the end, before
            // the array deletes its brushes.
            if (!selected) {
                oldBrush = previous;
                selected = true;
            }
            const CPoint at = PlotPosition(record);
            CRect dot(at.x - 3, at.y - 3, at.x + 3, at.y + 3);
            if (Inside(dot, m_lastMouse.x, m_lastMouse.y)) {
                m_pHovered = std::make_unique<CPointReference>(
                    CPointReference{static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), at.x, at.y});
                CRect larger = dot;
                larger.InflateRect(1, 1);
                HGDIOBJ pen = dc.SelectObject(&thick);
                dc.Ellipse(&larger);
                dc.SelectObject(pen);
            } else {
                dc.Ellipse(&dot);
            }
        }
    }
    if (selected)
        dc.SelectObject(oldBrush);
}

// Input.

void CCrossView::CancelSelection() {
    if (m_pMeasurement != nullptr) {
        SetStatus(IDS_READY);
        m_bMeasurementComplete = false;
        m_pMeasurement.reset();
    }
    m_pSelection.reset();
}

void CCrossView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    const float w = m_pWidth != nullptr ? *m_pWidth : 0.5f;
    const auto rebuild = [this] {
        Build(0, 0);
        Invalidate();
    };
    switch (key) {
    case VK_ESCAPE:
        CancelSelection();
        m_pHovered.reset();
        Invalidate();
        break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
        // A measurement names its ends by record position, which the coming rebuild makes
        // meaningless, so it is dropped first.
        CancelSelection();
        if (m_pLine != nullptr) {
            if (key == VK_LEFT || key == VK_RIGHT)
                m_pLine->ShiftAlong(key == VK_LEFT ? -w : w);
            else
                m_pLine->ShiftSideways(key == VK_UP ? w : -w);
        }
        rebuild();
        break;
    case VK_ADD:
    case VK_SUBTRACT:
        CancelSelection();
        if (m_pLine != nullptr)
            m_pLine->Resize(key == VK_ADD ? 0.5f : -0.5f);
        rebuild();
        break;
    default:
        // For the digits of the main keyboard and for letters the virtual key code equals the
        // character, so key 6 gives class 6. The number pad sends other codes and is not covered
        // here. The top bit of GetKeyState is set while the key is down.
        if (key >= '0' && key <= '9')
            Reclassify(static_cast<int>(key - '0'));
        else if (key == 'Z' && (GetKeyState(VK_CONTROL) & 0x8000) != 0)
            Undo();
        break;
    }
    CWnd::OnKeyDown(key, repeat, flags);
}

void CCrossView::OnLButtonDown(UINT flags, CPoint point) {
    if (m_pMeasurement != nullptr) {
        SetStatus(IDS_READY);
        m_bMeasurementComplete = false;
        m_pMeasurement.reset();
    }
    if (m_selectionMode.Get()) {
        if (m_pPolygon == nullptr)
            m_pPolygon = std::make_unique<std::vector<POINT>>();
        m_pPolygon->push_back(POINT{point.x, point.y});
    }
    // The key handler gets its messages only while this window has the focus.
    SetFocus();
    Invalidate();
    CWnd::OnLButtonDown(flags, point);
}

// While a shape is being drawn, releasing the button over a point adds that point to the shape.
// The hovered reference is checked against m_indices first, because it dates from the last paint.
void CCrossView::OnLButtonUp(UINT flags, CPoint point) {
    if (m_pShapes != nullptr && m_pShapes->IsDrawing() && m_pShapes->ShapeCount() > 0 && m_pHovered != nullptr &&
        m_pFiles != nullptr) {
        const CPointReference hovered = *m_pHovered;
        if (hovered.file >= 0 && static_cast<std::size_t>(hovered.file) < m_indices.size() && hovered.record >= 0 &&
            static_cast<std::size_t>(hovered.record) < m_indices[static_cast<std::size_t>(hovered.file)].size()) {
            const auto file = static_cast<std::uint32_t>(hovered.file);
            std::unique_ptr<LASPoint> read =
                ReadSample(file, m_indices[file][static_cast<std::size_t>(hovered.record)]);
            if (read != nullptr) {
                // A record keeps only u and z, so the three view coordinates are taken from the
                // point in the file.
                const std::array<float, 3> view =
                    m_pFiles->GetFile(file).GetPointCoordinates(*read, m_pFiles->GetViewTarget());
                m_pShapes->AddPoint(view[0], view[1], view[2]);
            }
            Build(0, 0);
        }
    }
    Invalidate();
    CWnd::OnLButtonUp(flags, point);
}

// Windows sends a double click between the second press and its release. With drawing switched off
// here, that release adds no further point.
void CCrossView::OnLButtonDblClk(UINT flags, CPoint point) {
    if (m_pShapes != nullptr && m_pShapes->IsDrawing() && m_pHovered != nullptr)
        m_pShapes->SetDrawing(false);
    CWnd::OnLButtonDblClk(flags, point);
}

void CCrossView::OnMouseMove(UINT flags, CPoint point) {
    if ((flags & MK_LBUTTON) != 0 && !m_selectionMode.Get() && m_scale > 0 && std::isfinite(m_scale)) {
        SetStatus(IDS_READY);
        m_pSelection.reset();
        // Moves the heights with the mouse. Dragging down 20 pixels at a scale of 10 gives d = -2,
        // so a range of 108.5 to 141.5 becomes 110.5 to 143.5 and the points follow the mouse
        // downwards.
        const float d = -static_cast<float>(point.y - m_lastMouse.y) / m_scale;
        m_box.minY -= d;
        m_box.maxY -= d;
        m_box.centerY -= d;
        if (m_pLine != nullptr)
            m_pLine->ShiftAlong(static_cast<float>(point.x - m_lastMouse.x) / m_scale);
        // Passing the range on keeps the dragged heights; zeros would centre the plot on the
        // points again.
        Build(m_box.minY, m_box.maxY);
    }
    if ((flags & MK_RBUTTON) != 0) {
        // std::clamp needs its lower limit not to exceed the upper one, and in a very small window
        // PlotRect puts right below left. The max covers that case.
        const int x = std::clamp<int>(point.x, m_plot.left, std::max(m_plot.left, m_plot.right));
        const int y = std::clamp<int>(point.y, m_plot.top, std::max(m_plot.top, m_plot.bottom));
        if (m_pSelection != nullptr && !m_selectionMode.Get()) {
            m_pSelection->right = x;
            m_pSelection->bottom = y;
        }
        if (m_pMeasurement != nullptr) {
            (*m_pMeasurement)[1].x = x;
            (*m_pMeasurement)[1].y = y;
        }
    }
    CWnd::OnMouseMove(flags, point);
    // Stored after the drag code, which needs the previous position for its differences. The
    // repaint then looks for the hovered point at the new position.
    m_lastMouse = point;
    Invalidate();
}

BOOL CCrossView::OnMouseWheel(UINT, short delta, CPoint) {
    CancelSelection();
    if (m_pLine != nullptr) {
        const float length = Geometry::Length(m_pLine->Direction());
        // One notch of the wheel is 120, so it resizes by 0.5 like the plus and minus keys. When
        // the line is shorter than 2, turning the wheel forward no longer does anything.
        if (length >= 2 || delta <= 0) {
            m_pLine->Resize(static_cast<float>(delta) / 240.0f);
            Build(0, 0);
            Invalidate();
        }
    }
    return TRUE;
}

// Starts a measurement when the mouse is over a point and a selection rectangle otherwise. Since
// CancelSelection clears both first, the two do not exist together.
void CCrossView::OnRButtonDown(UINT flags, CPoint point) {
    if (Inside(m_plot, point.x, point.y)) {
        CancelSelection();
        if (m_pHovered != nullptr) {
            m_pMeasurement = std::make_unique<std::array<CPointReference, 2>>();
            (*m_pMeasurement)[0] = *m_pHovered;
            (*m_pMeasurement)[1] = *m_pHovered;
            m_pHovered.reset();
        } else {
            m_pSelection = std::make_unique<CRect>(point.x, point.y, point.x, point.y);
        }
    }
    Invalidate();
    CWnd::OnRButtonDown(flags, point);
}

void CCrossView::OnRButtonUp(UINT flags, CPoint point) {
    if (m_pMeasurement != nullptr) {
        // A measurement has to end on a point as well; released anywhere else, it is dropped.
        if (m_pHovered != nullptr) {
            (*m_pMeasurement)[1] = *m_pHovered;
            m_bMeasurementComplete = true;
            m_pHovered.reset();
        } else {
            m_pMeasurement.reset();
            m_bMeasurementComplete = false;
        }
    }
    // During the drag the corners may be the wrong way round, and they are sorted once it ends.
    if (m_pSelection != nullptr)
        *m_pSelection = Normalised(*m_pSelection);
    Invalidate();
    CWnd::OnRButtonUp(flags, point);
}

// The frame.

BEGIN_MESSAGE_MAP(CCrossFrame, CFrameWndEx)
ON_WM_CREATE()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_CROSS_EXPORT, OnExportRequest)
END_MESSAGE_MAP()

CCrossFrame::CCrossFrame(CCrossFrame** owner) : CToolFrame(owner) {
    m_wndView.m_pFrame = this;
    m_wndProperties.SetOwner(this);
}

CCrossFrame* CCrossFrame::Open(CCrossFrame** owner, CWnd* parent, CLoadedFiles* files, CPointQuadtree** trees,
                               CSectionLine* line, float width, CShapeDrawing* shapes) {
    // Setting the data already builds the section. The shapes may follow afterwards, as Build does
    // not use them.
    return OpenFrame(owner, parent, IDS_CROSS_SECTION, 0, [&](CCrossFrame& frame) {
        frame.SetData(files, trees, line, width);
        frame.m_wndView.SetShapes(shapes);
    });
}

// Any part that cannot be created returns -1, which makes Windows give up the whole window.
int CCrossFrame::OnCreate(CREATESTRUCTW* create) {
    if (CFrameWndEx::OnCreate(create) == -1)
        return -1;
    SetFrameIcon(IDI_CROSS_FRAME);
    // MFC's frame layout gives the pane with this identifier the space that the bars leave over.
    if (!m_wndView.CreateView(this, AFX_IDW_PANE_FIRST))
        return -1;
    if (!m_wndStatusBar.Create(this))
        return -1;
    m_wndStatusBar.AddExtendedElement(new CMFCRibbonStatusBarPane(ID_CROSS_STATUS, Text(IDS_WAVE_STATUS), TRUE),
                                      Text(IDS_CROSS_MEASUREMENT));
    m_wndStatusBar.RecalcLayout();
    CDockingManager::SetDockingMode(DT_SMART);
    EnableDocking(CBRS_ALIGN_ANY);
    if (!m_wndProperties.CreateInFrame(this, IDS_CROSS_PROPERTIES, ID_PANE_CROSS, CBRS_LEFT, 200))
        return -1;
    DockPane(&m_wndProperties);
    // The pane works on the view's own mode object, so the two share a single state.
    m_wndProperties.SetSelectionModeReference(&m_wndView.m_selectionMode);
    return 0;
}

// Hands the focus on, so that keys reach the view after the frame is activated.
void CCrossFrame::OnSetFocus(CWnd*) {
    if (m_wndView.m_hWnd != nullptr)
        m_wndView.SetFocus();
}

// The frame keeps its own copy of the width and lends its address to the pane and the view, so an
// edit in the pane is what the next Build reads. Both references are set before SetSection, which
// builds straight away.
void CCrossFrame::SetData(CLoadedFiles* files, CPointQuadtree** trees, CSectionLine* line, float width) {
    m_width = width;
    m_wndProperties.SetWidthReference(&m_width);
    m_wndView.m_pWidth = &m_width;
    m_wndView.SetSection(files, trees, line);
    m_wndProperties.AdjustLayout();
}

// -1 asks for a rebuild; any other value is taken as a class for the selected points, and
// Reclassify turns away what lies outside 0 to 255.
void CCrossFrame::ApplyPaneEdit(int value) {
    if (value == -1)
        m_wndView.Rebuild();
    else
        m_wndView.Reclassify(value);
}

void CCrossFrame::SetStatusText(UINT id) { SetStatusText(Text(id)); }

void CCrossFrame::SetStatusText(const CString& text) {
    CMFCRibbonBaseElement* pane = m_wndStatusBar.FindElement(ID_CROSS_STATUS);
    if (pane == nullptr)
        return;
    pane->SetText(text);
    // The text can be set before the bar has a window; the layout and the redraw are then left
    // out.
    if (m_wndStatusBar.m_hWnd != nullptr) {
        m_wndStatusBar.RecalcLayout();
        m_wndStatusBar.RedrawWindow();
    }
}

CString CCrossFrame::GetStatusText() {
    CMFCRibbonBaseElement* pane = m_wndStatusBar.FindElement(ID_CROSS_STATUS);
    return pane != nullptr ? CString(pane->GetText()) : CString();
}

void CCrossFrame::ShowErrorMessage(const CString& text) { MessageBoxW(m_hWnd, text, u"Dalvo", MB_OK | MB_ICONERROR); }

LRESULT CCrossFrame::OnExportRequest(WPARAM, LPARAM) {
    m_wndView.Export();
    return 0;
}
