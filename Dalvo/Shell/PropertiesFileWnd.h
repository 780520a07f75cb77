#pragma once

#include "PropertiesPane.h"

#include <Las/CLoadedFiles.h>

#include <array>

// The "File Properties" pane of the main frame: the public header and the variable length
// records of one loaded file, chosen in a combo box above the toolbar.
class CPropertiesFileWnd : public CPropertiesPane {
public:
    // The number of value rows of the header tree.
    static constexpr std::size_t HeaderRowCount = 44;

    CPropertiesFileWnd();
    ~CPropertiesFileWnd() override;

    // The model whose files are listed, or none; the pane does not own it.
    // No file's rows at all, as before the first open: what a failed open leaves.
    void ShowNoFile();
    void SetLoadedFiles(CLoadedFiles* files);
    void ShowVariableLengthRecords();

    CLoadedFiles* m_pFiles = nullptr;
    CComboBox m_wndFileList;
    CToolBarFile m_wndToolBar;
    CMFCPropertyGridProperty* m_pHeader = nullptr;
    // The value rows in the order of the header tree, and the ten groups.
    std::array<CMFCPropertyGridProperty*, HeaderRowCount> m_rows{};
    std::array<CMFCPropertyGridProperty*, 10> m_groups{};
    // The header's last row: whether the points read lie within the header's bounds.
    CMFCPropertyGridProperty* m_pBounds = nullptr;
    CMFCPropertyGridProperty* m_pVLRs = nullptr;

protected:
    // The combo's selection change (control 243).
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnFileSelected();
    void OnShowVariableLengthRecords() { ShowVariableLengthRecords(); }
    void OnUpdateShowVariableLengthRecords(CCmdUI* ui) { ui->Enable(TRUE); }

    BOOL CreateExtraControls() override;
    void BuildPropertyTree() override;
    CPaneToolBar* ToolBar() override { return &m_wndToolBar; }
    UINT ToolBarResource() const override { return IDR_TOOLBAR_FILE; }
    UINT ToolBarImages() const override { return IDB_TOOLBAR_FILE; }
    int LayoutAboveToolBar(const CRect& client) override;
    bool PassesFocusToGrid() const override { return false; }
    bool IgnoresClose() const override { return true; }
    DECLARE_MESSAGE_MAP()

private:
    void FillFileList();
    void ShowHeaderValues();
    void RemoveVariableLengthRecords();
    // The selected file, or null.
    const CLasFile* SelectedFile() const;
    bool m_bTreeHanded = false;
};
