/*
 * Puts a property grid with two groups of typed rows into a popup window and keeps the change
 * messages that window receives. GridScene's constructor makes the host, then the grid as its
 * child, then the rows, and shows the host last. When the grid commits an edit, it sends
 * AFX_WM_PROPERTY_CHANGED to the host, whose message map leads to OnPropertyChanged, and that
 * appends to Changes for a test to read. The grid owns the rows added to it; the scene's row
 * pointers only borrow them and dangle once a row is deleted.
 */
#pragma once

// A host window with a property grid for the tests on the X server: a group of four rows
// (text, integer, number, yes/no) and a second group with a date, and the changes the
// grid reports to its owner.

#include <Outside/Mfc/AfxPropertyGridCtrl.h>

#include <vector>

namespace MfcTests {

struct Change {
    WPARAM Id;
    CMFCPropertyGridProperty* Row;
    // A copy taken when the message came, so a later reset of the row leaves it as it was.
    COleVariant Value;
};

class GridHost : public CWnd {
public:
    std::vector<Change> Changes;
    LRESULT OnPropertyChanged(WPARAM id, LPARAM row) {
        auto* property = reinterpret_cast<CMFCPropertyGridProperty*>(row);
        Changes.push_back({id, property, property->GetValue()});
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

// The macro defines member functions, so without inline two sources including this header would
// clash at link time.
inline BEGIN_MESSAGE_MAP(GridHost, CWnd) ON_REGISTERED_MESSAGE(AFX_WM_PROPERTY_CHANGED, OnPropertyChanged)
    END_MESSAGE_MAP()

        struct GridScene {
    // Declared before Grid, so the child grid is destroyed before its parent.
    GridHost Host;
    CMFCPropertyGridCtrl Grid;
    CMFCPropertyGridProperty* General = nullptr;
    CMFCPropertyGridProperty* Name = nullptr;
    CMFCPropertyGridProperty* Count = nullptr;
    CMFCPropertyGridProperty* Height = nullptr;
    CMFCPropertyGridProperty* Visible = nullptr;
    CMFCPropertyGridProperty* Dates = nullptr;
    CMFCPropertyGridProperty* Surveyed = nullptr;

    explicit GridScene(bool dark) {
        // A captioned window, which the window manager gives the keyboard when it shows.
        Host.CreateEx(0, AfxRegisterWndClass(0), u"Grid", WS_POPUP | WS_CAPTION, 40, 40, 320, 280, nullptr, nullptr);
        // 77 comes back as the WPARAM of each change message.
        Grid.Create(WS_VISIBLE | WS_CHILD, CRect(0, 0, 320, 280), &Host, 77);
        Grid.EnableHeaderCtrl(TRUE, u"Property", u"Value");
        Grid.EnableDescriptionArea();
        Grid.SetVSDotNetLook();
        Grid.MarkModifiedProperties();
        if (dark)
            Grid.SetCustomColors(RGB(0x1E, 0x1E, 0x1E), RGB(0xF0, 0xF0, 0xF0), RGB(0x2D, 0x2D, 0x30),
                                 RGB(0xF0, 0xF0, 0xF0), RGB(0x25, 0x25, 0x26), RGB(0xD0, 0xD0, 0xD0),
                                 RGB(0x3F, 0x3F, 0x46));
        General = new CMFCPropertyGridProperty(u"General");
        // The last argument is the row's data, by which FindItemByData finds it.
        Name = new CMFCPropertyGridProperty(u"Name", COleVariant(u"Line 7"), u"The line's name", 1);
        Count = new CMFCPropertyGridProperty(u"Count", COleVariant(static_cast<LONG>(5)), u"Towers", 2);
        Height = new CMFCPropertyGridProperty(u"Height", COleVariant(12.5), u"Metres above ground", 3);
        // The type is named because a bare short would make a VT_I2 number row.
        COleVariant yes(static_cast<short>(1), VT_BOOL);
        Visible = new CMFCPropertyGridProperty(u"Visible", yes, u"Shown on the map", 4);
        General->AddSubItem(Name);
        General->AddSubItem(Count);
        General->AddSubItem(Height);
        General->AddSubItem(Visible);
        Grid.AddProperty(General);
        Dates = new CMFCPropertyGridProperty(u"Dates");
        // Filled by hand, since a plain double would make a VT_R8 row. Dates count days from
        // 1899-12-30.
        COleVariant date;
        date.vt = VT_DATE;
        date.date = 45658.0; // 2025-01-01
        Surveyed = new CMFCPropertyGridProperty(u"Surveyed", date, u"Last survey", 5);
        Dates->AddSubItem(Surveyed);
        Grid.AddProperty(Dates);
        Host.ShowWindow(SW_SHOW);
    }
};

} // namespace MfcTests
