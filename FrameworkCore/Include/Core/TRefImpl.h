#pragma once

#include <Core/ObjectImpl.h>

#include <utility>

namespace Core::details {

// A counted object that holds one value (a function, say), so that it can travel
// where only a Core::IObject fits (the context of a callback, a variant) and be taken
// back by a cast to the same TRefImpl type. It takes no lock.
template <class T>
class TRefImpl final : public Core::impl::UnlockedObjectImpl<Core::IObject> {
public:
    TRefImpl() = default;
    explicit TRefImpl(T value) : m_value(std::move(value)) {}

    T& GetValue() noexcept { return m_value; }
    const T& GetValue() const noexcept { return m_value; }

private:
    ~TRefImpl() override = default;
    T m_value;
};

} // namespace Core::details
