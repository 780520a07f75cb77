// Grid rows with a button that calls back with the row's data value.

#include "ButtonProperty.h"

#include <Core/Utf.h>

namespace ZR::UI::Components::impl {

// Handles a click on a property grid row that has a button, and defines the row class that uses
// it. The row is drawn pressed, the callback runs synchronously with the row's data value, then
// the row is drawn released and the focus goes back to the grid. The row and the in-place window
// object are used again after the callback, so the callback must leave both alive.
void ClickButtonRow(CMFCPropertyGridProperty& row, CWnd* inPlace, const std::function<void(std::uint64_t)>& callback) {
    row.m_bButtonIsDown = TRUE;
    row.Redraw();
    // An empty std::function would throw when called, so a row without a callback only shows the
    // press.
    if (callback)
        callback(static_cast<std::uint64_t>(row.GetData()));
    row.m_bButtonIsDown = FALSE;
    row.Redraw();
    // The handle is tested after the callback, which may have closed the in-place window; the
    // focus then goes to the grid list, if the row has one.
    if (inPlace != nullptr && inPlace->m_hWnd != nullptr)
        inPlace->SetFocus();
    else if (row.GetWndList() != nullptr)
        row.GetWndList()->SetFocus();
}

namespace {
// Widens each wchar_t to one char32_t, then goes through UTF-8 to the CString.
CString Wide(const std::wstring& text) {
    std::u32string wide(text.begin(), text.end());
    return CString::FromUtf8(Core::Utf::ToUtf8(wide));
}
} // namespace

} // namespace ZR::UI::Components::impl

// The row's value is an OLE string of the text; only the button flag, no in-place editing.
#define ZR_DEFINE_BUTTON_PROPERTY                                                                                      \
    IMPLEMENT_DYNAMIC(CMFCPropertyGridButtonProperty, CMFCPropertyGridProperty)                                        \
    CMFCPropertyGridButtonProperty::CMFCPropertyGridButtonProperty(const std::wstring& label,                          \
                                                                   const std::wstring& value, std::uint64_t data,      \
                                                                   std::function<void(std::uint64_t)> callback)        \
        : CMFCPropertyGridProperty(ZR::UI::Components::impl::Wide(label),                                              \
                                   COleVariant(ZR::UI::Components::impl::Wide(value)), u"",                            \
                                   static_cast<DWORD_PTR>(data)),                                                      \
          m_callback(std::move(callback)) {                                                                            \
        m_dwFlags = AFX_PROP_HAS_BUTTON;                                                                               \
        AllowEdit(FALSE);                                                                                              \
    }                                                                                                                  \
    CMFCPropertyGridButtonProperty::~CMFCPropertyGridButtonProperty() { m_callback = nullptr; }                        \
    void CMFCPropertyGridButtonProperty::OnClickButton(CPoint) {                                                       \
        ZR::UI::Components::impl::ClickButtonRow(*this, m_pWndInPlace, m_callback);                                    \
    }

namespace ZR::UI::Components::impl {
// Defines the members of the class in the impl namespace. The macro spells its helpers with full
// qualification so that it also expands outside this namespace.
ZR_DEFINE_BUTTON_PROPERTY
} // namespace ZR::UI::Components::impl

// The same definitions for the separate class of that name in the global namespace.
ZR_DEFINE_BUTTON_PROPERTY
