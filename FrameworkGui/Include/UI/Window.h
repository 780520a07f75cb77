#pragma once

#include <UI/ControlBase.h>

#include <Core/Ptr.h>

#include <unordered_set>
#include <vector>

namespace UI {

enum DialogResult : int {
    Ok = 0,
    Cancel = 1,
};

namespace impl {

// A top-level window: runs a modal loop on request, carries a modal result and destroys
// its window when it dies.
class WindowImpl : public BasicControlImpl {
public:
    WindowImpl() = default;
    ~WindowImpl() override;

    using BasicControlImpl::Create;
    using BasicControlImpl::CreateEx;
    void Create(const Core::Ptr<Core::IObject>& windowClass, const std::u16string& title, int width,
                int height) override;
    void Create(const std::u16string& title, int width, int height) override;
    void CreateEx(DWORD exStyle, const Core::Ptr<Core::IObject>& windowClass, const std::u16string& title, DWORD style,
                  int x, int y, int width, int height, HWND parent) override;
    void CreateEx(DWORD exStyle, const std::u16string& title, DWORD style, int x, int y, int width, int height,
                  HWND parent) override;

    // Shows the window and runs its loop until it closes. The window is owned (kept above) by
    // its owner, else by the program's window in front as it opens; that window is disabled
    // until the modal one closes, then brought back to the front.
    int ShowModal(bool waitAlertably, bool allWindows);
    // Waits alertably; the flag pumps the messages of every window of the thread.
    int ShowModal(bool allWindows) { return ShowModal(true, allWindows); }
    // Resizes the window so that its client area gets the size (and the visible scroll
    // bars their room).
    void SetClientSize(int width, int height);
    LRESULT Close();
    void SetModalResult(int result) { m_modalResult = result; }
    int GetModalResult() const { return m_modalResult; }
    bool IsModal() const { return m_modal; }

    // Children that follow the window's growth by the given shares of it.
    void AddAnchoredChild(HWND child, double x, double y, double width, double height);

protected:
    void HandleOnSize();

    bool m_modal = false;
    HWND m_frontWhenCreated = nullptr; // the program's window in front as this one was made

private:
    struct Anchor {
        HWND Window;
        double X, Y, Width, Height;
    };
    bool OnSize(LPARAM lParam);

    RECT m_initialClient{};
    RECT m_lastClient{};
    std::vector<Anchor> m_anchored;
    int m_modalResult = Cancel;
    std::unordered_set<HWND> m_takenOver;
};

} // namespace impl

// Value types over the framework's objects.
class Control {
public:
    Control() = default;
    Control(IControl* control) : m_control(control) {}
    template <class T>
    Control(const Core::Ptr<T>& control) : m_control(control) {}
    IControl* operator->() const { return m_control.operator->(); }
    IControl* Get() const { return m_control.Get(); }
    HWND GetHandle() const { return m_control ? m_control->GetHandle() : nullptr; }
    explicit operator bool() const noexcept { return static_cast<bool>(m_control); }

private:
    Core::Ptr<IControl> m_control;
};

class Window {
public:
    Window(const std::u16string& title, int width, int height) : m_window(Core::MakeObject<impl::WindowImpl>()) {
        m_window->Create(title, width, height);
    }
    impl::WindowImpl* operator->() const { return m_window.operator->(); }
    const Core::Ptr<impl::WindowImpl>& GetPtr() const { return m_window; }
    operator Control() const { return Control(m_window); }

private:
    Core::Ptr<impl::WindowImpl> m_window;
};

} // namespace UI
