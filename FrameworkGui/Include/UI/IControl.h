/*
 * Defines the interface through which the framework handles its windows without knowing their
 * classes, and a small one for icons. Both work on native handles, and IControl also carries
 * message handling, styles, placement and DPI queries.
 */
#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Outside/User/User.h>

#include <cstdint>

namespace UI {

// Every window and control of the framework.
struct ZR_INTERFACE IControl : virtual Core::IObject {
    // May be null: ControlBaseImpl returns its handle as it stands, which is null before a window
    // exists.
    virtual HWND GetHandle() = 0;
    virtual std::int64_t GetDialogCode() = 0;
    virtual std::int64_t GetDialogCodeMask() = 0;
    virtual void SetDialogCode(std::int64_t code) = 0;
    virtual void SetDialogCodeMask(std::int64_t mask) = 0;
    // The result travels by reference, apart from the bool, because any LRESULT, zero included,
    // can be a valid answer.
    virtual bool HandleEvents(std::uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    virtual bool Show(int command) = 0;
    virtual void SetParent(IControl* parent) = 0;
    virtual void SetOwner(IControl* owner) = 0;
    virtual void SetForeground() = 0;
    virtual void SetFocus() = 0;
    virtual void AddStyle(DWORD bits) = 0;
    virtual void RemoveStyle(DWORD bits) = 0;
    virtual bool HasStyle(DWORD bits) = 0;
    virtual void AddExStyle(DWORD bits) = 0;
    virtual void RemoveExStyle(DWORD bits) = 0;
    virtual void SetPosition(int x, int y) = 0;
    virtual void CenterAt(int x, int y) = 0;
    virtual void SetSize(int width, int height) = 0;
    virtual void SetOpacity(std::uint8_t alpha) = 0;
    virtual bool IsVisible() = 0;
    virtual void Enable(bool enable) = 0;
    virtual bool IsDpiAware() = 0;
    virtual int GetDpi() = 0;
};

// Icons (their loading from resources comes with the bitmaps).
struct ZR_INTERFACE IIcon : Core::IObject {
    virtual HICON GetHandle() = 0;
};

} // namespace UI
