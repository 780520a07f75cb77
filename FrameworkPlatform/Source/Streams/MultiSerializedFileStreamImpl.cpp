#include "MultiSerializedFileStreamImpl.h"

#include "FileMetadataImpl.h"
#include "MultiFileSupport.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Variant.h>
#include <Platform/File.h>
#include <Platform/FileMapping.h>
#include <Platform/Streams/MultiFileStream.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace Platform::IO::impl {

MultiSerializedFileStreamImpl::MultiSerializedFileStreamImpl(std::vector<Entry> entries)
    : m_entries(std::move(entries)) {
    for (Entry& entry : m_entries) {
        entry.Start = m_total;
        m_total += entry.Length;
    }
}

std::size_t MultiSerializedFileStreamImpl::EntryAt(std::uint64_t position) const {
    // The last entry whose range starts at or before the position.
    auto found = std::upper_bound(m_entries.begin(), m_entries.end(), position,
                                  [](std::uint64_t p, const Entry& entry) { return p < entry.Start; });
    if (found == m_entries.begin())
        throw std::runtime_error("Unable to find correct file");
    return static_cast<std::size_t>(found - m_entries.begin()) - 1;
}

const unsigned char* MultiSerializedFileStreamImpl::MapContent(std::size_t index) {
    if (!m_mapping || m_mappedIndex != index) {
        m_mapping = nullptr;
        const Entry& entry = m_entries[index];
        m_mapping = OpenFileMapping(entry.LocalPath);
        m_mappedIndex = index;
    }
    const void* data = m_mapping->GetConstBuffer();
    if (data == nullptr)
        throw std::runtime_error("Could not get array from FileMapping");
    // A file that changed size since the stream was made would shift every later entry.
    if (m_mapping->GetSize() != m_entries[index].FileSize) {
        const std::string path = m_entries[index].LocalPath;
        m_mapping = nullptr;
        throw std::runtime_error(
            Core::StringFormat("File %s changed its size after the serialized stream was created", path));
    }
    return static_cast<const unsigned char*>(data);
}

std::uint64_t MultiSerializedFileStreamImpl::Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) {
    if (count == 0 || m_entries.empty())
        return 0;
    std::uint64_t done = 0;
    try {
        Core::CheckNotNull(buffer);
        auto* target = static_cast<unsigned char*>(buffer);
        while (done < count && m_position < m_total) {
            const std::size_t index = EntryAt(m_position);
            const Entry& entry = m_entries[index];
            const std::uint64_t offset = m_position - entry.Start;
            const std::uint64_t metadataLength = entry.Metadata.size();
            std::uint64_t n = 0;
            if (offset < metadataLength) {
                n = std::min(metadataLength - offset, count - done);
                std::memcpy(target + done, entry.Metadata.data() + offset, static_cast<std::size_t>(n));
            } else {
                const unsigned char* content = MapContent(index);
                const std::uint64_t contentOffset = offset - metadataLength;
                n = std::min(entry.FileSize - contentOffset, count - done);
                std::memcpy(target + done, content + contentOffset, static_cast<std::size_t>(n));
            }
            done += n;
            m_position += n;
        }
        // The mapping is kept only while the position is inside its entry's content.
        if (m_mapping && (m_position >= m_total || EntryAt(m_position) != m_mappedIndex))
            m_mapping = nullptr;
    } catch (const std::exception& e) {
        // Bytes already copied are delivered; the failure shows again on the next call.
        if (done == 0)
            Core::StoreError(error, Core::ErrorCodeStandard, e.what());
    } catch (...) {
        if (done == 0)
            Core::StoreError(error, Core::ErrorCodeUncaught, "Uncaught exception");
    }
    return done;
}

std::uint64_t MultiSerializedFileStreamImpl::Write(const void*, std::uint64_t, Core::IErrorCode** error) {
    Core::StoreError(error, Core::ErrorCodeStandard, "Writing to a serialized file is not supported");
    return 0;
}

bool MultiSerializedFileStreamImpl::SetPosition(std::uint64_t position, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (position > m_total)
            throw std::runtime_error("Attempting to set position past files end");
        m_position = position;
        if (m_mapping && (m_position >= m_total || EntryAt(m_position) != m_mappedIndex))
            m_mapping = nullptr;
        return true;
    });
}

bool MultiSerializedFileStreamImpl::SetLength(std::uint64_t, Core::IErrorCode** error) {
    Core::StoreError(error, Core::ErrorCodeStandard, "Attempting to set length is not supported");
    return false;
}

namespace {

void CheckPairValue(const Data::Variant& value) {
    const auto type = value.GetType();
    if (type == Data::Structures::ValueType::Unknown || type == Data::Structures::ValueType::Invalid)
        throw std::runtime_error("Invalid value in Variant");
    if (value.GetKind() == Data::Structures::ValueKind::Pointer)
        throw std::runtime_error("Unreachable!");
}

std::string CompactJsonOf(Interfaces::IFileMetadata* metadata) {
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    Core::CallChecked([&](Core::IErrorCode** error) { return metadata->ToJson(document.GetAddressOf(), error); });
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return document->GetCompactText(text.GetAddressOf(), error);
    });
    return Utf8Of(text.operator->());
}

} // namespace

} // namespace Platform::IO::impl

namespace Platform::IO {

namespace {

// Readers place files only at relative paths beneath their folder, so a description
// with an absolute path is written with the path's file name: the batch reads back.
Core::Ptr<Interfaces::IFileMetadata> PortableDescription(const Core::Ptr<Interfaces::IFileMetadata>& metadata) {
    Interfaces::IFileMetadata& described = *metadata.operator->();
    std::string path = described.GetPath();
    const bool absolute =
        !path.empty() && (path.front() == '/' || path.front() == '\\' || (path.size() > 1 && path[1] == ':'));
    if (!absolute)
        return metadata;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string name = std::filesystem::path(path).filename().string();
    if (name.empty())
        name = described.GetName();
    Core::Ptr<Data::Interfaces::IDateTime> time;
    Core::CallChecked([&](Core::IErrorCode** error) { return described.GetTimeModified(time.GetAddressOf(), error); });
    return Core::MakeObject<impl::FileMetadataImpl>(described.GetName(), described.GetSha2(), std::move(name),
                                                    std::move(time), described.GetSize());
}

} // namespace

bool CreateMultiSerializedFileStream(Data::Interfaces::IVariantPairList* pairs, Interfaces::IStream** out,
                                     Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(pairs);
        Core::CheckOutPointer(out);
        std::vector<impl::MultiSerializedFileStreamImpl::Entry> entries;
        std::uint64_t total = 0;
        const std::size_t count = pairs->GetCount();
        for (std::size_t i = 0; i < count; ++i) {
            Data::Variant first;
            Data::Variant second;
            Core::CallChecked([&](Core::IErrorCode** inner) { return pairs->GetAt(i, &first, &second, inner); });
            impl::CheckPairValue(first);
            impl::CheckPairValue(second);
            Core::IObject* object = first.GetKind() == Data::Structures::ValueKind::Reference ? first.GetObject()
                                                                                              : nullptr;
            Core::Ptr<Interfaces::IFileMetadata> metadata;
            if (object != nullptr)
                metadata = Core::Ptr<Interfaces::IFileMetadata>(object);
            impl::MultiSerializedFileStreamImpl::Entry entry;
            entry.Metadata = impl::CompactJsonOf(PortableDescription(metadata).GetRaw());
            entry.LocalPath = second.GetString();
            Core::ErrorCode sizeError;
            entry.FileSize = FileSizeOf(entry.LocalPath.c_str(), sizeError.GetAddressOf());
            if (sizeError)
                throw std::runtime_error(std::string(sizeError.GetMessage()));
            // A description that misstates the size would shift every later entry for readers.
            if (metadata->GetSize() != entry.FileSize)
                throw std::runtime_error(Core::StringFormat(
                    "Size in the description of %s differs from the size of the file", entry.LocalPath));
            entry.Length = entry.Metadata.size() + entry.FileSize;
            if (entry.Length < entry.FileSize || entry.Length > std::numeric_limits<std::uint64_t>::max() - total)
                throw std::runtime_error("Serialized stream would be too long");
            total += entry.Length;
            entries.push_back(std::move(entry));
        }
        Core::MakeObject<impl::MultiSerializedFileStreamImpl>(std::move(entries)).MoveTo(out);
        return true;
    });
}

} // namespace Platform::IO
