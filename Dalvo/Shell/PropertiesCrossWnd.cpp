/*
 * Turns edits in the cross-section pane into calls on the owning frame. BuildPropertyTree makes a
 * width row, a class row and a colour legend, and the grid reports each user edit to
 * ApplyEditedProperty. A width edit is written through m_pWidth before the frame is told; a class
 * edit passes the class number and then empties its row. The owner, the width and the selection
 * mode are borrowed pointers set from outside, and the handlers do nothing with one that is null.
 */
#include "PropertiesCrossWnd.h"

#include "CrossSection.h"

#include <View/ColorModes.h>

using namespace DalvoPane;

// The index is the class number, used both to colour the legend and to turn a chosen name back
// into a class, so the order must not change. Entries 19 to 31 share one name.
const std::array<const char16_t*, 32> ClassNames = {
    u"Created",
    u"Unclassified",
    u"Ground",
    u"Low Vegetation",
    u"Medium Vegetation",
    u"High Vegetation",
    u"Building",
    u"Low Point(noise)",
    u"Model Key-point",
    u"Water",
    u"Rail",
    u"Road Surface",
    u"Overlap Points",
    u"Wire - Guard (Shield)",
    u"Wire - Conductor (Phase)",
    u"Transmission Tower",
    u"Wire-structure Connector (e.g. Insulator)",
    u"Bridge Deck",
    u"High Noise",
    u"Reserved",
    u"Reserved",
    u"Reserved",
    u"Reserved",
    u"Reserved",
    u"Reserved",
    u"Reserved",
    u"Reserved",
    u"Reserved",
    u"Reserved",
    u"Reserved",
    u"Reserved",
    u"Reserved",
};

BEGIN_MESSAGE_MAP(CPropertiesCrossWnd, CPropertiesPane)
ON_COMMAND(ID_CROSS_EXPORT_POINTS, OnExportPoints)
ON_COMMAND(ID_CROSS_SELECT_POINTS, OnSelectPoints)
ON_UPDATE_COMMAND_UI(ID_CROSS_SELECT_POINTS, OnUpdateSelectPoints)
ON_REGISTERED_MESSAGE(AFX_WM_PROPERTY_CHANGED, ApplyEditedProperty)
END_MESSAGE_MAP()

void CPropertiesCrossWnd::BuildPropertyTree() {
    // The value is a LONG because ApplyEditedProperty reads lVal from it. It counts hundredths, so
    // 50 stands for a width of 0.5.
    m_pWidthRow = new CMFCPropertyGridProperty(Text(IDS_CROSS_WIDTH), COleVariant(static_cast<LONG>(50)),
                                               Text(IDS_CROSS_WIDTH_DESCRIPTION));
    // The spin buttons run from 1 to 10000, which is 0.01 to 100 after the division.
    m_pWidthRow->EnableSpinControl(TRUE, 1, 10000);
    m_wndPropList.AddProperty(m_pWidthRow);

    m_pClassRow = new CMFCPropertyGridProperty(Text(IDS_CROSS_CLASSIFICATION), COleVariant(u""),
                                               Text(IDS_CROSS_CLASSIFICATION_DESCRIPTION));
    // The blank option matches the state the row returns to after each edit.
    m_pClassRow->AddOption(u"");
    // TRUE drops repeated options, so the 13 "Reserved" entries appear as one.
    for (const char16_t* name : ClassNames)
        m_pClassRow->AddOption(name, TRUE);
    m_pClassRow->AllowEdit(TRUE);
    m_wndPropList.AddProperty(m_pClassRow);

    m_pPalette = new CMFCPropertyGridProperty(Text(IDS_CROSS_PALETTE), 0, TRUE);
    m_pPalette->Enable(FALSE);
    // Each legend row pairs a class name with the colour ClassColor gives for the same index. Both
    // the group and its rows are disabled, so the colours cannot be edited here.
    for (std::size_t i = 0; i < ClassNames.size(); ++i) {
        const RGBColor colour = ClassColor(static_cast<std::uint8_t>(i));
        auto* row = new CMFCPropertyGridColorProperty(ClassNames[i], RGB(colour[0], colour[1], colour[2]), nullptr);
        row->Enable(FALSE);
        m_pPalette->AddSubItem(row);
    }
    m_wndPropList.AddProperty(m_pPalette);
}

// The pointer is kept, not the value, so the float must outlive the edits made in this pane.
void CPropertiesCrossWnd::SetWidthReference(float* width) {
    m_pWidth = width;
    AdjustLayout();
}

// The grid passes the edited property in lParam. Rows other than width and class fall through and
// have no effect.
LRESULT CPropertiesCrossWnd::ApplyEditedProperty(WPARAM, LPARAM lParam) {
    auto* row = reinterpret_cast<CMFCPropertyGridProperty*>(lParam);
    if (row == nullptr)
        return 0;
    if (row == m_pWidthRow) {
        const COleVariant& value = row->GetValue();
        if (m_pWidth != nullptr) {
            *m_pWidth = static_cast<float>(value.lVal) / 100.0f;
            // -1 tells the frame that the width changed; 0 to 31 is a class to apply. The new
            // width is stored first so that the frame can read it during the call.
            if (m_pOwner != nullptr)
                m_pOwner->ApplyPaneEdit(-1);
        }
    } else if (row == m_pClassRow) {
        const CString text = row->FormatProperty();
        // Text that matches no name applies nothing. The first match wins: "Ground" gives 2, and
        // "Reserved" gives 19.
        for (std::size_t i = 0; i < ClassNames.size(); ++i) {
            if (text == CString(ClassNames[i])) {
                if (m_pOwner != nullptr)
                    m_pOwner->ApplyPaneEdit(static_cast<int>(i));
                break;
            }
        }
        // The row works as a command, not as a state, so it is emptied whether or not a class
        // matched. SetText also resets the original value, which keeps the row from being drawn as
        // modified.
        SetText(row, CString());
    }
    return 0;
}

// SendMessage returns after the frame has handled the export, and it needs the frame's window to
// exist.
void CPropertiesCrossWnd::OnExportPoints() {
    if (m_pOwner != nullptr && m_pOwner->m_hWnd != nullptr)
        m_pOwner->SendMessage(WM_CROSS_EXPORT);
}

// Set runs the view's callback. While no callback is set the flag keeps its value, so the button
// stays unchecked.
void CPropertiesCrossWnd::OnSelectPoints() {
    if (m_pSelectionMode != nullptr)
        m_pSelectionMode->Set(!m_pSelectionMode->Get());
}

void CPropertiesCrossWnd::OnUpdateSelectPoints(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(m_pSelectionMode != nullptr && m_pSelectionMode->Get() ? 1 : 0);
}
