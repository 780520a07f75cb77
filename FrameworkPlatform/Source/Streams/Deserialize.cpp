#include "MultiFileSupport.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Variant.h>
#include <Platform/File.h>
#include <Platform/FileMapping.h>
#include <Platform/RichError.h>
#include <Platform/Streams/MultiFileStream.h>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Platform::IO {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t BufferSize = 10485760;

Core::Ptr<Data::Interfaces::IArray> NewArray() {
    Core::Ptr<Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()) || !array)
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IArray>());
    return array;
}

// True when the path lies beneath the folder, both in canonical form.
bool IsBeneath(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end())
            break; // trailing separator of the folder
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

// A path from a description may only name a place beneath the output folder: relative,
// in normal form, and not leading out of the folder through a symbolic link.
void CheckDescribedPath(const std::string& path, const fs::path& folder, bool checkPaths) {
    constexpr const char* Illegal = "File path contains illegal characters";
    if (checkPaths && (path.find("../") != std::string::npos || path.find("..\\") != std::string::npos ||
                       path.find(':') != std::string::npos))
        throw std::runtime_error(Illegal);
    if (path.empty())
        return;
    if (path.find('\0') != std::string::npos || path.find(':') != std::string::npos || path.front() == '/' ||
        path.front() == '\\')
        throw std::runtime_error(Illegal);
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..")
            throw std::runtime_error(Illegal);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string generic = path;
    std::replace(generic.begin(), generic.end(), '\\', '/');
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(folder / generic, ec);
    if (ec || !IsBeneath(resolved, folder) || resolved == folder)
        throw std::runtime_error(Illegal);
}

// Leaves new elements uninitialised: a read buffer is grown by 10 MiB before each
// read, and filling that with zeros cost more than the read when reads come in small pieces.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() noexcept = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using ByteBuffer = std::vector<unsigned char, UninitialisedAllocator<unsigned char>>;

std::uint64_t ReadInto(Interfaces::IStream* stream, ByteBuffer& buffer, std::uint64_t count) {
    const std::size_t old = buffer.size();
    buffer.resize(old + static_cast<std::size_t>(count));
    std::uint64_t got = 0;
    try {
        got = Core::CallChecked(
            [&](Core::IErrorCode** error) { return stream->Read(buffer.data() + old, count, error); });
    } catch (...) {
        buffer.resize(old);
        throw;
    }
    buffer.resize(old + static_cast<std::size_t>(std::min(got, count)));
    return got;
}

// A description whose object was closed early by a brace out of place: what follows it
// continues the JSON object instead of starting the content.
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsJsonPunctuation(unsigned char c) { return c == ',' || c == ':' || c == '}' || c == ']'; }

bool ContinuesAsJson(const unsigned char* next, std::size_t available) {
    std::size_t i = 0;
    while (i < available && IsBlank(next[i]))
        ++i;
    if (i < available && (next[i] == '"' || IsJsonPunctuation(next[i])))
        return true;
    // Or the brace stood inside a text: the rest of the text, its closing quote, then punctuation.
    std::size_t k = 0;
    while (k < available && next[k] != '"') {
        if (next[k] < 0x20)
            return false;
        k += next[k] == '\\' ? 2 : 1;
    }
    if (k >= available)
        return false;
    for (++k; k < available && IsBlank(next[k]);)
        ++k;
    return k < available && IsJsonPunctuation(next[k]);
}

// Reads one description of a batch; a description cut short by its framing is
// reported as such, not by what the cut-off object lacks. `next` gives the bytes
// that follow the description, asked for only when it does not read.
template <class Next>
Core::Ptr<Interfaces::IFileMetadata> ParseBatchMetadata(const unsigned char* text, std::size_t length, Next next) {
    try {
        return impl::ParseMetadata(reinterpret_cast<const char*>(text), length);
    } catch (const std::exception&) {
        const auto [bytes, available] = next();
        if (ContinuesAsJson(bytes, available))
            throw std::runtime_error("Invalid serialized stream received! A file description ends before its JSON "
                                     "object does: a brace in it is out of place");
        throw;
    }
}

// Files of a batch being written to a folder: each under a temporary name until it is
// whole and verified; when the batch fails, none of its files stays behind.
class BatchFiles {
public:
    explicit BatchFiles(fs::path root) : m_root(std::move(root)) {}
    BatchFiles(const BatchFiles&) = delete;
    BatchFiles& operator=(const BatchFiles&) = delete;
    ~BatchFiles() {
        if (m_committed)
            return;
        std::error_code ignored;
        if (!m_pending.empty())
            fs::remove(m_pending, ignored);
        for (const fs::path& done : m_done)
            fs::remove(done, ignored);
    }

    // A new temporary file beside the final name; an existing entry is never written through.
    std::string Begin(const std::string& finalName) {
        m_pending = m_root / ("." + finalName + ".part");
        m_final = m_root / finalName;
        return m_pending.string();
    }
    // The verified file takes its final name, which must not exist yet.
    void Finish() {
        if (::renameat2(AT_FDCWD, m_pending.c_str(), AT_FDCWD, m_final.c_str(), RENAME_NOREPLACE) != 0)
            Windows::RichError::ThrowLastWin32("DeserializeFilesToFolder");
        m_done.push_back(m_final);
        m_pending.clear();
    }
    void Commit() noexcept { m_committed = true; }

private:
    fs::path m_root;
    fs::path m_pending;
    fs::path m_final;
    std::vector<fs::path> m_done;
    bool m_committed = false;
};

std::string HashOfFile(const std::string& path, std::uint64_t size) {
    if (size == 0)
        return impl::Sha256Hex(nullptr, 0);
    Core::Ptr<Interfaces::IFileMapping> mapping = OpenFileMapping(path);
    return impl::Sha256Hex(mapping->GetConstBuffer(), static_cast<std::size_t>(mapping->GetSize()));
}

} // namespace

bool DeserializeFiles(Data::Interfaces::IArray* data, Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(data);
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IObjectList> list;
        if (!Data_CreateObjectList(list.GetAddressOf()) || !list)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IObjectList>());
        const auto* bytes = static_cast<const unsigned char*>(data->GetData());
        const std::uint64_t size = bytes == nullptr ? 0 : data->GetSize();
        std::uint64_t offset = 0;
        while (offset < size) {
            const std::uint64_t start =
                offset + impl::ByteOrderMarkLength(bytes + offset, static_cast<std::size_t>(size - offset));
            impl::MetadataScanner scanner;
            std::uint64_t end = start;
            bool complete = false;
            while (end < size) {
                const auto result = scanner.Feed(bytes[end++]);
                if (result == impl::MetadataScanner::Result::NoStart || result == impl::MetadataScanner::Result::Done) {
                    complete = true;
                    break;
                }
                if (scanner.Length() > impl::MaxMetadataLength)
                    throw std::runtime_error("Was not able to find metadata: content composition is wrong");
            }
            if (!complete)
                throw std::runtime_error("Was not able to find metadata: content composition is wrong");
            Core::Ptr<Interfaces::IFileMetadata> metadata =
                ParseBatchMetadata(bytes + offset, static_cast<std::size_t>(end - offset),
                                   [&] { return std::pair(bytes + end, static_cast<std::size_t>(size - end)); });
            const std::uint64_t fileSize = metadata->GetSize();
            if (fileSize > size - end)
                throw std::runtime_error("Filesize described in metadata is larger than provided");
            impl::VerifyDigest(metadata.GetRaw(), bytes + end, static_cast<std::size_t>(fileSize));
            Core::Ptr<Data::Interfaces::IArray> content = NewArray();
            if (fileSize > 0)
                content->Assign(bytes + end, 1, fileSize);
            Core::Ptr<Interfaces::IDeserializedFile> file;
            Core::CallChecked([&](Core::IErrorCode** inner) {
                return CreateDeserializedFile(metadata.GetRaw(), content.GetRaw(), file.GetAddressOf(), inner);
            });
            list->Add(file.GetRaw());
            offset = end + fileSize;
        }
        list.MoveTo(out);
        return true;
    });
}

bool DeserializeFilesToFolder(Interfaces::IStream* stream, const char* folder, std::uint64_t chunkSize, bool checkPaths,
                              Data::Interfaces::IVariantPairList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(stream);
        Core::CheckNotNull(folder);
        Core::CheckOutPointer(out);
        if (chunkSize == 0)
            throw std::runtime_error("Chunk size must be greater than 0");
        bool isDirectory = false;
        if (!FileExists(folder, &isDirectory) || !isDirectory)
            throw std::runtime_error("Output folder does not exist");
        const fs::path root = fs::canonical(fs::path(folder));

        Core::Ptr<Data::Interfaces::IVariantPairList> pairs;
        Core::CallChecked(
            [&](Core::IErrorCode** inner) { return Data_CreateVariantPairList(pairs.GetAddressOf(), inner); });

        BatchFiles files(root);
        ByteBuffer buffer;
        ReadInto(stream, buffer, BufferSize);
        ByteBuffer chunk;
        std::size_t offset = 0;
        while (offset < buffer.size()) {
            offset += impl::ByteOrderMarkLength(buffer.data() + offset, buffer.size() - offset);
            const std::size_t metadataStart = offset;
            impl::MetadataScanner scanner;
            std::size_t position = offset;
            bool complete = false;
            while (!complete) {
                if (position == buffer.size()) {
                    // Metadata spilled over the buffer: fetch more, but never without bound.
                    if (scanner.Length() > impl::MaxMetadataLength)
                        throw std::runtime_error("Invalid serialized stream received!");
                    if (ReadInto(stream, buffer, BufferSize) == 0)
                        break;
                }
                if (scanner.Length() > impl::MaxMetadataLength)
                    throw std::runtime_error("Invalid serialized stream received!");
                const auto result = scanner.Feed(buffer[position++]);
                if (result == impl::MetadataScanner::Result::NoStart)
                    throw std::runtime_error("Metadata start not found");
                complete = result == impl::MetadataScanner::Result::Done;
            }
            if (!complete && scanner.Opened() > 1)
                throw std::runtime_error("Invalid serialized stream received!");
            Core::Ptr<Interfaces::IFileMetadata> metadata =
                ParseBatchMetadata(buffer.data() + metadataStart, position - metadataStart, [&] {
                    // A stream may hand over what follows the description only in a later read.
                    std::size_t blank = position;
                    while (true) {
                        while (blank < buffer.size() && IsBlank(buffer[blank]))
                            ++blank;
                        if (blank < buffer.size() || blank - position > impl::MaxMetadataLength ||
                            ReadInto(stream, buffer, BufferSize) == 0)
                            break;
                    }
                    return std::pair(static_cast<const unsigned char*>(buffer.data() + position),
                                     buffer.size() - position);
                });
            CheckDescribedPath(metadata->GetPath(), root, checkPaths);

            Data::Structures::_UUID uuid{};
            Data_NewUuid(&uuid);
            Core::Ptr<Data::Interfaces::IString> uuidText;
            Data_UuidToString(&uuid, uuidText.GetAddressOf());
            const std::string target = files.Begin(impl::Utf8Of(uuidText.operator->()));
            // A new name only: an existing entry, a symbolic link included, is never written through.
            auto opened =
                ToSynchronousFile(OpenOrCreateFile(target.c_str(), GenericWrite, FileShareRead, CreateNew, 0));
            if (opened.second)
                throw std::runtime_error(std::string(opened.second->GetMessage(), opened.second->GetLength()));
            Interfaces::ISynchrounousFile* file = opened.first.operator->();

            const std::uint64_t fileSize = metadata->GetSize();
            const std::uint64_t inBuffer = std::min<std::uint64_t>(fileSize, buffer.size() - position);
            std::uint64_t written = 0;
            auto write = [&](const unsigned char* data, std::uint64_t length) {
                while (length > 0) {
                    const std::uint32_t n =
                        Core::CallChecked([&](Core::IErrorCode** inner) { return file->Write(data, length, inner); });
                    if (n == 0)
                        throw std::runtime_error("Failed to write data to file");
                    data += n;
                    length -= n;
                    written += n;
                }
            };
            write(buffer.data() + position, inBuffer);
            while (written < fileSize) {
                const std::uint64_t wanted = std::min({fileSize - written, chunkSize, BufferSize});
                chunk.clear();
                if (ReadInto(stream, chunk, wanted) == 0) {
                    if (!stream->IsEof())
                        throw std::runtime_error(
                            "Failed to write data to file. Nothing was read from the stream but EOF was not reached!");
                    throw std::runtime_error("Failed to write data to file. Stream is likely malformed. Metadata "
                                             "contains different file size from what is expected!");
                }
                write(chunk.data(), chunk.size());
            }
            opened.first = nullptr;
            if (metadata->GetSha2()[0] != '\0') {
                const std::string expected = Core::ToLower(metadata->GetSha2());
                if (expected != HashOfFile(target, fileSize))
                    throw std::runtime_error(Core::StringFormat("Sha2 digest of file %s does not match its content",
                                                                std::string(metadata->GetName())));
            }
            files.Finish();

            Data::Variant first(metadata);
            Data::Variant second(uuid);
            Core::CallChecked([&](Core::IErrorCode** inner) { return pairs->Add(&first, &second, inner); });

            offset = position + static_cast<std::size_t>(inBuffer);
            if (offset >= buffer.size()) {
                buffer.clear();
                offset = 0;
                ReadInto(stream, buffer, BufferSize);
            }
        }
        files.Commit();
        pairs.MoveTo(out);
        return true;
    });
}

} // namespace Platform::IO
