/*
 * Declares the wrapper for native control windows: HwndControl is the handle that callers hold,
 * and HwndControlImpl does the work behind it. One constructor adopts an existing window, the
 * other creates a child window of a given kind.
 */
#pragma once

#include "ControlBase.h"

namespace UI {

// The values index the class name table in NativeControlClass, so a new kind needs its name at the
// same position there. The value 6 is left out and yields an empty class name.
enum NativeControlKind : int {
    DateTimePicker = 0,
    Link = 1,
    MonthCalendar = 2,
    NativeFont = 3,
    ProgressBar = 4,
    ReBar = 5,
    StatusBar = 7,
    Toolbar = 8,
    Tooltips = 9,
    Trackbar = 10,
    UpDown = 11,
    Button = 12,
    Edit = 13,
    Static = 14,
    ListBox = 15,
    ListView = 16,
    TreeView = 17,
    ScrollBar = 18,
    IPAddress = 19,
    ComboBox = 20,
    ComboBoxEx = 21,
    RichEdit = 22,
};

// The window class of a control kind; empty for kinds without one.
std::u16string NativeControlClass(int kind);

namespace impl {

// A control over a window whose class the framework did not register.
class HwndControlImpl : public ControlBaseImpl {
public:
    explicit HwndControlImpl(HWND window);
    HwndControlImpl(HWND window, int id);
    // Leaves the control without a window until Create is called.
    HwndControlImpl() = default;
    ~HwndControlImpl() override;

    void Create(HWND parent, int kind, int id, const std::u16string& text, DWORD style, int x, int y, int width,
                int height);
    void Subclass();
    int GetId() const { return m_id; }

private:
    // True only while the hook is known to be installed; the destructor relies on it.
    bool m_subclassed = false;
    int m_id = 0;
};

} // namespace impl

class HwndControl {
public:
    explicit HwndControl(HWND window) : m_control(Core::MakeObject<impl::HwndControlImpl>(window)) {}
    HwndControl(int kind, HWND parent, const std::u16string& text, int id, DWORD style, int x = 0, int y = 0,
                int width = 0, int height = 0)
        : m_control(Core::MakeObject<impl::HwndControlImpl>()) {
        // The window starts at zero size and is placed afterwards, when font, hook and theme have
        // been applied. The child and visible styles are added whatever the caller passes.
        m_control->Create(parent, kind, id, text, style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0);
        m_control->SetPosition(x, y);
        m_control->SetSize(width, height);
    }
    impl::HwndControlImpl* operator->() const { return m_control.operator->(); }
    const Core::Ptr<impl::HwndControlImpl>& GetPtr() const { return m_control; }
    HWND GetHandle() const { return m_control->GetHandle(); }

private:
    Core::Ptr<impl::HwndControlImpl> m_control;
};

} // namespace UI
