/*
 * Serves a response whose body is already in memory, by joining a response stream for status and
 * headers with the memory stream it carries. Construction rejects a missing stream, a missing body
 * or another body type, so the accessors use both members unchecked.
 */
#include <HttpClient/HttpResponseImpl.h>

#include <Core/ReplaceFile.h>
#include <Core/TypeName.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace Platform::Windows::Network::Http {

HttpResponseImpl::HttpResponseImpl(Core::Ptr<HttpResponseStreamImpl> stream) : m_stream(std::move(stream)) {
    if (m_stream.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<Interfaces::IHttpResponseStream>());
    Core::IObject* body = m_stream->GetBody();
    if (body == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Core::IObject>());
    auto* memory = dynamic_cast<impl::MemoryStreamImpl*>(body);
    if (memory == nullptr)
        throw std::runtime_error("Cannot cast to desired interface: Interface: " + Core::TypeName<Core::IObject>() +
                                 " Implementation: " + Core::TypeName<impl::MemoryStreamImpl>());
    m_body = Core::Ptr<impl::MemoryStreamImpl>(memory);
}

// A missing header is a plain null here, while the stream's own lookup treats it as an error,
// hence the check first. The text belongs to the stream's header map.
const char* HttpResponseImpl::GetHeader(const char* name) {
    if (name == nullptr || !m_stream->HasHeader(name))
        return nullptr;
    return m_stream->GetHeader(name, nullptr);
}

bool HttpResponseImpl::SaveToFile(const char* path) {
    // Size is tested before the path, so an empty body gives false and touches no file, even with
    // a null path.
    const std::uint64_t size = GetBodySize();
    if (size == 0)
        return false;
    if (path == nullptr)
        throw std::runtime_error("Pointer of char must not be null!");
    // Written beside the target and renamed over it, so a failed save leaves the old file whole.
    Core::ReplaceFile(path, std::string_view(reinterpret_cast<const char*>(GetBody()), static_cast<std::size_t>(size)));
    return true;
}

Core::Ptr<HttpResponseImpl> CreateBufferedResponse(HttpHeaderMap headers, Core::Ptr<impl::MemoryStreamImpl> body) {
    // No owner is passed: the transfer is over. A null body fails in the constructor.
    auto stream = CreateResponseStream(std::move(headers), body.GetRaw(), nullptr);
    return Core::MakeObject<HttpResponseImpl>(std::move(stream));
}

} // namespace Platform::Windows::Network::Http
