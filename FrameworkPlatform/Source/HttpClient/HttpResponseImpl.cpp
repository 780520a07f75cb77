#include <HttpClient/HttpResponseImpl.h>

#include <Core/TypeName.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

const char* HttpResponseImpl::GetHeader(const char* name) {
    if (name == nullptr || !m_stream->HasHeader(name))
        return nullptr;
    return m_stream->GetHeader(name, nullptr);
}

bool HttpResponseImpl::SaveToFile(const char* path) {
    const std::uint64_t size = GetBodySize();
    if (size == 0)
        return false;
    if (path == nullptr)
        throw std::runtime_error("Pointer of char must not be null!");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::runtime_error(std::string("Cannot open file for writing: ") + path + ": " + std::strerror(errno));
    const unsigned char* data = GetBody();
    std::uint64_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, static_cast<std::size_t>(size - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            throw std::runtime_error(std::string("Cannot write file: ") + path + ": " + std::strerror(saved));
        }
        written += static_cast<std::uint64_t>(n);
    }
    if (::close(fd) != 0)
        throw std::runtime_error(std::string("Cannot write file: ") + path + ": " + std::strerror(errno));
    return true;
}

Core::Ptr<HttpResponseImpl> CreateBufferedResponse(HttpHeaderMap headers, Core::Ptr<impl::MemoryStreamImpl> body) {
    auto stream = CreateResponseStream(std::move(headers), body.GetRaw(), nullptr);
    return Core::MakeObject<HttpResponseImpl>(std::move(stream));
}

} // namespace Platform::Windows::Network::Http
