#include "ArrayStreamImpl.h"

#include <Data/Exports.h>
#include <Platform/Streams/Stream.h>

#include <limits>

namespace Platform::Windows::IO::impl {

namespace {
constexpr const char* ReadOnlyMessage = "Stream is read only! Write operation is not supported";
}

ArrayStreamImpl::ArrayStreamImpl(Core::Ptr<Data::Interfaces::IArray> array, bool canRead, bool canWrite)
    : MemoryStreamBaseImpl(canRead, canWrite), m_array(std::move(array)) {
    Refresh();
}

void ArrayStreamImpl::Refresh() {
    m_data = static_cast<unsigned char*>(m_array->GetBuffer());
    m_length = m_data == nullptr ? 0 : m_array->GetSize();
}

std::uint64_t ArrayStreamImpl::Write(const void* buffer, std::uint64_t count, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        if (!m_canWrite)
            throw std::runtime_error(ReadOnlyMessage);
        Core::CheckNotNull(buffer);
        if (count > std::numeric_limits<std::uint64_t>::max() - m_position)
            throw std::runtime_error("Write would exceed the largest stream size");
        if (m_position + count > m_length) {
            m_array->Resize(1, m_position + count);
            Refresh();
        }
        if (count == 0 || m_position >= m_length)
            return 0;
        const std::uint64_t n = count < m_length - m_position ? count : m_length - m_position;
        std::memcpy(m_data + m_position, buffer, static_cast<std::size_t>(n));
        m_position += n;
        return n;
    });
}

bool ArrayStreamImpl::SetLength(std::uint64_t length, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (!m_canWrite)
            throw std::runtime_error(ReadOnlyMessage);
        m_array->Resize(1, length);
        Refresh();
        return true;
    });
}

} // namespace Platform::Windows::IO::impl

namespace Platform::IO {

bool CreateArrayStream(Data::Interfaces::IArray* array, bool canRead, bool canWrite, Interfaces::IStream** out,
                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(array);
        Core::CheckOutPointer(out);
        Core::MakeObject<Windows::IO::impl::ArrayStreamImpl>(Core::Ptr<Data::Interfaces::IArray>(array), canRead,
                                                             canWrite)
            .MoveTo(out);
        return true;
    });
}

bool CreateEmptyArrayStream(Interfaces::IStream** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IArray> array;
        if (!Data_CreateArray(array.GetAddressOf()) || !array)
            throw std::runtime_error("Could not create array");
        Core::MakeObject<Windows::IO::impl::ArrayStreamImpl>(std::move(array), true, true).MoveTo(out);
        return true;
    });
}

} // namespace Platform::IO
