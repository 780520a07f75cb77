#include <HttpClient/HttpResponseImpl.h>

#include <Core/StringFormat.h>
#include <Core/TypeName.h>

#include <atomic>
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
    // Written beside the target and renamed over it, so a failed save leaves the old file whole.
    static std::atomic<std::uint32_t> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = Core::StringFormat("%s.%d-%u.part", path, static_cast<int>(::getpid()), counter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw std::runtime_error(std::string("Cannot open file for writing: ") + path + ": " + std::strerror(errno));
    auto fail = [&](const char* what) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        throw std::runtime_error(std::string(what) + path + ": " + std::strerror(saved));
    };
    const unsigned char* data = GetBody();
    std::uint64_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, static_cast<std::size_t>(size - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Cannot write file: ");
        }
        written += static_cast<std::uint64_t>(n);
    }
    if (::fsync(fd) != 0)
        fail("Cannot write file: ");
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        throw std::runtime_error(std::string("Cannot write file: ") + path + ": " + std::strerror(saved));
    }
    if (::rename(temporary.c_str(), path) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        throw std::runtime_error(std::string("Cannot replace file: ") + path + ": " + std::strerror(saved));
    }
    return true;
}

Core::Ptr<HttpResponseImpl> CreateBufferedResponse(HttpHeaderMap headers, Core::Ptr<impl::MemoryStreamImpl> body) {
    auto stream = CreateResponseStream(std::move(headers), body.GetRaw(), nullptr);
    return Core::MakeObject<HttpResponseImpl>(std::move(stream));
}

} // namespace Platform::Windows::Network::Http
