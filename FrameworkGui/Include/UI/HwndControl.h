#pragma once

#include <UI/Window.h>

#include <string>
#include <vector>

namespace UI {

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
    HwndControlImpl() = default;
    ~HwndControlImpl() override;

    void Create(HWND parent, int kind, int id, const std::u16string& text, DWORD style, int x, int y, int width,
                int height);
    void Subclass();
    // Colours and borders of the theme palette and the dark flag.
    void ApplyNativeTheme(int kind);
    int GetId() const { return m_id; }

private:
    bool m_subclassed = false;
    int m_id = 0;
};

} // namespace impl

class HwndControl {
public:
    explicit HwndControl(HWND window) : m_control(Core::MakeObject<impl::HwndControlImpl>(window)) {}
    HwndControl(HWND window, int id) : m_control(Core::MakeObject<impl::HwndControlImpl>(window, id)) {}
    // Over an existing control object.
    explicit HwndControl(Core::Ptr<impl::HwndControlImpl> control) : m_control(std::move(control)) {}
    HwndControl(int kind, HWND parent, const std::u16string& text, int id, DWORD style, int x = 0, int y = 0,
                int width = 0, int height = 0)
        : m_control(Core::MakeObject<impl::HwndControlImpl>()) {
        m_control->Create(parent, kind, id, text, style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0);
        m_control->SetPosition(x, y);
        m_control->SetSize(width, height);
    }
    impl::HwndControlImpl* operator->() const { return m_control.operator->(); }
    const Core::Ptr<impl::HwndControlImpl>& GetPtr() const { return m_control; }
    HWND GetHandle() const { return m_control->GetHandle(); }
    operator Control() const { return Control(m_control); }

private:
    Core::Ptr<impl::HwndControlImpl> m_control;
};

// The usual controls of the program's dialogs in one call; texts are UTF-8.
HwndControl CreateLabel(const std::string& text, const Control& parent);
HwndControl CreateStatic(const std::string& text, const Control& parent, DWORD style, bool centerVertically);
HwndControl CreateEdit(const std::string& text, bool readOnly, const Control& parent, int id);
HwndControl CreateEditEx(const std::string& text, bool readOnly, bool multiLine, const Control& parent, int id);
HwndControl CreateNumberEdit(const std::string& text, const Control& parent, int id);
HwndControl CreateButton(const std::string& text, const Control& parent, int id);
HwndControl CreateDatePicker(const std::string& text, const Control& parent, int id);
// A date picker with the short date and a four-digit year, typed dates accepted, its calendar
// opening aligned to the right.
HwndControl CreateDateTimePicker(const std::string& text, const Control& parent, int id);
// Combo kinds: 0 simple, 1 drop-down, 2 drop-down list. Without a font the control's own
// is used, which a fresh control does not have.
HwndControl CreateComboBox(const std::vector<std::string>& items, int comboKind, const Control& parent, int id,
                           IFont* font = nullptr);
void SetComboBoxItems(const HwndControl& comboBox, const std::vector<std::string>& items);
void RemoveComboBoxItems(const HwndControl& comboBox, int first, int count);

} // namespace UI
