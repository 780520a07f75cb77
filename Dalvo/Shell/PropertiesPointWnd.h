#pragma once

#include "PointRows.h"
#include "PropertiesPane.h"

#include <Las/CLoadedFiles.h>

// The "Point Properties" pane of the main frame: every field of the picked point; for
// points of formats 4 and 5 its toolbar opens a waveform window on the point.
class CPropertiesPointWnd : public CPropertiesPane {
public:
    CPropertiesPointWnd();
    ~CPropertiesPointWnd() override = default;

    // The parent of the waveform windows the pane opens.
    void SetMainWindow(CWnd* window) { m_pMain = window; }
    // The point (model or none, file index, point index); a set flag shows the pane.
    void SetPoint(CLoadedFiles* files, int file, int point, int show);
    void OpenWaveformWindow();

    CWnd* m_pMain = nullptr;
    CLoadedFiles* m_pFiles = nullptr;
    int m_file = -1, m_point = -1;
    CToolBarPoint m_wndToolBar;
    CPointRows m_rows;

protected:
    void OnPointWaveform() { OpenWaveformWindow(); }
    void OnUpdatePointWaveform(CCmdUI* ui);

    void BuildPropertyTree() override;
    CPaneToolBar* ToolBar() override { return &m_wndToolBar; }
    UINT ToolBarResource() const override { return IDR_TOOLBAR_POINT; }
    UINT ToolBarImages() const override { return IDB_TOOLBAR_POINT; }
    bool IgnoresClose() const override { return true; }
    DECLARE_MESSAGE_MAP()

private:
    void ShowPointValues();
    // The referenced file, or null.
    const CLasFile* File() const;
};
