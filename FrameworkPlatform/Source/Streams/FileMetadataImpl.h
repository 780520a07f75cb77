#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IDateTime.h>
#include <Platform/Interfaces/IFileMetadata.h>

#include <cstdint>
#include <string>

namespace Platform::IO::impl {

// Description of one file: texts copied at creation, the time shared.
class FileMetadataImpl final : public Core::impl::ObjectImpl<Interfaces::IFileMetadata> {
public:
    FileMetadataImpl(std::string name, std::string sha2, std::string path,
                     Core::Ptr<Data::Interfaces::IDateTime> timeModified, std::uint64_t size);

    const char* GetName() override { return m_name.c_str(); }
    const char* GetSha2() override { return m_sha2.c_str(); }
    const char* GetPath() override { return m_path.c_str(); }
    bool GetTimeModified(Data::Interfaces::IDateTime** out, Core::IErrorCode** error) override;
    std::uint64_t GetSize() override { return m_size; }
    bool ToJson(Data::Interfaces::IJsonDocument** out, Core::IErrorCode** error) override;
    std::uint64_t GetJsonLength(Core::IErrorCode** error) override;

private:
    ~FileMetadataImpl() override = default;
    std::string JsonText() const;

    std::string m_name;
    std::string m_path;
    std::string m_sha2;
    std::uint64_t m_size;
    Core::Ptr<Data::Interfaces::IDateTime> m_timeModified;
};

// One file read back from memory: its content and its description, both shared.
class DeserializedFileImpl final : public Core::impl::ObjectImpl<Interfaces::IDeserializedFile> {
public:
    DeserializedFileImpl(Core::Ptr<Data::Interfaces::IArray> data, Core::Ptr<Interfaces::IFileMetadata> metadata)
        : m_data(std::move(data)), m_metadata(std::move(metadata)) {}

    bool GetData(Data::Interfaces::IArray** out, Core::IErrorCode** error) override;
    bool GetMetadata(Interfaces::IFileMetadata** out, Core::IErrorCode** error) override;

private:
    ~DeserializedFileImpl() override = default;

    Core::Ptr<Data::Interfaces::IArray> m_data;
    Core::Ptr<Interfaces::IFileMetadata> m_metadata;
};

} // namespace Platform::IO::impl
