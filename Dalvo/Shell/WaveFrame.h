#pragma once

// The waveform window: a top-level frame that plots the full-waveform packet of one point
// (CWaveView) between a pane of the file's descriptors and a pane of the point.

#include "PropertiesWaveWnd.h"
#include "ToolFrame.h"

#include <Las/CLoadedFiles.h>

#include <Outside/Mfc/AfxRibbonBar.h>

#include <cstdint>
#include <vector>

class CWaveFrame;

class CWaveView : public CWnd {
public:
    CWaveView() = default;
    ~CWaveView() override = default;

    void SetData(CLoadedFiles* files, std::uint32_t file, std::uint32_t point);
    // Reads the point and its packet: 16-bit samples only, counted from the packet's bytes.
    void LoadWaveform();
    // The plot rectangle of a client area.
    static CRect PlotRect(int cx, int cy);

    CLoadedFiles* m_pFiles = nullptr;
    std::uint32_t m_file = 0;
    std::uint32_t m_point = 0;
    std::vector<LASWavePacketDescriptor> m_descriptors;
    std::vector<std::int16_t> m_samples;
    std::uint32_t m_sampleCount = 0;
    int m_minimum = 0;
    int m_maximum = 0;
    CRect m_plot;
    CWaveFrame* m_pFrame = nullptr;

protected:
    BOOL OnEraseBkgnd(HDC dc);
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void DrawAxes(CDC& dc);
    void DrawWaveform(CDC& dc);
    DECLARE_MESSAGE_MAP()
};

class CWaveFrame : public CToolFrame<CWaveFrame> {
public:
    explicit CWaveFrame(CWaveFrame** owner = nullptr);

    // A new window titled "Wave Analyzer" with its data (see CToolFrame::OpenFrame).
    static CWaveFrame* Open(CWaveFrame** owner, CWnd* parent, CLoadedFiles* files, std::uint32_t file,
                            std::uint32_t point);

    void SetData(CLoadedFiles* files, std::uint32_t file, std::uint32_t point);
    void ShowWavePoint(const LASPoint* point, std::uint32_t index);

    CWaveView m_wndView;
    CPropertiesWaveDescWnd m_wndDescriptors;
    CPropertiesWavePointWnd m_wndPoint;
    CMFCRibbonStatusBar m_wndStatusBar;

protected:
    int OnCreate(CREATESTRUCTW* create);
    void OnSetFocus(CWnd* old);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    BOOL CreatePanes();
    DECLARE_MESSAGE_MAP()
};
