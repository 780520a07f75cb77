#pragma once

// The picker of a coordinate reference system by its EPSG code: a modal window with a
// searchable list of the EPSG catalogue and the definition of the selected system.

#include <Core/Ptr.h>
#include <ZR/Interfaces/ICrs.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ZR::UI::Components {

namespace impl {
class CrsPickerWindowImpl;
}

class CrsPickerWindow {
public:
    // Makes the window object and its catalogue; the window comes with Create.
    CrsPickerWindow();
    ~CrsPickerWindow();
    CrsPickerWindow(const CrsPickerWindow&) noexcept;
    CrsPickerWindow& operator=(const CrsPickerWindow&) noexcept;

    // "en" or "sl"; before Create.
    void SetLanguage(const std::string& language) const;
    // Lists a system under its EPSG code, in place of a listed one (flags 0); before Create.
    // False for a null system, one without code, or other flags.
    bool AddCrs(ZR::Interfaces::ICrs* crs, std::int32_t flags) const;
    void Create(const std::u16string& title, int width, int height) const;
    // Runs the window modally: the code picked with Ok, nothing after Cancel or a close.
    std::optional<std::int32_t> ShowModal() const;

    const Core::Ptr<impl::CrsPickerWindowImpl>& GetImpl() const noexcept { return m_impl; }

private:
    impl::CrsPickerWindowImpl& Impl() const;

    Core::Ptr<impl::CrsPickerWindowImpl> m_impl;
};

} // namespace ZR::UI::Components
