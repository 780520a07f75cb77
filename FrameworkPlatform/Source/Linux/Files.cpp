/*
 * Opens files by translating Windows-style access and disposition values into POSIX flags, and
 * offers existence checks, listings, folder creation, moves and sizes by path. The functions with
 * an error parameter do their work inside Core::CallBoundary and pass paths through ToLongPath,
 * which returns them unchanged here. OpenOrCreateFile turns the out-parameters of OpenFile into a
 * pair of file and error, and ToSynchronousFile narrows that pair to the synchronous interface. An
 * open that would truncate first asks IsFileMapped.
 */
#include <Platform/File.h>

#include "FileImpl.h"

#include <Core/StringFormat.h>
#include <Data/ExportsContainers.h>
#include <Platform/FileMapping.h>
#include <Platform/RichError.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Platform::IO {

namespace fs = std::filesystem;

namespace {

// Generic and specific rights count alike, and appending counts as writing: GenericRead with
// FileAppendData gives O_RDWR. A value with none of these bits falls through to O_RDONLY.
int AccessFlags(std::uint32_t desiredAccess) {
    const bool read = (desiredAccess & (GenericRead | GenericAll | FileReadData)) != 0;
    const bool write = (desiredAccess & (GenericWrite | GenericAll | FileWriteData | FileAppendData)) != 0;
    if (read && write)
        return O_RDWR;
    if (write)
        return O_WRONLY;
    return O_RDONLY;
}

// Returns the flags to add to the access mode. An unknown value gives -1 with errno set, which
// OpenFile reports without calling open. O_EXCL makes CreateNew fail when the path already exists.
int CreationFlags(std::uint32_t creationDisposition) {
    switch (creationDisposition) {
    case CreateNew:
        return O_CREAT | O_EXCL;
    case CreateAlways:
        return O_CREAT | O_TRUNC;
    case OpenExisting:
        return 0;
    case OpenAlways:
        return O_CREAT;
    case TruncateExisting:
        return O_TRUNC;
    default:
        errno = EINVAL;
        return -1;
    }
}

std::int64_t ToUnixMilliseconds(fs::file_time_type time) {
    // The epoch of file_clock is up to the library and need not be 1970, so the time is converted
    // to the system clock before it is counted.
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
}

PathEntryKind KindOf(fs::file_type type) {
    switch (type) {
    case fs::file_type::none:
        return PathEntryKind::None;
    case fs::file_type::not_found:
        return PathEntryKind::NotFound;
    case fs::file_type::regular:
        return PathEntryKind::Regular;
    case fs::file_type::directory:
        return PathEntryKind::Directory;
    case fs::file_type::symlink:
        return PathEntryKind::Symlink;
    default:
        return PathEntryKind::Other;
    }
}

// Adds two blocks for an entry, first the path and then the record, so a reader must take the
// blocks in pairs. A failed AddBlock is left to CallChecked.
void AppendEntry(Data::Interfaces::IArrayContainer* container, const fs::directory_entry& entry) {
    const std::string path = entry.path().generic_string();
    // status() follows links: a link to a folder is recorded as a directory, and a link whose
    // target is gone as not found.
    const fs::file_status status = entry.status();
    // Value-initialised, so a size or time that is not filled in below stays 0.
    PathEntryRecord record{};
    record.Size = sizeof(PathEntryRecord);
    record.Kind = static_cast<std::uint8_t>(KindOf(status.type()));
    // A dangling link has no target to ask: its own time is used, and it has no size.
    if (status.type() == fs::file_type::not_found) {
        // lstat reads the link itself. Seconds and nanoseconds are joined into milliseconds: 5 s
        // and 250000000 ns give 5250. If lstat fails, the time stays 0.
        struct stat info{};
        if (::lstat(entry.path().c_str(), &info) == 0)
            record.LastWriteTime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    } else {
        record.LastWriteTime = ToUnixMilliseconds(entry.last_write_time());
        if (status.type() == fs::file_type::regular)
            record.FileSize = entry.file_size();
    }
    // The path goes in by length, without a terminating zero.
    Core::CallChecked([&](Core::IErrorCode** error) { container->AddBlock(path.data(), path.size(), error); });
    Core::CallChecked([&](Core::IErrorCode** error) { container->AddBlock(&record, sizeof record, error); });
}

} // namespace

bool OpenFile(const char* path, Interfaces::IFile** out, std::uint32_t desiredAccess, std::uint32_t shareMode,
              std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes, std::uint32_t reserved1,
              std::uint32_t overlappedFlags, std::uint32_t reserved3, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        // Overlapped access is refused only when some access is asked for; an open with no access
        // lets the flag pass.
        if (desiredAccess != 0 && (overlappedFlags & FileFlagOverlapped) != 0)
            throw std::runtime_error("Support for async files not yet implemented");
        (void)flagsAndAttributes;
        (void)reserved1;
        (void)reserved3;

        const std::string longPath = ToLongPath(path);
        int flags = O_CLOEXEC;
        // For an unknown disposition creation is -1, so both branches below are skipped, the
        // descriptor stays -1 and the errno set by CreationFlags is reported.
        const int creation = CreationFlags(creationDisposition);
        int descriptor = -1;
        if (creation >= 0 && (creation & O_TRUNC) != 0 && IsFileMapped(longPath.c_str())) {
            // Cutting a mapped file would fault every later access to the mapping.
            errno = EBUSY;
        } else if (creation >= 0) {
            // Without any access the descriptor only names the file, as for attribute queries.
            flags |= desiredAccess == 0 && creation == 0 ? O_PATH : AccessFlags(desiredAccess) | creation;
            // The mode matters only when the file is created, and the umask takes bits away from
            // it: 0666 under umask 022 gives 0644.
            descriptor = ::open(longPath.c_str(), flags, 0666);
        }
        if (descriptor < 0) {
            // Fetched before the message is formatted, since that work may change errno.
            const std::int32_t code = Windows::GetLastError();
            Core::Ptr<Core::IErrorCode> failure =
                Windows::MakeWin32Error(code, Core::StringFormat("Failed to open or create file at location %s", path));
            // The error is handed over only into an empty slot. Otherwise failure keeps it and an
            // error already stored by the caller is not overwritten.
            if (error != nullptr && *error == nullptr)
                *error = failure.Detach();
            return false;
        }

        // Stays 0 when writing is shared or fstat fails, so 0 does not prove that the file is
        // empty.
        std::uint64_t cachedSize = 0;
        // Nobody else may write: the size read now stays true.
        if ((shareMode & FileShareWrite) == 0) {
            struct stat info{};
            if (::fstat(descriptor, &info) == 0)
                cachedSize = static_cast<std::uint64_t>(info.st_size);
        }
        Core::Ptr<Interfaces::IFile> file;
        // Access decides the class: a descriptor opened without access gets the generic object,
        // any other the synchronous one.
        if (desiredAccess != 0)
            file = Core::Ptr<Interfaces::IFile>::Adopt(
                new Windows::IO::impl::SyncFileImpl(descriptor, desiredAccess, shareMode, cachedSize));
        else
            file = Core::Ptr<Interfaces::IFile>::Adopt(
                new Windows::IO::impl::GenericFileImpl(descriptor, desiredAccess, shareMode, cachedSize));
        file.MoveTo(out);
        return true;
    });
}

// Calls OpenFile and returns a pair in which exactly one side is set, so a caller need test only
// one of them. The boolean result is not needed for that.
FileResult OpenOrCreateFile(const char* path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                            std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) {
    FileResult result;
    Core::IErrorCode* error = nullptr;
    Interfaces::IFile* file = nullptr;
    OpenFile(path, &file, desiredAccess, shareMode, creationDisposition, flagsAndAttributes, 0, 0, 0, &error);
    result.first = Core::Ptr<Interfaces::IFile>::Adopt(file);
    result.second = Core::Ptr<Core::IErrorCode>::Adopt(error);
    // A file wins over an error reported beside it.
    if (result.first && result.second)
        result.second = nullptr;
    // With neither side set, a general error is made so that an empty pair does not reach the
    // caller.
    if (!result.first && !result.second)
        result.second = Core::MakeError(Core::ErrorCodeMessage, "Failed to open or create file");
    return result;
}

// An error passes through unchanged. A file without the synchronous interface is let go and
// replaced by an error, so here too one side of the pair is set.
SynchronousFileResult ToSynchronousFile(FileResult file) {
    SynchronousFileResult result;
    if (file.second) {
        result.second = std::move(file.second);
        return result;
    }
    // A dynamic_cast of a null pointer gives null, so a pair with neither file nor error ends in
    // the conversion error below.
    if (auto* synchronous = dynamic_cast<Interfaces::ISynchrounousFile*>(file.first.GetRaw())) {
        result.first = Core::Ptr<Interfaces::ISynchrounousFile>(synchronous);
        return result;
    }
    file.first = nullptr;
    result.second = Core::MakeError(Core::ErrorCodeMessage, "File could not be converted to Synchronous file.");
    return result;
}

// Writes *isDirectory only when it returns true, so the caller has to initialise it. stat follows
// links: a link without a target counts as missing here, although ListDirectory lists it.
bool FileExists(const char* path, bool* isDirectory) noexcept {
    if (path == nullptr || *path == '\0')
        return false;
    struct stat info{};
    if (::stat(path, &info) != 0)
        return false;
    if (isDirectory != nullptr)
        *isDirectory = S_ISDIR(info.st_mode);
    return true;
}

// Fills a local container and moves it to the caller at the end, so an exception midway hands out
// no partial list. The entries come in the order of the directory iterator, which is unspecified.
bool ListDirectory(const char* path, bool recursive, Data::Interfaces::IArrayContainer** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IArrayContainer> container;
        Core::CallChecked(
            [&](Core::IErrorCode** created) { return Data_CreateArrayContainer(container.GetAddressOf(), created); });
        if (!container)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IArrayContainer>());
        const fs::path folder(ToLongPath(path));
        if (recursive) {
            // With the default options a link to a folder is listed but not entered, so links that
            // form a circle cannot make this loop endless.
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
                AppendEntry(container.GetRaw(), entry);
        } else {
            for (const fs::directory_entry& entry : fs::directory_iterator(folder))
                AppendEntry(container.GetRaw(), entry);
        }
        container.MoveTo(out);
        return true;
    });
}

bool CreateDirectories(const char* path, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        std::error_code ec;
        // This overload reports file system errors through ec instead of throwing. It returns true
        // only if it created something: with /a present, /a/b/c makes b and c and gives true, and
        // a second call gives false with ec clear.
        if (fs::create_directories(fs::path(ToLongPath(path)), ec))
            return true;
        // Nothing created: an existing folder is success with code 0, anything else a failure.
        Core::StoreError(error, ec.value(), ec.message());
        return !ec;
    });
}

// Renames within one file system. A move to another one fails with EXDEV and is reported, not
// turned into copy and delete.
bool MovePath(const char* existingPath, const char* newPath, bool replace, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(existingPath);
        Core::CheckNotNull(newPath);
        const std::string from = ToLongPath(existingPath);
        const std::string to = ToLongPath(newPath);
        int rc = 0;
        if (replace) {
            // rename puts the new entry in place of an existing target in one step, so the target
            // name is not missing in between.
            rc = ::rename(from.c_str(), to.c_str());
        } else {
            // The kernel checks for an existing target and renames as one operation; with a target
            // present it fails with EEXIST.
            rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
            if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // File systems without the no-replace flag: refuse an existing target, then rename.
                struct stat info{};
                // lstat, not stat, so that a dangling link at the target also counts as existing.
                // rc keeps its failure value from renameat2 in that case, and the EEXIST set here
                // is what gets reported.
                if (::lstat(to.c_str(), &info) == 0) {
                    errno = EEXIST;
                } else {
                    rc = ::rename(from.c_str(), to.c_str());
                }
            }
        }
        if (rc != 0) {
            Windows::SetWin32Error(Windows::GetLastError(), "FileAPI", error);
            return false;
        }
        return true;
    });
}

std::uint64_t FileSizeOf(const char* path, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        Core::CheckNotNull(path);
        // The throwing overload is used, so a missing path or a folder leaves the lambda as an
        // exception for CallBoundary to deal with.
        return fs::file_size(fs::path(ToLongPath(path)));
    });
}

// Linux needs no prefix for long paths, and a backslash is an ordinary character in a file name,
// so neither this function nor NormalizeSeparators changes the text.
std::string ToLongPath(const std::string& path) { return NormalizeSeparators(path); }

std::string NormalizeSeparators(const std::string& path) { return path; }

// Checks the text only and does not touch the file system, so the path need not exist. The tests
// run in order of length, dot parts and leading slash, and the first that fails decides the
// message.
std::string ToAbsoluteLongPath(const std::string& path) {
    auto endsWith = [&](const char* suffix) {
        const std::string_view tail(suffix);
        // The size test comes first because the subtraction would wrap for a path shorter than the
        // suffix.
        return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (path.size() <= 2)
        throw std::runtime_error("Path is too short. Path must be absolute! Path: " + path);
    // A ".." in the middle is caught here as well, since "/a/../b" contains "./". Only a trailing
    // "/.." needs the separate test below.
    if (path.find("./") != std::string::npos || endsWith("/."))
        throw std::runtime_error("Path must be absolute! Given path contains '.' in the folder part! Path: " + path);
    if (endsWith("/.."))
        throw std::runtime_error("Path must be absolute! Given path contains '..' in the folder part! Path: " + path);
    if (path[0] != '/')
        throw std::runtime_error("Path must begin either as NT Path (\\\\?\\) or with the drive letter (C:\\) or as "
                                 "network share (\\)! Path: " +
                                 path);
    return ToLongPath(path);
}

} // namespace Platform::IO
