#include <HttpClient/MemoryStreamImpl.h>

#include <Core/Ptr.h>

#include <stdexcept>

namespace Platform::Windows::Network::Http::impl {

namespace {
constexpr const char* ReadOnlyText = "Stream is read only! Write operation is not supported";
}

std::uint64_t MemoryStreamImpl::Write(const void*, std::uint64_t, Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> std::uint64_t { throw std::runtime_error(ReadOnlyText); });
}

bool MemoryStreamImpl::SetLength(std::uint64_t, Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> bool { throw std::runtime_error(ReadOnlyText); });
}

void MemoryStreamImpl::Reserve(std::uint64_t length) {
    if (length > m_storage.capacity())
        m_storage.reserve(static_cast<std::size_t>(length));
    m_data = m_storage.empty() ? nullptr : m_storage.data();
}

void MemoryStreamImpl::Append(const void* bytes, std::uint64_t count) {
    if (bytes == nullptr || count == 0)
        return;
    const auto* first = static_cast<const unsigned char*>(bytes);
    m_storage.insert(m_storage.end(), first, first + count);
    // The storage may have moved.
    m_data = m_storage.empty() ? nullptr : m_storage.data();
    m_length = m_storage.size();
}

Core::Ptr<MemoryStreamImpl> CreateMemoryStream() { return Core::MakeObject<MemoryStreamImpl>(); }

} // namespace Platform::Windows::Network::Http::impl
