/*
 * Wraps a native window in an object and lets code attach handlers to its messages, commands,
 * notifications, timers and errors. Callers register through the Add methods, and a message comes
 * in through HandleEvents with an LRESULT to fill. Work from other threads waits in the
 * DispatchQueue that a control carries. The shared ControlLife lets holders of a control's pointer
 * find out that the control has ended. BasicControlImpl adds the ways to create or attach the
 * window, and WindowClassImpl keeps the data of a window class.
 */
#pragma once

#include <UI/ControlLife.h>

#include <Core/DownCast.h>
#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <UI/IControl.h>
#include <UI/IFont.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace UI {

// Equals WM_USER (1024) + 1389, inside the range up to 0x7FFF that Windows leaves to private
// messages of a window class. It cannot collide with a system message, but a native control may
// use the same number for a message of its own.
inline constexpr UINT WM_USER_DISPATCH = 2413;

// Unscoped, so a value converts without a cast to the int that SetCursorType takes, and names such
// as No and Wait land directly in namespace UI. The initial m_cursor of 0 equals Arrow.
enum CursorType : int {
    Arrow = 0,
    Cross = 1,
    Hand = 2,
    IBeam = 3,
    No = 4,
    SizeAll = 5,
    SizeNS = 6,
    SizeNWSE = 7,
    SizeNESW = 8,
    SizeWE = 9,
    UpArrow = 10,
    Wait = 11,
};

namespace impl {

// A WNDCLASSEXW owns none of the strings and handles it refers to, so the name and the icon are
// held beside it for as long as this object lives.
class WindowClassImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // The icon, when given, must be a UI::IIcon.
    WindowClassImpl(const std::u16string& name, COLORREF color, const Core::Ptr<Core::IObject>& icon);
    WindowClassImpl(const std::u16string& name, const Core::Ptr<Core::IObject>& icon);
    ~WindowClassImpl() override;

    const std::u16string& GetName() const noexcept { return m_name; }

private:
    std::u16string m_name;
    COLORREF m_color = 0;
    WNDCLASSEXW m_class{};
    Core::Ptr<IIcon> m_icon;
};

// Work for a window's thread, pushed from any thread.
class DispatchQueue {
public:
    // Only stores the function: nothing here wakes the window's thread, so the caller has to
    // signal it separately.
    void Push(std::function<void()> function) {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(function));
    }
    // Hands out functions in the order they were pushed: after pushing A and B, the calls give A,
    // then B, then false with the argument left untouched.
    bool TryPop(std::function<void()>& function) {
        std::lock_guard lock(m_mutex);
        if (m_items.empty())
            return false;
        // Moved out rather than run here, because the mutex is not recursive: a function that
        // pushes more work would deadlock if it ran under the lock.
        function = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }
    // A snapshot only: another thread may push or pop right after the lock is released. To take
    // work, rely on the result of TryPop instead.
    bool Empty() {
        std::lock_guard lock(m_mutex);
        return m_items.empty();
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_items;
};

// The constructor is protected, so a control is made through a derived class, which reaches the
// window handle and the window class as protected members.
class ControlBaseImpl : public Core::impl::ObjectImpl<IControl> {
public:
    using MessageHandler = std::function<bool(HWND, WPARAM, LPARAM, LRESULT&)>;
    using NotifyHandler = std::function<bool(HWND, NMHDR*, LRESULT&)>;
    using ErrorHandler = std::function<void(Core::ErrorCode)>;

    // IControl
    HWND GetHandle() override { return m_window; }
    std::int64_t GetDialogCode() override { return m_dialogCode; }
    std::int64_t GetDialogCodeMask() override { return m_dialogCodeMask; }
    void SetDialogCode(std::int64_t code) override { m_dialogCode = code; }
    void SetDialogCodeMask(std::int64_t mask) override { m_dialogCodeMask = mask; }
    bool HandleEvents(std::uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool Show(int command) override;
    void SetParent(IControl* parent) override;
    void SetOwner(IControl* owner) override;
    void SetForeground() override;
    void SetFocus() override;
    void AddStyle(DWORD bits) override;
    void RemoveStyle(DWORD bits) override;
    bool HasStyle(DWORD bits) override;
    void AddExStyle(DWORD bits) override;
    void RemoveExStyle(DWORD bits) override;
    void SetPosition(int x, int y) override;
    void CenterAt(int x, int y) override;
    void SetSize(int width, int height) override;
    void SetOpacity(std::uint8_t alpha) override;
    bool IsVisible() override;
    void Enable(bool enable) override;
    bool IsDpiAware() override;
    int GetDpi() override;

    // Keep the returned id: RemoveMessageHandler wants it together with the same message number,
    // since the lists are kept per message.
    std::uint64_t AddMessageHandler(int message, MessageHandler handler);
    void RemoveMessageHandler(int message, std::uint64_t handlerId);
    void RemoveMessageHandlers(int message);
    std::uint64_t AddCommandHandler(int commandId, std::function<void()> handler);
    std::uint64_t AddNotifyHandler(int code, int controlId, NotifyHandler handler);
    int AddTimer(std::uint32_t interval, std::function<void()> handler);
    bool SetTimerInterval(std::uint64_t timerId, std::uint32_t interval);
    // Restarts a running timer with a new interval; false for an unknown id.
    bool ChangeTimer(std::uint64_t timerId, std::uint32_t interval) { return SetTimerInterval(timerId, interval); }
    void RemoveTimer(std::uint64_t timerId);
    void RemoveAllTimers();
    void AddErrorHandler(int key, ErrorHandler handler);
    void OnHandleErrors(Core::IErrorCode* error);
    void SetText(const std::u16string& text);
    std::u16string GetText();
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void SendToDescendants(HFONT font);
    void SetFont(IFont* font = nullptr);
    void UpdateDefaultFont();
    // Returns a Ptr by value, so the caller's copy stays usable when the control is given another
    // font.
    Core::Ptr<IFont> GetFont() const { return m_font; }
    void SetTextColor(COLORREF color);
    COLORREF GetTextColor() const { return m_textColor; }
    COLORREF GetBackgroundColor() const { return m_windowBackground; }
    void SetColors(COLORREF window, COLORREF staticBackground, COLORREF edit);
    void SetBackgroundColor(COLORREF color);
    void SetBackgroundMode(int mode);
    void ApplyThemeColors();
    void RefreshDarkMode(bool allow);
    void SetCursorType(int kind);
    std::pair<int, int> ClientToScreen(int x, int y);
    std::pair<int, int> GetOffsetTo(HWND other);
    std::pair<int, int> GetPositionInParent();
    std::pair<int, int> GetClientSize();
    void CenterOver(IControl* other);
    // Every descendant window whose class name and text equal the given ones; an empty
    // string matches any.
    std::vector<HWND> FindChildWindows(const std::u16string& className, const std::u16string& text);
    DispatchQueue& GetDispatchQueue() { return m_dispatchQueue; }

    // Returned by reference: whoever may outlive the control must copy the shared_ptr or make a
    // weak_ptr from it, not keep the reference.
    const std::shared_ptr<Internal::ControlLife>& GetLife() const { return m_life; }

protected:
    ControlBaseImpl();
    // Members of derived classes are already destroyed when this body runs, so handlers that use
    // such members have to be stopped earlier, in the derived destructor.
    ~ControlBaseImpl() override;

    void SetDefaultEvents(bool dialogItem);

    // Null until a derived class has a window to put here; GetHandle passes that null on.
    HWND m_window = nullptr;
    Core::Ptr<WindowClassImpl> m_windowClass;

private:
    struct MessageEntry {
        // Identifies the entry for removal, because two std::function objects cannot be compared
        // with each other.
        std::uint64_t Id;
        MessageHandler Handler;
    };
    struct CommandEntry {
        std::uint64_t Id;
        std::function<void()> Handler;
    };
    struct NotifyEntry {
        std::uint64_t Id;
        NotifyHandler Handler;
    };
    // Lists are replaced, never changed in place: a dispatch walks the list it started
    // with while handlers add or remove entries.
    template <class T>
    using List = std::shared_ptr<const std::vector<T>>;

    bool OnColorMessage(HDC dc, HBRUSH brush, COLORREF color, LRESULT& result);

    // Made with the control but owned jointly, so it can outlast the control and still answer
    // whether the control is alive. Declared before the handler tables, it is destroyed after
    // them.
    std::shared_ptr<Internal::ControlLife> m_life = std::make_shared<Internal::ControlLife>();
    std::int64_t m_dialogCode = 0;
    std::int64_t m_dialogCodeMask = 0;
    std::unordered_map<int, List<CommandEntry>> m_commands;
    std::unordered_map<std::uint64_t, std::function<void()>> m_timers;
    std::unordered_map<int, std::unordered_map<int, List<NotifyEntry>>> m_notifications;
    // An ordered map with one handler per key; walking it goes from the lowest key to the highest.
    std::map<int, ErrorHandler> m_errorHandlers;
    std::unordered_map<int, List<MessageEntry>> m_messages;
    int m_cursor = 0;
    DispatchQueue m_dispatchQueue;
    std::uint64_t m_timerCounter = 0;
    // A COLORREF is laid out as 0x00BBGGRR. The greys and white here have equal bytes, so the
    // order does not show, but any other colour must be given with blue first.
    COLORREF m_windowBackground = 0xF3F3F3;
    COLORREF m_editBackground = 0xFFFFFF;
    COLORREF m_staticBackground = 0xF3F3F3;
    COLORREF m_textColor = 0;
    // Plain GDI handles that no destructor frees by itself. Windows goes on using a brush returned
    // from a colour message after the handler has returned, so a brush must not be a local that is
    // deleted there.
    HBRUSH m_windowBrush = nullptr;
    HBRUSH m_staticBrush = nullptr;
    HBRUSH m_editBrush = nullptr;
    int m_backgroundMode = 0;
    Core::Ptr<IFont> m_font;
};

// Parents come either as IControl* or as HWND, so a bare nullptr passed to CreateHost is ambiguous
// and needs a cast. A derived class that overrides one Create overload hides the others unless it
// adds a using declaration.
class BasicControlImpl : public ControlBaseImpl {
public:
    BasicControlImpl() = default;
    ~BasicControlImpl() override;

    virtual void Create(const Core::Ptr<Core::IObject>& windowClass, const std::u16string& title, int width,
                        int height);
    virtual void Create(const std::u16string& title, int width, int height);
    virtual void CreateHost(IControl* parent);
    virtual void AttachDialogItem(IControl* parent, int id);
    virtual void CreateEx(DWORD exStyle, const Core::Ptr<Core::IObject>& windowClass, const std::u16string& title,
                          DWORD style, int x, int y, int width, int height, HWND parent);
    virtual void CreateEx(DWORD exStyle, const std::u16string& title, DWORD style, int x, int y, int width, int height,
                          HWND parent);
    virtual void Create(HWND parent, int width, int height);
    virtual void CreateHost(HWND parent);
    virtual void AttachDialogItem(HWND dialog, int id);

    int GetId() const { return m_dialogItemId; }
    // Gives 12 first, then 13 and so on, counted per control. The counter has no lock, so calls
    // must not come from several threads at once.
    int NextControlId() { return m_nextControlId++; }

private:
    void CreateWindowOf(DWORD exStyle, const std::u16string& className, const std::u16string& title, DWORD style, int x,
                        int y, int width, int height, HWND parent);

    int m_nextControlId = 12;
    int m_dialogItemId = 0;
};

} // namespace impl

// The control behind a control interface or object of another library, or null for any other (and
// for null): the one named way from another library to its implementation. A const pointer gives a
// const one.
template <class From>
auto AsControlBaseImpl(From* from) noexcept {
    return Core::DownCast<impl::ControlBaseImpl>(from);
}

// The basic control (a control with a window of its own) behind a control interface, or null for
// any other (and for null): the one named way from another library to its implementation. A const
// pointer gives a const one.
template <class From>
auto AsBasicControlImpl(From* from) noexcept {
    return Core::DownCast<impl::BasicControlImpl>(from);
}

} // namespace UI
