#pragma once

#include "MemoryStreamBaseImpl.h"

#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>

namespace Platform::Windows::IO::impl {

// A stream over a shared byte array that grows the array when written past its end.
class ArrayStreamImpl final : public MemoryStreamBaseImpl<ArrayStreamImpl> {
public:
    ArrayStreamImpl(Core::Ptr<Data::Interfaces::IArray> array, bool canRead, bool canWrite);

    std::uint64_t Write(const void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    bool SetLength(std::uint64_t length, Core::IErrorCode** error) override;

private:
    ~ArrayStreamImpl() override = default;
    // A resize may move the buffer: data and length are taken again after each one.
    void Refresh();

    Core::Ptr<Data::Interfaces::IArray> m_array;
};

} // namespace Platform::Windows::IO::impl
