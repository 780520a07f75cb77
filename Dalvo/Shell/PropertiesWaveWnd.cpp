/*
 * Fills the two grids of the waveform window. The descriptor grid is emptied and rebuilt on each
 * call, while the point grid is built once and then has only its texts and visible rows changed. A
 * row belongs to the code that made it until it is added to a grid or group, which deletes it from
 * then on.
 */
#include "PropertiesWaveWnd.h"

#include <Las/PointRecords.h>

using namespace DalvoPane;

BEGIN_MESSAGE_MAP(CPropertiesWaveDescWnd, CPropertiesPane)
END_MESSAGE_MAP()

void CPropertiesWaveDescWnd::ShowDescriptors(const LASWavePacketDescriptor* descriptors, std::size_t count) {
    m_wndPropList.RemoveAll();
    for (std::size_t c = 0; descriptors != nullptr && c < count; ++c) {
        const std::uint8_t* d = descriptors[c].data();
        CMFCPropertyGridProperty* group = ReadOnlyGroup(Numbered(60126, static_cast<long long>(c) + 1), false);
        // A row's description string directly follows its name string: 60127 goes with 60128.
        auto add = [&](UINT name, const CString& value) {
            CMFCPropertyGridProperty* row = ReadOnlyRow(name, name + 1);
            SetText(row, value);
            group->AddSubItem(row);
        };
        // The fields are packed: two single bytes, 32-bit integers at offsets 2 and 6, doubles at
        // 10 and 18. Offset 10 is no multiple of 8, so the values are loaded from bytes.
        add(60127, Format("%u", static_cast<unsigned>(d[0])));
        add(60129, Format("%u", static_cast<unsigned>(d[1])));
        add(60131, Format("%u", static_cast<unsigned>(LasRecords::Load<std::uint32_t>(d + 2))));
        add(60133, Format("%u", static_cast<unsigned>(LasRecords::Load<std::uint32_t>(d + 6))));
        add(60135, Format("%f", LasRecords::Load<double>(d + 10)));
        add(60137, Format("%f", LasRecords::Load<double>(d + 18)));
        group->Expand(FALSE);
        m_wndPropList.AddProperty(group, TRUE, TRUE);
    }
}

BEGIN_MESSAGE_MAP(CPropertiesWavePointWnd, CPropertiesPane)
END_MESSAGE_MAP()

CPropertiesWavePointWnd::CPropertiesWavePointWnd() : m_pIndex(ReadOnlyRow(60124, 60125)), m_rows(true) {}

// The index row exists from construction on. Without a grid nobody else would free it; once handed
// over, a delete here would free it twice.
CPropertiesWavePointWnd::~CPropertiesWavePointWnd() {
    if (!m_bIndexHanded)
        delete m_pIndex;
}

void CPropertiesWavePointWnd::BuildPropertyTree() {
    m_rows.Build();
    m_wndPropList.AddProperty(m_pIndex);
    m_bIndexHanded = true;
    m_wndPropList.AddProperty(m_rows.m_pPoint);
    m_rows.Handed();
    m_rows.m_pPoint->Show(FALSE, TRUE);
}

void CPropertiesWavePointWnd::ShowPoint(const LASPoint* point, std::uint32_t index) {
    m_rows.Write(point, nullptr);
    if (point != nullptr) {
        m_rows.m_pPoint->Show(TRUE, TRUE);
        m_rows.ShowFormat(point->GetFormat());
    } else {
        m_rows.HideOptional();
    }
    // The index is written even without a point, so the pane still tells which one gave no values.
    SetText(m_pIndex, Format("%u", index));
    if (m_hWnd != nullptr)
        Invalidate();
}
