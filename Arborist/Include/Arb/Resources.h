#pragma once

// The program's icons for windows outside the main window: one object per process, loaded once.

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <UI/Bitmap.h>

#include <cstdint>

namespace Arb::impl {

class ResourcesImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // Made on the first call (once, whichever threads ask) and kept until the process ends; a
    // failed construction fails the call, and the next call tries again.
    static Core::Ptr<ResourcesImpl> GetInstance();

    // Icon groups 104 and 115; a group that is missing fails with "Invalid resource!!!".
    ResourcesImpl();

    UI::Icon GetFirstIcon() const { return m_first; }
    UI::Icon GetSecondIcon() const { return m_second; }

    // The icon groups construction loads (tests make one missing).
    static void SetIconIds(std::uint16_t first, std::uint16_t second);

private:
    ~ResourcesImpl() override = default;

    UI::Icon m_first;
    UI::Icon m_second;
};

} // namespace Arb::impl
