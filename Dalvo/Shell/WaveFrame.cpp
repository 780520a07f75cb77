/*
 * Plots one point's wave packet and lets the arrow keys step through the file's points. The
 * frame's SetData passes the model and indices to the view, which caches the descriptors once per
 * call and reloads the samples for each point. After every load the view calls back into the frame
 * to fill the point pane, so view and pane show the same point. Painting uses only the cached
 * samples, limits and plot rectangle and never reads the file.
 */
#include "WaveFrame.h"

#include "PlotPainting.h"

#include <Las/PointRecords.h>

#include <algorithm>
#include <exception>
#include <memory>

using namespace DalvoPane;

// The plot.

BEGIN_MESSAGE_MAP(CWaveView, CWnd)
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

void CWaveView::SetData(CLoadedFiles* files, std::uint32_t file, std::uint32_t point) {
    m_pFiles = files;
    m_file = file;
    m_point = point;
    m_descriptors.clear();
    if (m_pFiles != nullptr && m_file < m_pFiles->GetFileCount()) {
        try {
            m_descriptors = m_pFiles->GetFile(m_file).GetWavePacketDescriptors();
        } catch (const std::exception&) {
            m_descriptors.clear();
        }
    }
    // Must follow the descriptors, because LoadWaveform looks the point's descriptor up among
    // them.
    LoadWaveform();
}

void CWaveView::LoadWaveform() {
    // Everything is cleared first, so each way out without samples leaves an empty plot and not
    // the previous point's curve.
    m_samples.clear();
    m_sampleCount = 0;
    m_minimum = 0;
    m_maximum = 0;
    std::unique_ptr<LASPoint> point;
    if (m_pFiles != nullptr && m_file < m_pFiles->GetFileCount()) {
        const CLasFile& file = m_pFiles->GetFile(m_file);
        try {
            if (file.GetHeader() != nullptr)
                point = file.GetPoint(m_point);
            const std::uint8_t index = point ? point->GetWavePacketDescriptorIndex() : 0;
            // Descriptor 1 is the first; without one nothing is plotted.
            if (index >= 1 && index <= m_descriptors.size() && m_descriptors[index - 1u][0] == 16) {
                // The descriptor index counts from 1: index 3 needs at least three descriptors and
                // reads m_descriptors[2]. Its first byte must be 16, since the loop below takes
                // two bytes per sample.
                const std::vector<std::uint8_t> packet = file.GetWavePacket(*point);
                // An odd last byte is dropped: 7 bytes give 3 samples.
                const std::size_t count = packet.size() / 2;
                if (count > 0) {
                    m_samples.resize(count);
                    for (std::size_t i = 0; i < count; ++i)
                        m_samples[i] = LasRecords::Load<std::int16_t>(packet.data() + 2 * i);
                    m_sampleCount = static_cast<std::uint32_t>(count);
                    // Only the maximum follows the data; the minimum stays 0, so the vertical axis
                    // starts at zero.
                    m_maximum = *std::max_element(m_samples.begin(), m_samples.end());
                }
            }
        } catch (const std::exception&) {
            // A failed read plots nothing; the program goes on.
            m_samples.clear();
            m_sampleCount = 0;
            m_maximum = 0;
        }
    }
    // Runs after failures too. If only the packet could not be read, the point is still set and
    // its fields are shown beside an empty plot.
    if (m_pFrame != nullptr)
        m_pFrame->ShowWavePoint(point.get(), m_point);
}

// Rounds the plot down to whole tens of pixels, so that each tenth of an axis falls on a whole
// pixel. A client area of 1000 x 800 gives left 60, right 60 + 10 * 89 = 950, bottom 760 and top
// 760 - 10 * 73 = 30.
CRect CWaveView::PlotRect(int cx, int cy) {
    const int left = 60, right = 60 + 10 * ((cx - 110) / 10);
    const int bottom = cy - 40, top = bottom - 10 * ((cy - 65) / 10);
    return CRect(left, top, right, bottom);
}

// Reports the background as erased, so Windows does not clear it before OnPaint and the plot does
// not flicker.
BOOL CWaveView::OnEraseBkgnd(HDC) { return TRUE; }

void CWaveView::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    m_plot = PlotRect(cx, cy);
}

void CWaveView::OnPaint() {
    PaintOnWhite(this, [&](CDC& dc) {
        DrawAxes(dc);
        DrawWaveform(dc);
    });
}

void CWaveView::DrawAxes(CDC& dc) {
    // The samples in a tenth of the axis, kept as a float: with 256 samples mark 5 reads 128,
    // where whole-number division would give 125.
    const float samples = static_cast<float>(m_sampleCount) / 10.0f;
    DrawPlotAxes(
        dc, m_plot, [&](int f) { return Format("%.0f", static_cast<double>(static_cast<float>(f) * samples)); },
        [](int f) { return Format("%.1f", static_cast<double>(static_cast<float>(10 - f) / 10.0f)); },
        [&](int f, int y, UINT line) {
            // f counts from the top, so the maximum stands beside mark 0 and the minimum beside
            // mark 10; the marks between get no limit.
            if (f != 0 && f != 10)
                return;
            const CString limit = Format("%i", f == 0 ? m_maximum : m_minimum);
            const CSize size = dc.GetTextExtent(limit);
            CRect right(m_plot.right + 10, y - size.cy / 2, m_plot.right + 10 + size.cx, y - size.cy / 2 + size.cy);
            dc.DrawText(limit, &right, line | DT_LEFT | DT_VCENTER);
        });
}

void CWaveView::DrawWaveform(CDC& dc) {
    if (m_sampleCount == 0 || m_samples.size() < m_sampleCount)
        return;
    const CRect& r = m_plot;
    CPen pen(PS_SOLID, 2, RGB(255, 0, 0));
    HGDIOBJ old = dc.SelectObject(&pen);
    const float width = static_cast<float>(r.right - r.left), height = static_cast<float>(r.bottom - r.top);
    const float range = static_cast<float>(m_maximum - m_minimum);
    for (std::uint32_t i = 0; i < m_sampleCount; ++i) {
        // Divides by the count, not by count - 1, so the last sample ends one step short of the
        // right edge: 4 samples on 100 pixels lie at 0, 25, 50 and 75.
        const int x = r.left + static_cast<int>(width * (static_cast<float>(i) / static_cast<float>(m_sampleCount)));
        // Without a range the curve lies flat on the bottom; samples below the minimum
        // stay inside the plot.
        float share = range > 0 ? (static_cast<float>(m_samples[i]) - static_cast<float>(m_minimum)) / range : 0.0f;
        share = std::clamp(share, 0.0f, 1.0f);
        // Screen y grows downwards, so the height is taken off the bottom. With a maximum of 200
        // and a height of 400, a sample of 50 has share 0.25 and lies 100 pixels up.
        const int y = r.bottom - static_cast<int>(height * share);
        if (i == 0)
            dc.MoveTo(x, y);
        else
            dc.LineTo(x, y);
    }
    // The pen must leave the device context before its destructor deletes it.
    dc.SelectObject(old);
}

void CWaveView::OnKeyDown(UINT key, UINT, UINT) {
    // Every analyzer steps, the point pane's (opened without the view's slot) as well.
    if (m_pFrame == nullptr || (key != VK_LEFT && key != VK_RIGHT))
        return;
    if (key == VK_LEFT) {
        if (m_point > 0)
            --m_point;
    } else if (m_pFiles != nullptr && m_file < m_pFiles->GetFileCount()) {
        const CLasFile& file = m_pFiles->GetFile(m_file);
        const std::uint32_t count =
            file.GetHeader() != nullptr
                ? LasRecords::Load<std::uint32_t>(file.GetHeader() + CLasFile::NumberOfPointRecords)
                : 0;
        // The test for a count above 0 comes first because count - 1 is unsigned and would wrap to
        // the largest value in an empty file.
        if (count > 0 && m_point < count - 1)
            ++m_point;
    }
    LoadWaveform();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// The frame.

BEGIN_MESSAGE_MAP(CWaveFrame, CFrameWndEx)
ON_WM_CREATE()
ON_WM_SETFOCUS()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CWaveFrame::CWaveFrame(CWaveFrame** owner) : CToolFrame(owner) { m_wndView.m_pFrame = this; }

CWaveFrame* CWaveFrame::Open(CWaveFrame** owner, CWnd* parent, CLoadedFiles* files, std::uint32_t file,
                             std::uint32_t point) {
    return OpenFrame(owner, parent, IDS_WAVE_ANALYZER, WS_OVERLAPPEDWINDOW,
                     [&](CWaveFrame& frame) { frame.SetData(files, file, point); });
}

// Any -1 makes the window's creation fail, upon which OpenFrame deletes the frame object. Docking
// is enabled before the panes are made and docked, and they are docked before they are set to hide
// at their edges.
int CWaveFrame::OnCreate(CREATESTRUCTW* create) {
    if (CFrameWndEx::OnCreate(create) == -1)
        return -1;
    SetFrameIcon(IDI_WAVE_FRAME);
    // The id AFX_IDW_PANE_FIRST makes the frame's layout give the view the area that the bars and
    // panes leave free.
    if (!m_wndView.CreateEx(0, AfxRegisterWndClass(0), nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 0, 0),
                            this, AFX_IDW_PANE_FIRST))
        return -1;
    if (!m_wndStatusBar.Create(this))
        return -1;
    m_wndStatusBar.AddElement(new CMFCRibbonStatusBarPane(ID_WAVE_STATUS, Text(IDS_WAVE_STATUS), TRUE),
                              Text(IDS_WAVE_STATUS_LABEL));
    m_wndStatusBar.RecalcLayout();
    CDockingManager::SetDockingMode(DT_SMART);
    EnableDocking(CBRS_ALIGN_ANY);
    EnableAutoHidePanes(CBRS_ALIGN_ANY);
    if (!CreatePanes())
        return -1;
    DockPane(&m_wndDescriptors);
    DockPane(&m_wndPoint);
    m_wndDescriptors.SetAutoHideMode(TRUE, CBRS_ALIGN_LEFT);
    m_wndPoint.SetAutoHideMode(TRUE, CBRS_ALIGN_RIGHT);
    return 0;
}

BOOL CWaveFrame::CreatePanes() {
    // Both results are taken before they are combined, so the second pane is attempted even if the
    // first fails.
    const BOOL descriptors =
        m_wndDescriptors.CreateInFrame(this, IDS_WAVE_DESCRIPTORS, ID_PANE_WAVE_DESCRIPTORS, CBRS_LEFT, 210);
    const BOOL point = m_wndPoint.CreateInFrame(this, IDS_WAVE_POINT, ID_PANE_WAVE_POINT, CBRS_RIGHT, 200);
    return descriptors && point;
}

void CWaveFrame::OnSetFocus(CWnd*) {
    if (m_wndView.m_hWnd != nullptr)
        m_wndView.SetFocus();
}

// The keyboard's keys come to the frame while the focus is in another window of the program
// (the point view that opened this one): they are the plot's.
void CWaveFrame::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (m_wndView.m_hWnd != nullptr)
        m_wndView.SendMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
}

void CWaveFrame::SetData(CLoadedFiles* files, std::uint32_t file, std::uint32_t point) {
    // Goes first: it loads the descriptors shown below and already fills the point pane through
    // ShowWavePoint. With no descriptors the grid is just emptied.
    m_wndView.SetData(files, file, point);
    m_wndDescriptors.ShowDescriptors(m_wndView.m_descriptors.data(), m_wndView.m_descriptors.size());
    m_wndDescriptors.AdjustLayout();
}

void CWaveFrame::ShowWavePoint(const LASPoint* point, std::uint32_t index) {
    m_wndPoint.ShowPoint(point, index);
    m_wndPoint.AdjustLayout();
}
