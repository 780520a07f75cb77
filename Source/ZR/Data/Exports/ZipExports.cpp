/*
 * Exports zip reading, writing and extraction as functions that run their bodies inside
 * Core::CallBoundary. Both extraction functions walk the archive by position, skip names that end
 * in a slash, and apply the same name rules and the same limits on entry count, total size and
 * compression ratio before an entry is opened. The folder variant stops at the first error and
 * leaves the files written so far in place. The object storage variant notes an entry that could
 * not be written, goes on with the next one and reports the number of such entries at the end.
 */
#include <ZR/Data/Exports.h>

#include <ZR/Data/Limits.h>
#include <ZR/Data/Streams.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Variant.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using ZR::Data::Compression::Zip::ZipArchive;
using ZR::Data::Compression::Zip::ZipEntryInfo;

// Owns one file descriptor and closes it on destruction, so an exception during extraction leaves
// none open. A negative number stands for no descriptor. The declared move operations suppress the
// implicit copies, so two objects cannot both own the same number.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : m_fd(fd) {}
    // The source is reset to -1 so that its destructor skips the close. Otherwise the number would
    // be closed twice, and the second close could hit a descriptor opened in the meantime.
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    // The swap gives the old descriptor to the right-hand side. In OpenParent that is a temporary,
    // so the folder just left is closed at the end of the assignment.
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const noexcept { return m_fd; }

private:
    int m_fd;
};

// Takes its reason from errno, so it belongs directly after the failed system call. With ENOSPC,
// "Cannot write" and "a/b.txt" give "Cannot write a/b.txt: No space left on device".
[[noreturn]] void Fail(const std::string& what, const std::string& name) {
    throw std::runtime_error(what + " " + name + ": " + std::strerror(errno));
}

// The name's components when it is a relative, normalised path: no absolute or
// drive-letter start, no "\", no NUL, no empty, "." or ".." component.
std::vector<std::string> SafeComponents(const std::string& name) {
    std::vector<std::string> components;
    // The colon test needs a letter before it: "C:x" is refused, "1:x" is not.
    const bool unsafe = name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
                        name.find('\0') != std::string::npos ||
                        (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])));
    if (!unsafe) {
        std::size_t start = 0;
        // For "a/b.txt" the first pass takes "a" and sets start to 2, the second finds no further
        // slash, takes "b.txt" and returns both. For "a//b" the second part is empty, so the loop
        // breaks into the throw below.
        for (;;) {
            const std::size_t slash = name.find('/', start);
            std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (part.empty() || part == "." || part == "..")
                break;
            components.push_back(std::move(part));
            if (slash == std::string::npos)
                return components;
            start = slash + 1;
        }
    }
    // Since every refused name ends here, a returned list has at least one component and callers
    // may use back() on it.
    throw std::runtime_error("Zip entry name is not a safe relative path: " + name);
}

// Opens (creating when missing) each folder below the root without following links.
Descriptor OpenParent(int root, const std::vector<std::string>& components, const std::string& name) {
    // The walk closes each folder it leaves, so it starts from a duplicate; the root itself has to
    // stay open for the next entry.
    Descriptor current(::dup(root));
    if (current.Get() < 0)
        Fail("Cannot open the target folder for", name);
    // The last component is the file name and is left out. For "a/b/c.txt" this opens a below the
    // root, then b below a, and returns b; for "c.txt" the duplicate of the root is returned.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const char* part = components[i].c_str();
        // O_NOFOLLOW covers only the last component of a path. Opening one component at a time,
        // relative to the open parent, makes it hold for each folder on the way.
        int next = ::openat(current.Get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // EEXIST is accepted because another process may create the folder between the two
            // calls; the second open then decides whether the name is a real folder.
            if (::mkdirat(current.Get(), part, 0755) != 0 && errno != EEXIST)
                Fail("Cannot create a folder for", name);
            next = ::openat(current.Get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0)
            Fail("Cannot open a folder (links are not followed) for", name);
        current = Descriptor(next);
    }
    return current;
}

// Copies blocks of up to 262144 bytes until a read gives 0 bytes. The file stays open; the
// caller's Descriptor closes it.
void CopyEntry(Platform::Interfaces::IStream& entry, int file, const std::string& name) {
    std::vector<unsigned char> buffer(262144);
    for (;;) {
        const std::uint64_t read = Core::CallChecked(
            [&](Core::IErrorCode** error) { return entry.Read(buffer.data(), buffer.size(), error); });
        if (read == 0)
            return;
        std::uint64_t written = 0;
        // A write may take less than it was offered: with 1000 bytes read and 600 written, the
        // next call offers 400 bytes from offset 600.
        while (written < read) {
            const ssize_t n = ::write(file, buffer.data() + written, static_cast<std::size_t>(read - written));
            if (n < 0) {
                // Nothing was written by an interrupted call, so the same range is offered again.
                if (errno == EINTR)
                    continue;
                Fail("Cannot write", name);
            }
            written += static_cast<std::uint64_t>(n);
        }
    }
}

} // namespace

ZR_EXPORT bool ZRData_CreateZipStreamReader(Platform::Interfaces::IStream* source,
                                            ZR::Interfaces::IZipStreamReader** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        ZR::Data::CreateZipStreamReader(Core::Ptr<Platform::Interfaces::IStream>(source)).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRData_ExtractZipToDirectory(Platform::Interfaces::IStream* zip, const char* directory, void*,
                                            Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(zip);
        Core::CheckNotNull(directory);
        const std::filesystem::path target(directory);
        if (!std::filesystem::is_directory(target))
            std::filesystem::create_directories(target);
        // Later opens are relative to this descriptor. O_NOFOLLOW is absent here, so the target
        // folder itself may be given through a link; the rule against links starts with the names
        // below it.
        Descriptor root(::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root.Get() < 0)
            Fail("Cannot open the target folder", directory);

        const ZipArchive archive{Core::Ptr<Platform::Interfaces::IStream>(zip)};
        std::uint64_t total = 0;
        std::uint64_t entries = 0;
        for (std::size_t position = 0; position < archive.Entries().size(); ++position) {
            const ZipEntryInfo& entry = archive.Entries()[position];
            // A trailing slash marks a folder entry. It is passed over before counting, and an
            // empty folder of the archive is therefore not created.
            if (!entry.Name.empty() && entry.Name.back() == '/')
                continue;
            const std::vector<std::string> components = SafeComponents(entry.Name);
            // Bombs: declared sizes are enforced by the entry stream, totals and ratio here.
            if (++entries > ZR::Data::Limits::MaximumZipEntries)
                throw std::runtime_error("Zip extraction exceeds MaximumZipEntries");
            // Written as a subtraction because a sum could wrap around. total never exceeds the
            // limit here: with a limit of 100 and 70 counted, a size of 30 passes and 31 throws.
            if (entry.UncompressedSize > ZR::Data::Limits::MaximumExtractedBytes - total)
                throw std::runtime_error("Zip extraction exceeds MaximumExtractedBytes at " + entry.Name);
            total += entry.UncompressedSize;
            // Entries of up to 1048576 bytes may have any ratio. A compressed size of 0 counts as
            // 1, which keeps the division defined; 10485760 bytes out of 4096 give a ratio of
            // 2560.
            if (entry.UncompressedSize > 1048576 &&
                entry.UncompressedSize / std::max<std::uint64_t>(entry.CompressedSize, 1) >
                    ZR::Data::Limits::MaximumZipCompressionRatio)
                throw std::runtime_error("Zip entry " + entry.Name + " exceeds MaximumZipCompressionRatio");

            // Opened before its folders and file are made, so an entry whose opening throws leaves
            // no empty file behind.
            Core::Ptr<Platform::Interfaces::IStream> data = archive.Open(position);
            Descriptor parent = OpenParent(root.Get(), components, entry.Name);
            // O_TRUNC replaces an existing file, so of two entries with the same name the later
            // one remains. A link in place of the file makes the open fail.
            Descriptor file(::openat(parent.Get(), components.back().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (file.Get() < 0)
                Fail("Cannot create", entry.Name);
            CopyEntry(*data, file.Get(), entry.Name);
        }
        return true;
    });
}

ZR_EXPORT bool ZRData_ExtractZipToObjectStorage(Platform::Interfaces::IStream* zip,
                                                Platform::Interfaces::IObjectStorage* storage, const char* prefix,
                                                void*, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(zip);
        Core::CheckNotNull(storage);
        Core::CheckNotNull(prefix);
        std::string base(prefix);
        // One slash is added between prefix and name further down, so the prefix gives up its own:
        // "data//" and "a.txt" become "data/a.txt".
        while (!base.empty() && base.back() == '/')
            base.pop_back();
        const ZipArchive archive{Core::Ptr<Platform::Interfaces::IStream>(zip)};
        std::uint64_t total = 0;
        std::uint64_t entries = 0;
        std::uint64_t unwritten = 0;
        for (std::size_t position = 0; position < archive.Entries().size(); ++position) {
            const ZipEntryInfo& entry = archive.Entries()[position];
            if (!entry.Name.empty() && entry.Name.back() == '/')
                continue;
            // The limits are checked outside the try block: exceeding one ends the whole
            // extraction, while a refused name or failed write below costs only its own entry.
            if (++entries > ZR::Data::Limits::MaximumZipEntries)
                throw std::runtime_error("Zip extraction exceeds MaximumZipEntries");
            if (entry.UncompressedSize > ZR::Data::Limits::MaximumExtractedBytes - total)
                throw std::runtime_error("Zip extraction exceeds MaximumExtractedBytes at " + entry.Name);
            total += entry.UncompressedSize;
            if (entry.UncompressedSize > 1048576 &&
                entry.UncompressedSize / std::max<std::uint64_t>(entry.CompressedSize, 1) >
                    ZR::Data::Limits::MaximumZipCompressionRatio)
                throw std::runtime_error("Zip entry " + entry.Name + " exceeds MaximumZipCompressionRatio");
            const std::string key = base + "/" + entry.Name;
            std::string failure;
            // SafeComponents is called for its exception alone; the refused name becomes this
            // entry's failure before anything is opened.
            try {
                // The same names as an extraction into a folder.
                (void)SafeComponents(entry.Name);
                Core::Ptr<Platform::Interfaces::IStream> data = archive.Open(position);
                Core::Ptr<Platform::Interfaces::IAsyncTask> task;
                Core::CallChecked([&](Core::IErrorCode** failed) {
                    return storage->_abi_WriteStreamAsync(key.data(), key.size(), data.GetRaw(), task.GetAddressOf(),
                                                          failed);
                });
                if (task.IsEmpty())
                    Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IAsyncTask>());
                task->WaitAlertable(false);
                Data::Variant result;
                task->GetResult(&result);
                // A write can fail in two ways: the task is marked as failed, or it ends normally
                // with an error object as its result.
                if (task->IsFailed())
                    failure = task->GetErrorMessage() != nullptr ? task->GetErrorMessage() : "Write failed";
                else if (result.GetType() == Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr)
                    failure = std::string(result.ToErrorCode().GetMessage());
            } catch (const std::exception& e) {
                failure = e.what();
            }
            if (!failure.empty()) {
                ++unwritten;
                Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZRData_ExtractZipToObjectStorage", "Data",
                                            __LINE__, "Failed to extract and write file %s to input object storage",
                                            key.c_str());
            }
        }
        // Thrown after the last entry, so the entries that could be written are in the storage
        // even though the call fails.
        if (unwritten > 0)
            throw std::runtime_error(Core::StringFormat("Zip extraction into object storage did not write %llu entries",
                                                        static_cast<unsigned long long>(unwritten)));
        return true;
    });
}

ZR_EXPORT bool ZRData_CreateZipStream1(int version, int bufferSize, ZR::Interfaces::IZipStream** out,
                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        ZR::Data::CreateZipStream(version, bufferSize).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRData_CreateZipStream(ZR::Interfaces::IZipStream** out, Core::IErrorCode** error) {
    return ZRData_CreateZipStream1(45, 0, out, error);
}
