#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IArrayContainer.h>

#include <cstddef>

namespace Data {

// Value type around an IArrayContainer (data blocks with their offsets); copies share
// the container. A reported error is thrown as a runtime error with its message.
class ArrayContainer {
public:
    // A new, empty container.
    ArrayContainer();
    explicit ArrayContainer(Core::Ptr<Interfaces::IArrayContainer> container) noexcept
        : m_container(std::move(container)) {}

    // Appends one block, a copy of the bytes.
    void Append(const void* data, std::size_t size) const;
    std::size_t GetBlockCount() const;

    const Core::Ptr<Interfaces::IArrayContainer>& GetInterface() const noexcept { return m_container; }
    Interfaces::IArrayContainer* operator->() const { return m_container.operator->(); }

private:
    Core::Ptr<Interfaces::IArrayContainer> m_container;
};

} // namespace Data
