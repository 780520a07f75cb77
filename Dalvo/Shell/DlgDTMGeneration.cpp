/*
 * Builds a terrain grid from one point file in two steps that share m_generator. The constructor
 * loads the file, OnSmooth has the grid generated and smoothed, and OnRun filters the heights the
 * generator then holds, doing nothing while there are no cells. Both read the edit fields at the
 * moment of the command, report an exception through the frame and call ShowResult only on
 * success. Closing runs from OnCancel through DestroyWindow to PostNcDestroy, which deletes an
 * object whose m_bAutoDelete is set.
 */
#include "DlgDTMGeneration.h"

#include "MainFrm.h"

#include <Common/ProgramLog.h>
#include <Terrain/GridOperations.h>

#include <charconv>
#include <cmath>

namespace {

struct InitialText {
    int Id;
    const char16_t* Text;
};
constexpr InitialText Initial[] = {{1030, u"0.5"},  {1031, u"2.0"},   {1032, u"10.0"}, {1020, u"4.0"},
                                   {1021, u"0.25"}, {1022, u"0.5"},   {1023, u"0.75"}, {1024, u"0.25"},
                                   {1025, u"1000"}, {1026, u"20000"}, {1027, u"50"}};

} // namespace

BEGIN_MESSAGE_MAP(CDlgDTMGeneration, CDialogEx)
ON_COMMAND(1028, OnSmooth)
ON_COMMAND(1029, OnRun)
END_MESSAGE_MAP()

CDlgDTMGeneration::CDlgDTMGeneration(const std::string& path, const std::array<float, 3>& origin, CWnd* parent)
    : CDialogEx(IDD, parent), m_origin(origin) {
    std::uint32_t progress = 0;
    m_generator.Load(path, &progress);
}

// With a zone of 50, a largest zone of 20000 and a cell of 0.5 the area is 0.25, the zone 200
// cells, the largest 80000 cells and the count 400. A cell or zone size of 0 makes the count NaN
// or infinite; casting that to an integer would be undefined, so it becomes 0.
void CDlgDTMGeneration::FilterZones(double zoneSize, double maxZone, double cellSize, double& zoneCells,
                                    std::int64_t& zoneCount) {
    const double area = cellSize * cellSize;
    zoneCells = zoneSize / area;
    const double largest = maxZone / area;
    const double count = largest / zoneCells;
    // The whole part, where it is a number that fits.
    zoneCount = std::isfinite(count) && std::fabs(count) < 9.0e18 ? static_cast<std::int64_t>(std::trunc(count)) : 0;
}

double CDlgDTMGeneration::ReadNumber(const CString& text) {
    const std::string plain = text.ToUtf8();
    std::size_t at = plain.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string::npos)
        return 0;
    // std::from_chars takes neither leading blanks nor a plus sign, so both are passed over first:
    // " +2.5" gives 2.5. It ignores the locale: "0,5" stops at the comma and gives 0.
    if (plain[at] == '+')
        ++at;
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data() + at, plain.data() + plain.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

BOOL CDlgDTMGeneration::OnInitDialog() {
    CDialogEx::OnInitDialog();
    for (const InitialText& field : Initial)
        SetDlgItemTextW(m_hWnd, field.Id, field.Text);
    CheckDlgButton(m_hWnd, 1033, BST_CHECKED);
    CheckDlgButton(m_hWnd, 1034, BST_UNCHECKED);
    return TRUE;
}

double CDlgDTMGeneration::Field(int id) const {
    char16_t buffer[64] = {};
    GetDlgItemTextW(m_hWnd, id, buffer, 64);
    return ReadNumber(CString(buffer));
}

bool CDlgDTMGeneration::Checked(int id) const { return IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }

void CDlgDTMGeneration::ShowResult() {
    if (auto* frame = dynamic_cast<CMainFrame*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
        frame->ShowGeneratedDtm();
    else if (auto* main = dynamic_cast<CMainFrame*>(m_pParentWnd))
        main->ShowGeneratedDtm();
}

void CDlgDTMGeneration::OnSmooth() {
    Dalvo::AppendToLog("Smooth DTM\n");
    try {
        if (Checked(1034))
            m_generator.GenerateHighest(Field(1030), Field(1031));
        else
            m_generator.GenerateLowest(Field(1030), Field(1031));
        if (Checked(1033))
            m_generator.CheckLowOutliers(Field(1032));
        if (m_generator.GetCells().empty())
            return;
        m_generator.Smooth(Field(1020), Field(1022), Field(1021));
    } catch (const std::exception& error) {
        if (auto* frame = dynamic_cast<CMainFrame*>(m_pParentWnd))
            frame->ShowErrorMessage(CString::FromUtf8(error.what()));
        return;
    }
    ShowResult();
}

void CDlgDTMGeneration::OnRun() {
    Dalvo::AppendToLog("Run DTM\n");
    if (m_generator.GetCells().empty())
        return;
    try {
        // Both grids start as the heights to get their dimensions and are then cleared for the
        // filter's output.
        DoubleGrid a = m_generator.GetHeights(), b = m_generator.GetHeights();
        FillDoubleGrid(a, 0);
        FillDoubleGrid(b, 0);
        const double cell = m_generator.GetResolution();
        double zone = 0;
        std::int64_t count = 0;
        FilterZones(Field(1027), Field(1026), cell, zone, count);
        m_generator.RunAttributeFilter(m_generator.GetHeights(), Field(1023), a, b, zone, count, Field(1024),
                                       Field(1025), m_generator, cell);
        // The filtered heights go in before HeightsToCells reads them; the next run therefore
        // starts from this result, not from the smoothed grid.
        m_generator.GetHeights() = std::move(a);
        TruncateToIntGrid(b, m_generator.GetMask());
        HeightsToCells(m_generator.GetHeights(), m_generator.GetCells());
    } catch (const std::exception& error) {
        if (auto* frame = dynamic_cast<CMainFrame*>(m_pParentWnd))
            frame->ShowErrorMessage(CString::FromUtf8(error.what()));
        return;
    }
    ShowResult();
}

void CDlgDTMGeneration::OnCancel() {
    // The point files are closed only when the user says so: a dialog's close or Escape alone
    // keeps the cloud open.
    if (auto* frame = dynamic_cast<CMainFrame*>(m_pParentWnd)) {
        CString question;
        question.LoadString(IDS_DTM_CLOSE_FILES);
        const bool closeFiles = frame->m_wndView.m_pFiles != nullptr && frame->AskYesNo(question);
        // Cleared before the close command and before the window goes, so that the frame cannot
        // reach this object through it during either.
        frame->m_pDtmDialog = nullptr;
        if (closeFiles)
            frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    }
    // Has to stay last: PostNcDestroy may delete the object within this call.
    DestroyWindow();
}

void CDlgDTMGeneration::PostNcDestroy() {
    if (m_bAutoDelete)
        delete this;
}
