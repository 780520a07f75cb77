#pragma once

#include <UI/ControlLife.h>
#include <UI/IControl.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace UI::Internal {

inline constexpr UINT DetachMessage = 0x7FFF;

// Per thread: which control each window of the thread belongs to, and the previous
// procedures of the foreign windows it took over.
class EventHandler {
public:
    static EventHandler& Current();

    bool HandleEvents(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void Register(HWND window, IControl* control);
    bool IsRegistered(HWND window) const;
    bool Unregister(HWND window);
    bool Subclass(HWND window, IControl* control);
    bool Unsubclass(HWND window);
    bool IsSubclassed(HWND window) const;
    std::int64_t GetDialogCode(HWND window);
    std::int64_t GetDialogCodeMask(HWND window);
    WNDPROC GetPreviousProcedure(HWND window) const;

private:
    struct Entry {
        IControl* Control = nullptr; // no reference: the control's owners hold it
        std::shared_ptr<ControlLife> Life;
    };
    Entry MakeEntry(IControl* control);

    std::unordered_map<HWND, Entry> m_registry;
    std::unordered_map<HWND, WNDPROC> m_previous;
};

LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SubclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
std::u16string RegisterWindowClass(const std::u16string& name);
HINSTANCE GetModuleInstance();

} // namespace UI::Internal
