// The view's picking: points and the ground under the pointer, the section line and the
// shapes drawn with the mouse, and the windows they open.

#include "DalvoView.h"

#include <Shell/CrossSection.h>
#include <Shell/MainFrm.h>
#include <Shell/WaveFrame.h>

#include <GL/glew.h>

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Picking, the section line and shape input.

float* CDalvoView::PickPoint(const CRay& ray, bool showProperties) {
    if (m_pFiles == nullptr || m_ppTrees == nullptr || m_pFiles->GetFileCount() == 0)
        return nullptr;
    // The lowest score wins over all visible files, so the first hit found always beats this start
    // value. bestFile stays at -1 until then, which the check after the loops reads as nothing
    // picked.
    float bestScore = std::numeric_limits<float>::max();
    std::int32_t bestFile = -1, bestSample = -1;
    float bestPoint[3] = {0, 0, 0};
    for (std::uint32_t i = 0; i < m_pFiles->GetFileCount(); ++i) {
        if (!m_pFiles->IsFileVisible(i) || m_ppTrees[i] == nullptr)
            continue;
        // Holds the distance from the ray's origin to the centre of the last leaf visited. It is
        // handed back to NextLeafAlongRay so that the walk goes on from there, and starts at 0
        // again for each file.
        float walked = 0;
        int hits = 0;
        // A file's walk ends after three leaves that gave a point, or when the tree has no further
        // leaf. Leaves without a hit do not count. Going on after the first hit lets a point in a
        // later leaf win by a better score.
        while (hits < 3) {
            CQuadtreeNode* leaf = nullptr;
            m_ppTrees[i]->NextLeafAlongRay(ray, leaf, walked);
            if (leaf == nullptr)
                break;
            float score = 0;
            float point[3] = {0, 0, 0};
            const std::int32_t sample = leaf->PickPoint(ray, score, point);
            if (sample >= 0) {
                ++hits;
                if (score < bestScore) {
                    bestScore = score;
                    bestFile = static_cast<std::int32_t>(i);
                    bestSample = sample;
                    std::copy(point, point + 3, bestPoint);
                }
            }
            const float dx = ray.origin[0] - leaf->box.centerX, dy = ray.origin[1] - leaf->box.centerY,
                        dz = ray.origin[2] - leaf->box.centerZ;
            walked = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    if (bestFile < 0 || bestSample < 0)
        return nullptr;
    // The tree numbers the thinned samples, so the index is scaled by the sampling step: sample
    // 250 at step 4 is shown as point 1000. The product is formed in 64 bits.
    if (showProperties)
        if (CMainFrame* frame = dynamic_cast<CMainFrame*>(AfxGetApp() != nullptr ? AfxGetApp()->m_pMainWnd : nullptr))
            frame->ShowPointProperties(bestFile,
                                       static_cast<int>(static_cast<std::int64_t>(bestSample) *
                                                        static_cast<std::int64_t>(m_pFiles->GetSamplingStep())),
                                       1);
    return new float[3]{bestPoint[0], bestPoint[1], bestPoint[2]};
}

// Takes the first visible file, in index order, whose tree has a leaf on the ray and gives a
// usable point. Files are not compared by distance.
float* CDalvoView::GroundPointAt(const CRay& ray) {
    if (m_pFiles == nullptr || m_ppTrees == nullptr)
        return nullptr;
    for (std::uint32_t i = 0; i < m_pFiles->GetFileCount(); ++i) {
        if (!m_pFiles->IsFileVisible(i) || m_ppTrees[i] == nullptr)
            continue;
        CQuadtreeNode* leaf = nullptr;
        m_ppTrees[i]->NextLeafAlongRay(ray, leaf, 0);
        if (leaf == nullptr)
            continue;
        // The horizontal plane at the height of the leaf's centre.
        const Vec3 n{0, 0, 1};
        // With the normal (0, 0, 1) only the z of this plane point affects t. From an origin at z
        // 100 with direction z -0.5 and a leaf centre at z 20, t is (20 - 100) / -0.5 = 160.
        const Vec3 p{leaf->box.minX, leaf->box.minY, leaf->box.centerZ};
        const float facing = Geometry::Dot(ray.direction, n);
        // A level ray has no single crossing with the plane, and the division below would be by
        // zero.
        if (facing == 0)
            continue;
        const Vec3 toPlane{p[0] - ray.origin[0], p[1] - ray.origin[1], p[2] - ray.origin[2]};
        const float t = Geometry::Dot(toPlane, n) / facing;
        const float hit[3] = {ray.origin[0] + t * ray.direction[0], ray.origin[1] + t * ray.direction[1],
                              ray.origin[2] + t * ray.direction[2]};
        if (hit[0] == 0 || hit[1] == 0 || hit[2] == 0)
            continue;
        return new float[3]{hit[0], hit[1], hit[2]};
    }
    return nullptr;
}

// The ray is freed here, while the returned array passes to the caller.
float* CDalvoView::GroundPointUnder(CPoint point) {
    std::unique_ptr<CRay> ray(m_gl.PickRay(point.x, point.y));
    return ray != nullptr ? GroundPointAt(*ray) : nullptr;
}

void CDalvoView::OnLButtonDblClk(UINT flags, CPoint point) {
    if (m_shapes.IsDrawing()) {
        // The shape under construction ends with the points it has.
        m_shapes.SetDrawing(false);
        return;
    }
    // The old ray and point go before any early return, and both pointers are nulled so that none
    // is left pointing at freed memory.
    delete m_pRay;
    m_pRay = nullptr;
    delete[] m_pPicked;
    m_pPicked = nullptr;
    if (m_pFiles == nullptr || m_pFiles->GetFileCount() == 0) {
        CWnd::OnLButtonDblClk(flags, point);
        return;
    }
    m_pRay = m_gl.PickRay(point.x, point.y);
    if (m_pRay != nullptr)
        m_pPicked = PickPoint(*m_pRay, true);
    if (m_pPicked == nullptr)
        MessageBoxW(m_hWnd, u"Change View", u"Point was not found!!", MB_OK);
}

void CDalvoView::OnLButtonUp(UINT flags, CPoint point) {
    // Only a release exactly at m_pressX, m_pressY adds a vertex, so a drag with the button down
    // leaves the shape as it is. A pick that finds nothing adds nothing either.
    if (m_shapes.IsDrawing() && m_shapes.ShapeCount() > 0 && point.x == m_pressX && point.y == m_pressY) {
        std::unique_ptr<CRay> ray(m_gl.PickRay(point.x, point.y));
        std::unique_ptr<float[]> picked(ray != nullptr ? PickPoint(*ray, false) : nullptr);
        if (picked != nullptr)
            m_shapes.AddPoint(picked[0], picked[1], picked[2]);
    }
    CWnd::OnLButtonUp(flags, point);
}

void CDalvoView::OnRButtonUp(UINT flags, CPoint point) {
    // ShapeCount is tested before LastShape is asked, so an empty list is never read. A shape
    // without points stays under construction.
    if (m_shapes.IsDrawing() && m_shapes.ShapeCount() > 0 && !m_shapes.LastShape().points.empty() &&
        point.x == m_pressX && point.y == m_pressY)
        m_shapes.SetDrawing(false);
    CWnd::OnRButtonUp(flags, point);
}

void CDalvoView::OnMButtonDown(UINT flags, CPoint point) {
    // CCrossFrame::Open is handed this same section line, so the line is not deleted or replaced
    // while m_pCrossFrame is set. The background turns white for the drag, and OnMButtonUp puts
    // the colour back.
    if (m_pFiles != nullptr && m_pCrossFrame == nullptr) {
        m_clearColour[0] = m_clearColour[1] = m_clearColour[2] = m_clearColour[3] = 1.0f;
        delete m_pSectionLine;
        m_pSectionLine = new CSectionLine;
        // Both ends begin at the same ground point, but each call makes its own array, so the two
        // ends never share one. Either may be null when no ground is hit.
        m_pSectionLine->SetStart(GroundPointUnder(point));
        m_pSectionLine->SetEnd(GroundPointUnder(point));
        m_pSectionLine->dragging = true;
    }
    CWnd::OnMButtonDown(flags, point);
}

void CDalvoView::OnMButtonUp(UINT flags, CPoint point) {
    if (m_pFiles != nullptr && m_pCrossFrame == nullptr) {
        m_clearColour[0] = 0.5f;
        m_clearColour[1] = 0.6f;
        m_clearColour[2] = 1.0f;
        m_clearColour[3] = 1.0f;
        if (m_pSectionLine != nullptr) {
            m_pSectionLine->SetEnd(GroundPointUnder(point));
            m_pSectionLine->dragging = false;
            // A line survives only with both ends on the ground and some extent. OpenCrossSection
            // can therefore take a non-null pointer, once the drag is over, as a usable line.
            if (m_pSectionLine->start == nullptr || m_pSectionLine->end == nullptr || m_pSectionLine->IsDegenerate()) {
                delete m_pSectionLine;
                m_pSectionLine = nullptr;
            }
        }
    }
    CWnd::OnMButtonUp(flags, point);
}

void CDalvoView::OpenCrossSection() {
    if (m_pSectionLine == nullptr || m_pCrossFrame != nullptr || m_pFiles == nullptr)
        return;
    // The frame gets the address of the slot as well as the data. While the slot is non-null, the
    // test above keeps a second window from opening.
    CCrossFrame::Open(&m_pCrossFrame, AfxGetApp() != nullptr ? AfxGetApp()->m_pMainWnd : nullptr, m_pFiles, m_ppTrees,
                      m_pSectionLine, 0.5f, &m_shapes);
}

void CDalvoView::OpenWaveAnalyzer() {
    if (m_pFiles == nullptr || !m_pFiles->AllHaveWaveform())
        return;
    // The key reaches here while a window is open: that one comes forward, so the slot
    // keeps naming the one window.
    if (m_pWaveFrame != nullptr) {
        // A frame object without a window handle cannot be shown, but it still occupies the slot,
        // so no second one is opened.
        if (m_pWaveFrame->m_hWnd != nullptr) {
            m_pWaveFrame->ShowWindow(SW_SHOW);
            ::SetForegroundWindow(m_pWaveFrame->m_hWnd);
        }
        return;
    }
    CWaveFrame::Open(&m_pWaveFrame, AfxGetApp() != nullptr ? AfxGetApp()->m_pMainWnd : nullptr, m_pFiles, 0, 0);
}
