#include "StorageUtilities.h"

#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <Data/Variant.h>
#include <Platform/File.h>
#include <Platform/RichError.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace ZR::Network::impl {

namespace {

using Api::Services::SyncFileComparison;

constexpr std::int64_t TicksPerMillisecond = 10000;

// Milliseconds since 1601 of a copy's modification time; a copy without one counts as 0.
std::int64_t MillisecondsOf(const Platform::IO::FileMetadata& file) {
    const Core::Ptr<Data::Interfaces::IDateTime> time = file.GetTimeModified();
    if (time.IsEmpty())
        return 0;
    const std::int64_t ticks = time->GetTicks();
    // Floor division, so times before 1601 fall into their own millisecond too.
    return ticks / TicksPerMillisecond - (ticks % TicksPerMillisecond < 0 ? 1 : 0);
}

std::filesystem::path FromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string ToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string ToGenericUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

} // namespace

std::string_view ToString(SyncFileComparison comparison) {
    static constexpr std::string_view Names[] = {"TimeModified", "Hash"};
    const auto index = static_cast<std::int32_t>(comparison);
    return index >= 0 && index < 2 ? Names[index] : std::string_view();
}

bool IsConflictingFile(const Platform::IO::FileMetadata& target, const Platform::IO::FileMetadata& candidate,
                       SyncFileComparison comparison) {
    if (target.GetPath() != candidate.GetPath())
        return false;
    switch (comparison) {
    case SyncFileComparison::TimeModified: return MillisecondsOf(target) != MillisecondsOf(candidate);
    case SyncFileComparison::Hash: return target.GetSha2() != candidate.GetSha2();
    }
    throw std::runtime_error("Unknown file comparison method");
}

bool IsTransferNeeded(const Platform::IO::FileMetadata& source, const Platform::IO::FileMetadata& destination,
                      SyncFileComparison comparison) {
    switch (comparison) {
    case SyncFileComparison::TimeModified: return MillisecondsOf(source) - MillisecondsOf(destination) >= 1000;
    case SyncFileComparison::Hash: return source.GetSha2() != destination.GetSha2();
    }
    return false;
}

void AppendPathComponent(std::filesystem::path& path, std::string_view component) {
    while (!component.empty() && (component.back() == '/' || component.back() == '\\'))
        component.remove_suffix(1);
    if (component.empty())
        return;
    path /= FromUtf8(component);
}

std::string JoinPaths(std::string_view base, std::string_view relative) {
    return ToUtf8(FromUtf8(base) / FromUtf8(relative));
}

std::string JoinPathsNormalized(std::string_view base, std::string_view relative) {
    return ToGenericUtf8((FromUtf8(base) / FromUtf8(relative)).lexically_normal());
}

std::string ToNormalizedGenericPath(std::string_view path) {
    std::string text(path);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return ToGenericUtf8(FromUtf8(text).lexically_normal());
}

std::vector<std::filesystem::path> CanonicalizeAll(const std::filesystem::path& base,
                                                   const std::vector<std::string>& relatives) {
    std::vector<std::filesystem::path> paths;
    paths.reserve(relatives.size());
    for (const std::string& relative : relatives) {
        const std::filesystem::path joined = base / FromUtf8(relative);
        std::error_code error;
        std::filesystem::path canonical = std::filesystem::weakly_canonical(joined, error);
        if (error)
            throw std::filesystem::filesystem_error("weakly_canonical", joined, error);
        paths.push_back(std::move(canonical));
    }
    return paths;
}

std::int32_t GetPathKind(const std::string& path) {
    bool isDirectory = false;
    if (!Platform::IO::FileExists(path.c_str(), &isDirectory))
        return PathKindNotFound;
    return isDirectory ? PathKindDirectory : PathKindFile;
}

std::intptr_t GetFileHandle(Platform::Interfaces::IFile& file) { return file.GetHandle(); }

Core::ErrorCode SetLastWriteTime(Platform::Interfaces::IFile& file, std::int64_t milliseconds) {
    std::int64_t seconds = milliseconds / 1000;
    std::int64_t rest = milliseconds % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // the access time stays
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(rest * 1000000);
    if (futimens(static_cast<int>(file.GetHandle()), times) == 0)
        return Core::ErrorCode();
    return Core::ErrorCode(Platform::Windows::MakeWin32Error(errno, "FileAPI"));
}

Core::Ptr<Data::Interfaces::IArray> HexToBytes(std::string_view text) {
    Core::Ptr<Data::Interfaces::IArray> bytes;
    if (!Data_CreateArray(bytes.GetAddressOf()) || bytes.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IArray>());
    const std::size_t count = text.size() / 2;
    std::vector<std::uint8_t> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Read as the standard string-to-long conversion reads a pair.
        const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(pair, &end, 16);
        if (end == pair)
            throw std::invalid_argument("invalid stol argument");
        if (errno == ERANGE)
            throw std::out_of_range("stol argument out of range");
        values[i] = static_cast<std::uint8_t>(value);
    }
    bytes->Assign(values.data(), 1, values.size());
    return bytes;
}

void FailNotJsonArray(std::string_view request, std::string_view errorText) {
    std::string message = "Response on " + std::string(request) + " did not return json array!";
    if (!errorText.empty())
        message += " The service answered: " + std::string(errorText);
    throw std::runtime_error(message);
}

void TrimPathEnds(std::string& path) {
    for (;;) {
        if (path == ".")
            path.clear();
        else if (!path.empty() && path.front() == '/')
            path.erase(0, 1);
        else if (path.compare(0, 2, "./") == 0)
            path.erase(0, 2);
        else
            break;
    }
    for (;;) {
        if (path == ".")
            path.clear();
        else if (!path.empty() && path.back() == '/')
            path.pop_back();
        else if (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0)
            path.erase(path.size() - 2);
        else
            break;
    }
}

std::span<const std::uint8_t> GetPathEntryBlock(Data::Interfaces::IArrayContainer& container, std::size_t index) {
    Core::SizedPointer block{nullptr, 0};
    Core::CallChecked([&](Core::IErrorCode** error) { return container.GetBlock(index, &block, error); });
    return {static_cast<const std::uint8_t*>(block.Data), block.Size};
}

PathEntry GetPathEntry(const Core::Ptr<Data::Interfaces::IArrayContainer>& container, std::size_t index) {
    Data::Interfaces::IArrayContainer& held = *container;
    return {GetPathEntryBlock(held, 2 * index), GetPathEntryBlock(held, 2 * index + 1), container};
}

std::vector<Data::String> ToDataStrings(const std::vector<std::string>& texts) {
    std::vector<Data::String> strings;
    strings.reserve(texts.size());
    for (const std::string& text : texts)
        strings.emplace_back(text);
    return strings;
}

std::vector<std::string> ToStdStrings(const std::vector<Data::String>& strings) {
    std::vector<std::string> texts;
    texts.reserve(strings.size());
    for (const Data::String& string : strings)
        texts.push_back(string.ToStdString());
    return texts;
}

std::vector<Data::String> ObjectListToDataStrings(Data::Interfaces::IObjectList& list) {
    std::vector<Data::String> strings;
    const std::size_t count = list.GetCount();
    strings.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Core::IObject* element = list.GetAt(i);
        if (element == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
        auto* text = dynamic_cast<Data::Interfaces::IString*>(element);
        if (text == nullptr)
            Core::detail::ThrowCast(Core::TypeName<Core::IObject>(),
                                    " Implementation: ", Core::TypeName<Data::Interfaces::IString>());
        strings.emplace_back(Data::String::ToStdString(text));
    }
    return strings;
}

std::vector<std::pair<std::string, Core::Ptr<Core::IObject>>>
ToTextObjectPairs(Data::Interfaces::IVariantPairList& list) {
    std::vector<std::pair<std::string, Core::Ptr<Core::IObject>>> pairs;
    const std::size_t count = list.GetCount();
    pairs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Data::Variant first;
        Data::Variant second;
        Core::CallChecked([&](Core::IErrorCode** error) { return list.GetAt(i, &first, &second, error); });
        Core::IObject* object =
            second.GetKind() == Data::Structures::ValueKind::Reference ? second.GetObject() : nullptr;
        pairs.emplace_back(first.GetString(), Core::Ptr<Core::IObject>(object));
    }
    return pairs;
}

std::vector<std::string> GetPaths(const MetadataList& list) {
    std::vector<std::string> paths;
    paths.reserve(list.size());
    for (const auto& file : list)
        paths.push_back(file.GetPath());
    return paths;
}

Platform::IO::FileMetadata FindByPath(const MetadataList& list, std::string_view path) {
    for (const auto& file : list)
        if (file.GetPath() == path)
            return file;
    throw std::runtime_error("No element was found that matches given predicate.");
}

MetadataList ExceptByPath(const MetadataList& a, const MetadataList& b) {
    std::unordered_set<std::string> present;
    for (const auto& file : b)
        present.insert(file.GetPath());
    MetadataList result;
    for (const auto& file : a)
        if (!present.contains(file.GetPath()))
            result.push_back(file);
    return result;
}

MetadataList WhereAnyMatches(const MetadataList& a, const MetadataList& b, SyncFileComparison comparison) {
    // Only copies of one path can conflict: B's copies by path, in B's order.
    std::unordered_map<std::string, std::vector<const Platform::IO::FileMetadata*>> byPath;
    for (const auto& file : b)
        byPath[file.GetPath()].push_back(&file);
    MetadataList result;
    for (const auto& file : a) {
        const auto found = byPath.find(file.GetPath());
        if (found == byPath.end())
            continue;
        for (const Platform::IO::FileMetadata* other : found->second) {
            if (IsConflictingFile(file, *other, comparison)) {
                result.push_back(file);
                break;
            }
        }
    }
    return result;
}

std::uint64_t TotalSize(const std::vector<std::pair<Platform::IO::FileMetadata, Data::String>>& files) {
    std::uint64_t total = 0;
    for (const auto& file : files)
        total += file.first.GetSize();
    return total;
}

} // namespace ZR::Network::impl

namespace ZR::Storage::impl {

std::string JoinRemotePath(std::string_view base, std::string_view relative) {
    std::string joined(base);
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    while (!relative.empty() && relative.front() == '/')
        relative.remove_prefix(1);
    joined += relative;
    return joined;
}

} // namespace ZR::Storage::impl
