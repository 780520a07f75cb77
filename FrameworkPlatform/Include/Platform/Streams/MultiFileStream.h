/*
 * Describes files, packs them into one serialized batch that is read as a stream, and unpacks such
 * a batch into memory or into a folder. The raw factories report failure through a bool and an
 * error out-parameter. The inline overloads and FileMetadata run the same calls through
 * Core::CallChecked, which turns a failure into an exception, and return owning handles instead of
 * filling out-parameters.
 */
#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Platform/Interfaces/IFileMetadata.h>
#include <Platform/Interfaces/IStream.h>
#include <Platform/Streams/Stream.h>

#include <cstdint>
#include <string>
#include <utility>

namespace Platform::IO {

bool CreateFileMetadata(Data::Interfaces::IString* name, Data::Interfaces::IString* sha2,
                        Data::Interfaces::IString* path, Data::Interfaces::IDateTime* timeModified,
                        std::uint64_t size, Interfaces::IFileMetadata** out, Core::IErrorCode** error);
// Here skipHash follows out, whereas the throwing overload below takes it directly after the path.
bool CreateFileMetadataFromFile(const char* path, Interfaces::IFileMetadata** out, bool skipHash,
                                Core::IErrorCode** error);
// Pairs of {description, local path}; the stream produces the serialized batch on demand.
bool CreateMultiSerializedFileStream(Data::Interfaces::IVariantPairList* pairs, Interfaces::IStream** out,
                                     Core::IErrorCode** error);
bool CreateDeserializedFile(Interfaces::IFileMetadata* metadata, Data::Interfaces::IArray* data,
                            Interfaces::IDeserializedFile** out, Core::IErrorCode** error);
// A list of IDeserializedFile, one per entry of the batch.
bool DeserializeFiles(Data::Interfaces::IArray* data, Data::Interfaces::IObjectList** out, Core::IErrorCode** error);
// Writes each file under a new UUID name into the folder; pairs of {description, Uuid}.
bool DeserializeFilesToFolder(Interfaces::IStream* stream, const char* folder, std::uint64_t chunkSize,
                              bool checkPaths, Data::Interfaces::IVariantPairList** out, Core::IErrorCode** error);

// Consumer's handle of a file description.
class FileMetadata {
public:
    // A default-constructed handle holds no metadata. The getters go straight through the pointer,
    // so they need a handle for which IsEmpty() is false.
    FileMetadata() noexcept = default;
    explicit FileMetadata(Core::Ptr<Interfaces::IFileMetadata> metadata) noexcept : m_metadata(std::move(metadata)) {}

    // The text getters return std::string by value, so the caller's text does not depend on the
    // life of the metadata object.
    std::string GetName() const { return m_metadata->GetName(); }
    std::string GetSha2() const { return m_metadata->GetSha2(); }
    std::string GetPath() const { return m_metadata->GetPath(); }
    std::uint64_t GetSize() const { return m_metadata->GetSize(); }
    Core::Ptr<Data::Interfaces::IDateTime> GetTimeModified() const {
        Core::Ptr<Data::Interfaces::IDateTime> time;
        // The local Ptr receives the new reference, so it is released even when CallChecked
        // throws.
        Core::CallChecked([&](Core::IErrorCode** error) {
            return m_metadata->GetTimeModified(time.GetAddressOf(), error);
        });
        return time;
    }
    Core::Ptr<Data::Interfaces::IJsonDocument> ToJson() const {
        Core::Ptr<Data::Interfaces::IJsonDocument> document;
        Core::CallChecked([&](Core::IErrorCode** error) { return m_metadata->ToJson(document.GetAddressOf(), error); });
        return document;
    }
    std::uint64_t GetJsonLength() const {
        // The lambda returns the length itself, which CallChecked passes on; in ToJson it returns
        // only success and the document arrives through the out-parameter.
        return Core::CallChecked([&](Core::IErrorCode** error) { return m_metadata->GetJsonLength(error); });
    }

    bool IsEmpty() const noexcept { return m_metadata.IsEmpty(); }
    // Returns a reference to the member, valid only while this handle lives; copy the Ptr to keep
    // the metadata longer.
    const Core::Ptr<Interfaces::IFileMetadata>& GetInterface() const noexcept { return m_metadata; }

private:
    Core::Ptr<Interfaces::IFileMetadata> m_metadata;
};

inline FileMetadata CreateFileMetadataFromFile(const char* path, bool skipHash) {
    Core::Ptr<Interfaces::IFileMetadata> metadata;
    Core::CallChecked([&](Core::IErrorCode** error) {
        // Four arguments select the raw factory above, so this is not a recursive call.
        return CreateFileMetadataFromFile(path, metadata.GetAddressOf(), skipHash, error);
    });
    return FileMetadata(std::move(metadata));
}

inline Stream CreateMultiSerializedFileStream(Data::Interfaces::IVariantPairList* pairs) {
    Core::Ptr<Interfaces::IStream> stream;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return CreateMultiSerializedFileStream(pairs, stream.GetAddressOf(), error);
    });
    // The move passes the single reference on to the returned Stream, leaving the local pointer
    // with nothing to release.
    return Stream(std::move(stream));
}

} // namespace Platform::IO
