#pragma once

// A grid row with a fixed text and the grid's button, whose click calls back with the
// row's data value. Carried twice (the property items' and the shape view's), built once.

#include <Outside/Mfc/AfxPropertyGridCtrl.h>

#include <cstdint>
#include <functional>
#include <string>

namespace ZR::UI::Components::impl {

// The click shared by both: pressed while the callback runs, released after, focus back.
void ClickButtonRow(CMFCPropertyGridProperty& row, CWnd* inPlace, const std::function<void(std::uint64_t)>& callback);

} // namespace ZR::UI::Components::impl

#define ZR_DECLARE_BUTTON_PROPERTY                                                                                     \
    class CMFCPropertyGridButtonProperty : public CMFCPropertyGridProperty {                                           \
        DECLARE_DYNAMIC(CMFCPropertyGridButtonProperty)                                                                \
    public:                                                                                                            \
        CMFCPropertyGridButtonProperty(const std::wstring& label, const std::wstring& value, std::uint64_t data,       \
                                       std::function<void(std::uint64_t)> callback);                                   \
        ~CMFCPropertyGridButtonProperty() override;                                                                    \
        void OnClickButton(CPoint point) override;                                                                     \
                                                                                                                       \
    private:                                                                                                           \
        std::function<void(std::uint64_t)> m_callback;                                                                 \
    };

namespace ZR::UI::Components::impl {
ZR_DECLARE_BUTTON_PROPERTY
} // namespace ZR::UI::Components::impl

ZR_DECLARE_BUTTON_PROPERTY
