/*
 * Maps a regular file into memory as a shared view and reports it to a registry keyed by device
 * and inode, so that other code can ask whether a file is mapped. The constructor opens, measures,
 * extends, maps and registers in that order. Close undoes those steps and serves both the
 * destructor and a failed construction. Flush pushes a byte range of the view back to disk.
 * CreateFileMapping wraps construction in the error-code boundary, and IsFileMapped asks the
 * registry about a path.
 */
#include "FileMappingImpl.h"

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Platform/FileMapping.h>
#include <Platform/RichError.h>

#include <Outside/System/MappedFiles.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <utility>

namespace Platform::Windows::IO {

namespace {

// The process's count of mapped files lives in Outside.System, shared by every library.
void Register(dev_t device, ino_t inode) {
    // A nonzero result becomes an exception, so the constructor's catch block unmaps and closes.
    // m_registered is still false then, and Close does not remove an entry that was not added.
    if (ZRSystem_AddMappedFile(static_cast<std::uint64_t>(device), static_cast<std::uint64_t>(inode)) != 0)
        throw std::bad_alloc();
}

void Unregister(dev_t device, ino_t inode) noexcept {
    ZRSystem_RemoveMappedFile(static_cast<std::uint64_t>(device), static_cast<std::uint64_t>(inode));
}

void TouchTimes(int file, bool lastWriteToo) noexcept {
    // Access time now; the write time too unless left as it is.
    timespec times[2];
    // Linux ignores tv_sec when tv_nsec holds UTIME_NOW or UTIME_OMIT. The result of futimens is
    // not looked at: a failed time stamp stops neither a flush nor a close.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = 0;
    times[1].tv_nsec = lastWriteToo ? UTIME_NOW : UTIME_OMIT;
    ::futimens(file, times);
}

// Reads errno, so it must be called straight after the failed call. munmap and close share one
// message text; the number passed in tells them apart in the log.
void LogCloseFailure(std::int32_t line) {
    const std::string text = Core::StringFormat("Could not unmap view of file: %s",
                                                RichError::GetErrorText(RichError::KindWin32, errno, std::string()));
    Platform::Logger::Log(Platform::Logger::LevelError, "Platform::Windows::IO::FileMappingImpl::~FileMappingImpl", __FILE__, line, text.c_str());
}

} // namespace

FileMappingImpl::FileMappingImpl(const std::string& path, std::uint64_t size, bool readOnly) : ReadOnly(readOnly) {
    // A destructor does not run for an object whose constructor threw, so the catch block has to
    // release what was acquired up to that point.
    try {
        // A read-only mapping never creates the file it was asked for.
        const int flags = readOnly ? O_RDONLY : (O_RDWR | O_CREAT);
        // A signal can interrupt open before it does anything; the call is then simply repeated.
        do {
            m_file = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        } while (m_file < 0 && errno == EINTR);
        if (m_file < 0)
            RichError::ThrowLastWin32("Could not create file");
        struct stat info{};
        if (::fstat(m_file, &info) != 0)
            RichError::ThrowLastWin32("Could not obtain file size");
        // S_ISREG sets no errno, so a code is stored by hand before the helper that reports the
        // last error.
        if (!S_ISREG(info.st_mode)) {
            errno = EINVAL;
            RichError::ThrowLastWin32("Could not create file");
        }
        const auto fileSize = static_cast<std::uint64_t>(info.st_size);
        // Size 0 asks for the whole file. With a file of 100 bytes, size 0 maps 100 bytes and size
        // 40 maps the first 40 without cutting the file. Size 200 extends the file to 200 when
        // read-write and throws when read-only.
        m_size = fileSize;
        if (readOnly && size > fileSize)
            throw std::runtime_error(
                "When creating file mapping in read only mode, size should not be greater than file size");
        if (size != 0)
            m_size = size;
        // A larger read-write mapping extends the file; the file is never shrunk.
        if (!readOnly && m_size > fileSize && ::ftruncate(m_file, static_cast<off_t>(m_size)) != 0)
            RichError::ThrowLastWin32("Could not create file mapping object");
        // mmap refuses a length of 0, so a new or empty file needs a nonzero size. The second test
        // keeps the cast to size_t from losing high bits where size_t is narrower.
        if (m_size == 0 || m_size > static_cast<std::uint64_t>(SIZE_MAX)) {
            errno = EINVAL;
            RichError::ThrowLastWin32("Could not create file mapping object");
        }
        const int protection = readOnly ? PROT_READ : (PROT_READ | PROT_WRITE);
        void* view = ::mmap(nullptr, static_cast<std::size_t>(m_size), protection, MAP_SHARED, m_file, 0);
        if (view == MAP_FAILED)
            RichError::ThrowLastWin32("Could not create mapping view");
        // Stored only after the check: MAP_FAILED is not null, and Close takes a non-null m_view
        // for a live view.
        m_view = view;
        m_device = info.st_dev;
        m_inode = info.st_ino;
        Register(m_device, m_inode);
        m_registered = true;
    } catch (...) {
        // Nothing opened so far stays open after a failed construction.
        Close();
        throw;
    }
}

FileMappingImpl::~FileMappingImpl() { Close(); }

// Each step tests its own member and resets it, so Close copes with a half-built object and a
// second call does nothing. The descriptor goes last because TouchTimes still needs it while the
// view is being taken down.
void FileMappingImpl::Close() noexcept {
    if (m_view != nullptr) {
        TouchTimes(m_file, !ReadOnly);
        if (::munmap(m_view, static_cast<std::size_t>(m_size)) != 0)
            LogCloseFailure(67);
        m_view = nullptr;
    }
    if (m_registered) {
        Unregister(m_device, m_inode);
        m_registered = false;
    }
    if (m_file >= 0) {
        if (::close(m_file) != 0)
            LogCloseFailure(78);
        m_file = -1;
    }
}

// The range runs from the first offset up to, but not including, the second. On a read-only
// mapping this returns at once, before the offsets are looked at. The asynchronous form only
// schedules the write; the synchronous one waits for msync and then fsync.
void FileMappingImpl::Flush(bool asynchronous, std::uint64_t from, std::uint64_t to, Core::IErrorCode** error) {
    Core::CallBoundaryVoid(error, [&] {
        if (ReadOnly)
            return;
        if (m_view == nullptr) {
            Core::StoreError(error, Core::ErrorCodeUncaught, "Mapping file not opened");
            return;
        }
        // Past this test, from <= to <= m_size holds, so the subtractions below cannot wrap.
        if (to < from || to > m_size) {
            Core::StoreError(error, Core::ErrorCodeUncaught, "Invalid offsets");
            return;
        }
        // A length of 0 flushes from the start offset to the end of the view.
        const std::uint64_t end = to == from ? m_size : to;
        // msync wants a page-aligned start.
        const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        // With 4096-byte pages, from 5000 and to 6000 give a start of 4096 and a length of 1904.
        const std::uint64_t start = from - from % page;
        // The range is empty only when both offsets equal a page-aligned m_size, for example 8192
        // and 8192; msync is then skipped, while the steps after it still run.
        if (end > start) {
            const int mode = asynchronous ? MS_ASYNC : MS_SYNC;
            if (::msync(static_cast<char*>(m_view) + start, static_cast<std::size_t>(end - start), mode) != 0) {
                // errno is copied first because building the error text may change it.
                const int code = errno;
                Core::StoreError(error, code, RichError::GetErrorText(RichError::KindWin32, code, std::string()));
                return;
            }
        }
        if (!asynchronous && ::fsync(m_file) != 0) {
            const int code = errno;
            Core::StoreError(error, code, RichError::GetErrorText(RichError::KindWin32, code, std::string()));
            return;
        }
        TouchTimes(m_file, true);
    });
}

} // namespace Platform::Windows::IO

namespace Platform::IO {

bool CreateFileMapping(Data::Interfaces::IString* path, std::uint64_t size, bool readOnly,
                       Interfaces::IFileMapping** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        // A null text is treated as an empty path, which open then refuses.
        const char* text = path->GetUtf8();
        const std::string utf8 = text == nullptr ? std::string() : std::string(text, path->GetLength());
        // open reads a C string and would stop at the zero, so "a\0b" would open the file "a"
        // instead of failing.
        if (utf8.find('\0') != std::string::npos)
            throw std::runtime_error("Path contains a zero character");
        Core::MakeObject<Windows::IO::FileMappingImpl>(utf8, size, readOnly).MoveTo(out);
        return true;
    });
}

// Compares files by device and inode, not by name, so another spelling of the path, a hard link or
// a symbolic link to a mapped file is recognised too. A path that stat cannot resolve counts as
// not mapped.
bool IsFileMapped(const char* path) noexcept {
    if (path == nullptr)
        return false;
    struct stat info{};
    if (::stat(path, &info) != 0)
        return false;
    return ZRSystem_IsFileMapped(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)) != 0;
}

} // namespace Platform::IO
