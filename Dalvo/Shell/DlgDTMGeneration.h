#pragma once

#include <Terrain/CDtmGenerator.h>

#include <Outside/Mfc/AfxWin.h>

#include <array>
#include <cstdint>
#include <string>

// The non-modal "Digital Terrain Model..." dialog (template 184): generates, smooths and
// filters a terrain model of the first loaded file and hands each result to the frame.
class CDlgDTMGeneration : public CDialogEx {
public:
    static constexpr UINT IDD = 184;

    // The file the model is made of, loaded whole, and the origin its cells are shown at.
    CDlgDTMGeneration(const std::string& path, const std::array<float, 3>& origin, CWnd* parent = nullptr);

    // The attribute filter's zone in cells and its number of zones: zone size and largest
    // zone divided by the cell area, the count truncated toward zero.
    static void FilterZones(double zoneSize, double maxZone, double cellSize, double& zoneCells,
                            std::int64_t& zoneCount);
    // A field's text as the standard text-to-double conversion reads it: the leading
    // number, 0 when there is none.
    static double ReadNumber(const CString& text);

    BOOL OnInitDialog() override;
    void OnSmooth();
    void OnRun();

    CDtmGenerator m_generator;
    std::array<float, 3> m_origin;
    // Set once the window was made: from then on the window deletes its object.
    bool m_bAutoDelete = false;

protected:
    void OnOK() override {}
    // The close box, Alt+F4 and Escape: the frame forgets the dialog and closes the point files
    // when the user answers Yes to the question; No (the default) keeps them open.
    void OnCancel() override;
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

private:
    double Field(int id) const;
    bool Checked(int id) const;
    void ShowResult();
};
