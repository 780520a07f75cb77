#include "FileImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Platform/File.h>
#include <Platform/RichError.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

namespace Platform::Windows::IO::impl {

namespace {

constexpr std::uint64_t MaxTransfer = std::numeric_limits<std::uint32_t>::max();

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string PathOfDescriptor(int descriptor) {
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    std::string path(256, '\0');
    while (true) {
        const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
        if (length <= 0) {
            RichError::ThrowLastWin32("File path not found from current handle. This should not happen ever!");
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

template <class I>
GenericFileImplT<I>::GenericFileImplT(int descriptor, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                      std::uint64_t cachedSize)
    : m_handle(descriptor), m_desiredAccess(desiredAccess), m_shareMode(shareMode), m_cachedSize(cachedSize) {}

template <class I>
GenericFileImplT<I>::~GenericFileImplT() {
    if (m_handle >= 0)
        ::close(m_handle);
}

template <class I>
std::uint64_t GenericFileImplT<I>::GetSize(Core::IErrorCode** /*error*/) {
    if (m_cachedSize != 0)
        return m_cachedSize;
    struct stat info{};
    if (::fstat(m_handle, &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

template <class I>
std::uint32_t GenericFileImplT<I>::GetAttributes(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint32_t {
        const std::string path = PathOfDescriptor(m_handle);
        struct stat info{};
        if (::lstat(path.c_str(), &info) != 0)
            RichError::ThrowLastWin32(std::string());
        std::uint32_t attributes = 0;
        if (S_ISDIR(info.st_mode))
            attributes |= Platform::IO::FileAttributeDirectory;
        if (S_ISLNK(info.st_mode))
            attributes |= Platform::IO::FileAttributeReparsePoint;
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            attributes |= Platform::IO::FileAttributeReadonly;
        const std::string name = FileNameOf(path);
        if (!name.empty() && name[0] == '.')
            attributes |= Platform::IO::FileAttributeHidden;
        return attributes != 0 ? attributes : Platform::IO::FileAttributeNormal;
    });
}

template <class I>
bool GenericFileImplT<I>::SetAttributes(std::uint32_t attributes, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Only the read-only attribute has a counterpart here: the write permission bits.
        const std::string path = PathOfDescriptor(m_handle);
        struct stat info{};
        if (::stat(path.c_str(), &info) != 0)
            RichError::ThrowLastWin32(std::string());
        mode_t mode = info.st_mode & 07777;
        if ((attributes & Platform::IO::FileAttributeReadonly) != 0)
            mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
        else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            mode |= S_IWUSR;
        if (::chmod(path.c_str(), mode) != 0)
            RichError::ThrowLastWin32(std::string());
        return true;
    });
}

template <class I>
bool GenericFileImplT<I>::GetPath(Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        const std::string path = PathOfDescriptor(m_handle);
        Core::Ptr<Data::Interfaces::IString> text;
        Data_CreateString(text.GetAddressOf());
        if (!text)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
        text->SetUtf8(path.data(), path.size());
        text.MoveTo(out);
        return true;
    });
}

template class GenericFileImplT<Interfaces::IFile>;
template class GenericFileImplT<Interfaces::ISynchrounousFile>;

// A failure after some bytes moved reports both: the count and the error.
std::uint32_t SyncFileImpl::Read(void* buffer, std::uint64_t size, Core::IErrorCode** error) {
    std::uint32_t total = 0;
    Core::CallBoundaryVoid(error, [&] {
        Core::CheckNotNull(buffer);
        // The count is 32-bit: one call moves less than 4 GiB.
        const std::uint64_t wanted = size < MaxTransfer ? size : MaxTransfer;
        auto* bytes = static_cast<char*>(buffer);
        while (total < wanted) {
            const ssize_t read = ::pread(m_handle, bytes + total, static_cast<std::size_t>(wanted - total),
                                         static_cast<off_t>(m_position));
            if (read < 0) {
                if (errno == EINTR)
                    continue;
                RichError::ThrowLastWin32(std::string());
            }
            if (read == 0)
                break;
            total += static_cast<std::uint32_t>(read);
            m_position += static_cast<std::uint64_t>(read);
        }
    });
    return total;
}

std::uint32_t SyncFileImpl::Write(const void* buffer, std::uint64_t size, Core::IErrorCode** error) {
    std::uint32_t total = 0;
    Core::CallBoundaryVoid(error, [&] {
        Core::CheckNotNull(buffer);
        const std::uint64_t wanted = size < MaxTransfer ? size : MaxTransfer;
        const auto* bytes = static_cast<const char*>(buffer);
        while (total < wanted) {
            const ssize_t written = ::pwrite(m_handle, bytes + total, static_cast<std::size_t>(wanted - total),
                                             static_cast<off_t>(m_position));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                RichError::ThrowLastWin32(std::string());
            }
            if (written == 0)
                break;
            total += static_cast<std::uint32_t>(written);
            m_position += static_cast<std::uint64_t>(written);
        }
    });
    return total;
}

bool SyncFileImpl::SetPosition(std::int64_t offset, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (offset < 0) {
            errno = EINVAL;
            RichError::ThrowLastWin32(std::string());
        }
        m_position = static_cast<std::uint64_t>(offset);
        return true;
    });
}

bool SyncFileImpl::SeekToEnd(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        struct stat info{};
        if (::fstat(m_handle, &info) != 0)
            RichError::ThrowLastWin32(std::string());
        m_position = static_cast<std::uint64_t>(info.st_size);
        return true;
    });
}

std::uint64_t SyncFileImpl::GetPosition(Core::IErrorCode** /*error*/) { return m_position; }

} // namespace Platform::Windows::IO::impl
