#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/ILifetimeObject.h>

#include <cstdint>

namespace Data::impl {

// Runs a callback with the user data when the last reference is released.
class LifetimeImpl final : public Core::impl::ObjectImpl<Interfaces::ILifetimeObject> {
public:
    LifetimeImpl(std::uintptr_t userData, Interfaces::LifetimeCallback callback) noexcept
        : m_userData(userData), m_callback(callback) {}
    ~LifetimeImpl() override;

    std::uintptr_t GetUserData() const override { return m_userData; }

private:
    const std::uintptr_t m_userData;
    const Interfaces::LifetimeCallback m_callback;
};

} // namespace Data::impl
