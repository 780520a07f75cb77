/*
 * Maps a regular file for reading over its whole length and unmaps it on destruction, after giving
 * the caller a chance to refuse the size.
 */
#include <Platform/MappedFileView.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace Platform::IO {

namespace {

[[noreturn]] void Throw(int code, const char* what, const std::filesystem::path& path) {
    throw std::system_error(code, std::generic_category(), std::string(what) + " " + path.string());
}

// Closes the descriptor on every way out of the constructor: the mapping outlives it.
struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

} // namespace

MappedFileView::MappedFileView(const std::filesystem::path& path,
                               const std::function<void(std::uint64_t size)>& checkSize) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        Throw(errno, "Cannot open", path);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        Throw(errno, "Cannot read", path);
    if (!S_ISREG(info.st_mode))
        Throw(EINVAL, "Cannot map", path);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Runs before anything is mapped, and for an empty file too. The callback refuses a size by
    // throwing, and the descriptor is then closed by file.
    if (checkSize)
        checkSize(size);
    if (size > SIZE_MAX)
        Throw(EFBIG, "Cannot map", path);
    // mmap rejects a length of 0, so an empty file ends here as a valid view with nothing mapped.
    if (size == 0)
        return;
    void* data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (data == MAP_FAILED)
        Throw(errno, "Cannot map", path);
    // Stored only after success, because the destructor unmaps whatever non-null address it finds.
    m_data = data;
    m_size = static_cast<std::size_t>(size);
    ::madvise(m_data, m_size, MADV_SEQUENTIAL);
}

MappedFileView::~MappedFileView() {
    if (m_data != nullptr)
        ::munmap(m_data, m_size);
}

} // namespace Platform::IO
