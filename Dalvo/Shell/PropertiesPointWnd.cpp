/*
 * Remembers the picked point as a model pointer and two indices, and reads the point from the file
 * again on every SetPoint. ShowPointValues turns it into grid rows, and File is the shared check
 * that the stored indices name a loaded file. The toolbar command passes the same indices on to a
 * new waveform window.
 */
#include "PropertiesPointWnd.h"

#include "WaveFrame.h"

#include <exception>
#include <memory>

BEGIN_MESSAGE_MAP(CPropertiesPointWnd, CPropertiesPane)
ON_COMMAND(ID_POINT_WAVEFORM, OnPointWaveform)
ON_UPDATE_COMMAND_UI(ID_POINT_WAVEFORM, OnUpdatePointWaveform)
END_MESSAGE_MAP()

CPropertiesPointWnd::CPropertiesPointWnd() : m_rows(false) {}

// The group enters the grid hidden and stays so until ShowPointValues runs with a model set.
void CPropertiesPointWnd::BuildPropertyTree() {
    m_rows.Build();
    m_wndPropList.AddProperty(m_rows.m_pPoint);
    m_rows.Handed();
    m_rows.m_pPoint->Show(FALSE, TRUE);
}

const CLasFile* CPropertiesPointWnd::File() const {
    if (m_pFiles == nullptr || m_file < 0 || static_cast<std::uint32_t>(m_file) >= m_pFiles->GetFileCount())
        return nullptr;
    const CLasFile& file = m_pFiles->GetFile(static_cast<std::uint32_t>(m_file));
    // An entry without a header counts as no file, so callers may read header bytes from the
    // result without a check of their own.
    return file.GetHeader() != nullptr ? &file : nullptr;
}

void CPropertiesPointWnd::SetPoint(CLoadedFiles* files, int file, int point, int show) {
    m_pFiles = files;
    m_file = file;
    m_point = point;
    if (show != 0 && m_hWnd != nullptr)
        ShowPane(TRUE, FALSE, TRUE);
    ShowPointValues();
}

void CPropertiesPointWnd::ShowPointValues() {
    std::unique_ptr<LASPoint> point;
    CPointRows::World world;
    if (m_pFiles != nullptr) {
        try {
            // A point past the file or a failed read shows empty values.
            if (const CLasFile* file = File(); file != nullptr && m_point >= 0) {
                point = file->GetPoint(static_cast<std::uint32_t>(m_point));
                if (point) {
                    world.xyz = file->GetPointCoordinates(*point);
                    world.decimals = file->GetCoordinateDecimals();
                }
            }
        } catch (const std::exception&) {
            // The point may have been read before its coordinates failed; dropping it gives empty
            // rows instead of half a point.
            point.reset();
        }
        m_rows.Write(point.get(), &world);
        m_rows.m_pPoint->Show(TRUE, TRUE);
        if (point)
            m_rows.ShowFormat(point->GetFormat());
        else
            m_rows.HideOptional();
    } else {
        m_rows.Write(nullptr, nullptr);
        m_rows.HideOptional();
    }
    if (m_hWnd != nullptr)
        Invalidate();
}

void CPropertiesPointWnd::OnUpdatePointWaveform(CCmdUI* ui) {
    const CLasFile* file = File();
    const std::uint8_t format = file != nullptr ? file->GetHeader()[CLasFile::PointDataFormat] : 0;
    // The format comes from the file's header, not from the point, so the button can be enabled
    // with no point picked; OpenWaveformWindow then returns at once.
    ui->Enable(file != nullptr && (format == 4 || format == 5));
}

void CPropertiesPointWnd::OpenWaveformWindow() {
    if (File() == nullptr || m_point < 0)
        return;
    // With no owner slot, every call opens one more window; CToolFrame::DestroyAll still reaches
    // them all.
    CWaveFrame::Open(nullptr, m_pMain, m_pFiles, static_cast<std::uint32_t>(m_file),
                     static_cast<std::uint32_t>(m_point));
}
