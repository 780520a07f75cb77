#pragma once

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IArray.h>

#include <cstdint>
#include <utility>

namespace Data {

// Value wrapper of a byte array; copies share the array object.
class Array {
public:
    // A new empty array. A failed creation surfaces at the first access.
    Array() { Data_CreateArray(m_array.GetAddressOf()); }
    explicit Array(Core::Ptr<Interfaces::IArray> array) noexcept : m_array(std::move(array)) {}

    const Core::Ptr<Interfaces::IArray>& GetInterface() const noexcept { return m_array; }

    std::uint64_t GetSize() const { return m_array->GetSize(); }
    std::uint64_t GetCount() const { return m_array->GetCount(); }
    std::uint64_t GetElementSize() const { return m_array->GetElementSize(); }
    const void* GetData() const { return m_array->GetData(); }

private:
    Core::Ptr<Interfaces::IArray> m_array;
};

} // namespace Data
