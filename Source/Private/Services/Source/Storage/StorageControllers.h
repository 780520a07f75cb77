#pragma once

#include "StorageControllerUtilities.h"
#include "StorageWrappers.h"

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Data/Properties.h>
#include <Data/String.h>
#include <Data/Variant.h>
#include <Platform/Interfaces/IFileMetadata.h>
#include <Platform/Streams/Stream.h>
#include <ZR/Interfaces/IStorage.h>
#include <ZR/Interfaces/IStorageServices.h>

#include <unordered_map>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Storage::impl {

// Every interface operation: argument checks, path normalisation, one internal
// operation of the controller, conversion of the result. K is the storage type.
template <std::int32_t K>
class BaseStorageImpl : public Core::impl::ObjectImpl<Interfaces::IStorage> {
public:
    std::int32_t _abi_GetStorageType() override { return K; }

    bool _abi_GetLocalRoot(Data::Interfaces::IString** out, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&]() -> bool {
            Core::CheckOutPointer(out);
            throw std::runtime_error("Function not implemented");
        });
    }
    bool _abi_GetAbsolutePath(const char* path, Data::Interfaces::IString** out, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(path);
            Core::CheckOutPointer(out);
            HandOut("/" + NormalizePath(path), out);
            return true;
        });
    }
    bool _abi_GetCurrentDirectory(Data::Interfaces::IString** out, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer(out);
            HandOut(m_currentDirectory, out);
            return true;
        });
    }
    bool _abi_SetCurrentDirectory(const char* path, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(path);
            SetCurrentDirectory(NormalizePath(path));
            return true;
        });
    }
    bool _abi_OpenFile(const char* path, Platform::Interfaces::IStream** out) override {
        return Core::CallBoundary(nullptr, [&] {
            Core::CheckOutPointer(out);
            Core::CheckNotNull(path);
            const Core::Ptr<Data::Interfaces::IObjectList> list = OpenFiles({NormalizePath(path)});
            if (list.IsEmpty() || list->GetCount() == 0)
                return false;
            if (auto* stream = dynamic_cast<Platform::Interfaces::IStream*>(list->GetAt(0))) {
                stream->AddReference();
                *out = stream;
            }
            return true;
        });
    }
    bool _abi_OpenFiles(Data::Interfaces::IObjectList* paths, Data::Interfaces::IObjectList** out) override {
        return Core::CallBoundary(nullptr, [&] {
            Core::CheckOutPointer(out);
            Core::CheckNotNull(paths);
            Core::Ptr<Data::Interfaces::IObjectList> list = OpenFiles(NormalizeAll(*paths));
            list.MoveTo(out);
            return true;
        });
    }
    bool _abi_List(const char* path, bool includeDirectories, bool recursive, bool pathsOnly,
                   Data::Interfaces::ITable** out, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer(out);
            Core::CheckNotNull(path);
            Core::Ptr<Data::Interfaces::ITable> table =
                List(NormalizePath(path), includeDirectories, recursive, pathsOnly);
            table.MoveTo(out);
            return true;
        });
    }
    bool _abi_Exists(const char* path, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(path);
            return Exists(NormalizePath(path));
        });
    }
    bool _abi_ImportFiles(Data::Interfaces::IObjectList* paths, const char* targetFolder, bool recursive,
                          bool contentsOnly, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(paths);
            Core::CheckNotNull(targetFolder);
            const std::vector<std::string> sources = ToTexts(*paths);
            for (const std::string& source : sources) {
                if (!std::filesystem::exists(QueryStatus(source, "exists"))) {
                    char message[4096];
                    std::snprintf(message, sizeof message, "Missing directory/file: %s", source.c_str());
                    throw std::runtime_error(message);
                }
            }
            const std::string target = NormalizePath(targetFolder);
            for (const std::string& source : sources)
                ImportFile(source, target, recursive, contentsOnly);
            return true;
        });
    }
    bool _abi_ExportFiles(Data::Interfaces::IObjectList* paths, const char* destination, bool recursive,
                          bool contentsOnly, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(paths);
            Core::CheckNotNull(destination);
            ExportFiles(NormalizeAll(*paths), std::filesystem::path(destination), recursive, contentsOnly);
            return true;
        });
    }
    bool _abi_GetLocalPath(const char* path, Data::Interfaces::IString** out, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(path);
            Core::CheckOutPointer(out);
            HandOut(GetLocalPath(NormalizePath(path)).string(), out);
            return true;
        });
    }
    bool _abi_CreateDirectories(const char* path, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(path);
            CreateDirectories(NormalizePath(path));
            return true;
        });
    }
    bool _abi_Delete(const char* path, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(path);
            Delete(NormalizePath(path));
            return true;
        });
    }
    bool _abi_Reserved(void*, void*, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, []() -> bool { throw std::runtime_error("Function not implemented"); });
    }
    bool _abi_GetOptions(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer(out);
            Core::Ptr<Data::Interfaces::IProperties> options = m_options.GetInterface();
            options.MoveTo(out);
            return true;
        });
    }
    bool _abi_SetOptions(Data::Interfaces::IProperties* options, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(options);
            const Data::Properties source{Core::Ptr<Data::Interfaces::IProperties>(options)};
            Network::impl::MergeFrom(m_options, source);
            return true;
        });
    }
    bool _abi_GetLocalFiles(Data::Interfaces::IObjectList* paths, bool fetch, bool skipMissing,
                            Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(paths);
            Core::CheckOutPointer(out);
            Core::Ptr<Data::Interfaces::IObjectList> list =
                ToStringList(GetLocalFiles(NormalizeAll(*paths), fetch, skipMissing));
            list.MoveTo(out);
            return true;
        });
    }
    bool _abi_OpenFilesAsStream(Data::Interfaces::IObjectList* paths, bool recursive,
                                Data::Interfaces::IObjectList** metadata, Platform::Interfaces::IStream** out,
                                Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(paths);
            Core::CheckOutPointer(out);
            if (metadata != nullptr && *metadata != nullptr)
                Core::CheckOutPointer(metadata);
            Core::Ptr<Data::Interfaces::IObjectList> list;
            if (metadata != nullptr)
                list = ToStringList({});
            Core::Ptr<Platform::Interfaces::IStream> stream =
                OpenFilesAsStream(NormalizeAll(*paths), recursive, list.GetRaw());
            if (metadata != nullptr)
                list.MoveTo(metadata);
            stream.MoveTo(out);
            return true;
        });
    }
    bool _abi_WriteFileFromStream(const char* folder, const char* name, Platform::Interfaces::IStream* data,
                                  std::uint64_t modified, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(name);
            Core::CheckNotNull(data);
            Core::CheckNotNull(folder);
            WriteStream(NormalizePath(JoinPath(folder, name)), *data, modified);
            return true;
        });
    }
    bool _abi_WriteFileFromArray(const char* folder, const char* name, Data::Interfaces::IArray* data,
                                 std::uint64_t modified, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(name);
            Core::CheckNotNull(data);
            Core::CheckNotNull(folder);
            WriteArray(NormalizePath(JoinPath(folder, name)), *data, modified);
            return true;
        });
    }

    // The storage path of a text against the current directory.
    std::string NormalizePath(std::string_view text) const { return impl::NormalizePath(text, m_currentDirectory); }
    const Data::Properties& GetOptionSet() const noexcept { return m_options; }

    virtual Core::Ptr<Data::Interfaces::ITable> CreateListingTable() { return impl::CreateListingTable(); }
    virtual void SetCurrentDirectory(const std::string& path) { m_currentDirectory = "/" + path; }
    virtual Core::Ptr<Data::Interfaces::ITable> List(const std::string& path, bool includeDirectories, bool recursive,
                                                     bool pathsOnly) = 0;
    virtual Core::Ptr<Data::Interfaces::IObjectList> OpenFiles(const std::vector<std::string>& paths) = 0;
    virtual bool Exists(const std::string& path) = 0;
    virtual void ExportFiles(const std::vector<std::string>& paths, const std::filesystem::path& destination,
                             bool recursive, bool contentsOnly) = 0;
    virtual std::filesystem::path GetLocalPath(const std::string& path) = 0;
    virtual void ImportFile(const std::filesystem::path& source, const std::string& target, bool recursive,
                            bool contentsOnly) = 0;
    virtual void CreateDirectories(const std::string& path) = 0;
    virtual void Delete(const std::string& path) = 0;
    virtual std::vector<std::string> GetLocalFiles(const std::vector<std::string>& paths, bool fetch,
                                                   bool skipMissing) = 0;
    virtual Core::Ptr<Platform::Interfaces::IStream> OpenFilesAsStream(const std::vector<std::string>& paths,
                                                                       bool recursive,
                                                                       Data::Interfaces::IObjectList* metadata) = 0;
    virtual void WriteStream(const std::string& path, Platform::Interfaces::IStream& data, std::uint64_t modified) = 0;
    virtual void WriteArray(const std::string& path, Data::Interfaces::IArray& data, std::uint64_t modified) = 0;

    // Adapters over the storage-service client; its error texts are thrown.
    using ServicePtr = Core::Ptr<Interfaces::IStorageServices>;
    static std::unordered_map<std::string, Core::Ptr<Data::Interfaces::IArray>>
    GetRemoteHashes(const ServicePtr& service, const std::vector<std::string>& paths) {
        const Core::Ptr<Data::Interfaces::IObjectList> list = ToStringList(paths);
        Core::Ptr<Data::Interfaces::IVariantDictionary> answer;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return service->_abi_GetHashes(list.GetRaw(), answer.GetAddressOf(), error);
        });
        std::unordered_map<std::string, Core::Ptr<Data::Interfaces::IArray>> hashes;
        for (const std::string& path : paths) {
            const Data::Variant key = Data::Variant::FromString(path);
            Data::Variant value;
            Core::Ptr<Core::IErrorCode> missing;
            if (answer.IsEmpty() || !answer->Contains(&key, missing.GetAddressOf()) ||
                !answer->GetValue(&key, &value, missing.GetAddressOf()))
                continue;
            if (auto* bytes = dynamic_cast<Data::Interfaces::IArray*>(value.GetObject()))
                hashes.emplace(path, Core::Ptr<Data::Interfaces::IArray>(bytes));
        }
        return hashes;
    }
    static std::vector<Core::Ptr<Platform::Interfaces::IDeserializedFile>>
    DownloadToMemory(const ServicePtr& service, const std::vector<std::string>& paths) {
        const Core::Ptr<Data::Interfaces::IObjectList> list = ToStringList(paths);
        Core::Ptr<Data::Interfaces::IObjectList> answer;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return service->_abi_DownloadToMemory(list.GetRaw(), answer.GetAddressOf(), false, error);
        });
        std::vector<Core::Ptr<Platform::Interfaces::IDeserializedFile>> files;
        const std::size_t count = answer.IsEmpty() ? 0 : answer->GetCount();
        for (std::size_t i = 0; i < count; ++i) {
            Core::IObject* item = answer->GetAt(i);
            auto* file = dynamic_cast<Platform::Interfaces::IDeserializedFile*>(item);
            if (item != nullptr && file == nullptr)
                throw std::runtime_error(
                    "Cannot cast to desired interface: Interface: " + Core::TypeName<Core::IObject>() +
                    " Desired Interface: " + Core::TypeName<Platform::Interfaces::IDeserializedFile>());
            files.emplace_back(file);
        }
        return files;
    }
    static void DownloadToFolder(const ServicePtr& service, const std::vector<std::string>& paths,
                                 const std::string& folder, bool flatten, bool ignoreSha) {
        const Core::Ptr<Interfaces::IStorageServices1> client = service.template Cast<Interfaces::IStorageServices1>();
        const Core::Ptr<Data::Interfaces::IObjectList> list = ToStringList(paths);
        Core::CallChecked([&](Core::IErrorCode** error) {
            return client->_abi_DownloadToFolder(list.GetRaw(), folder.c_str(), flatten, ignoreSha, error);
        });
    }
    static Core::Ptr<Platform::Interfaces::IStream>
    DownloadToStream(const ServicePtr& service, const std::vector<std::string>& paths, bool ignoreSha) {
        const Core::Ptr<Interfaces::IStorageServices1> client = service.template Cast<Interfaces::IStorageServices1>();
        const Core::Ptr<Data::Interfaces::IObjectList> list = ToStringList(paths);
        Core::Ptr<Platform::Interfaces::IStream> stream;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return client->_abi_DownloadToStream(list.GetRaw(), stream.GetAddressOf(), ignoreSha, error);
        });
        return stream;
    }

protected:
    BaseStorageImpl() = default;
    ~BaseStorageImpl() override = default;

    std::vector<std::string> NormalizeAll(Data::Interfaces::IObjectList& list) const {
        std::vector<std::string> paths = ToTexts(list);
        for (std::string& path : paths)
            path = NormalizePath(path);
        return paths;
    }
    static void HandOut(const std::string& text, Data::Interfaces::IString** out) {
        Data::String value(text);
        Core::Ptr<Data::Interfaces::IString> raw(value.GetRaw());
        raw.MoveTo(out);
    }

    std::string m_currentDirectory = "/";
    Data::Properties m_options;
};

// The internal operations that need only a local root folder.
template <std::int32_t K>
class StorageWithLocalRoot : public BaseStorageImpl<K> {
public:
    bool _abi_GetLocalRoot(Data::Interfaces::IString** out, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer(out);
            this->HandOut(m_root.string(), out);
            return true;
        });
    }

    std::filesystem::path GetLocalPath(const std::string& path) override {
        std::string root = m_root.string();
        if (!root.ends_with('/'))
            root += '/';
        return std::filesystem::path(root + path);
    }
    bool Exists(const std::string& path) override {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(GetLocalPath(path), ec);
        if (ec && status.type() != std::filesystem::file_type::not_found)
            throw std::runtime_error(ec.message());
        return std::filesystem::exists(status);
    }
    void CreateDirectories(const std::string& path) override {
        const std::filesystem::path local = GetLocalPath(path);
        std::error_code ec;
        std::filesystem::create_directories(local, ec);
        if (ec)
            throw std::filesystem::filesystem_error("create_directories", local, ec);
    }
    void Delete(const std::string& path) override {
        const std::filesystem::path local = GetLocalPath(path);
        std::error_code ec;
        std::filesystem::remove_all(local, ec);
        if (ec)
            throw std::filesystem::filesystem_error("remove_all", local, ec);
    }
    void ExportFiles(const std::vector<std::string>& paths, const std::filesystem::path& destination, bool recursive,
                     bool contentsOnly) override {
        std::vector<std::filesystem::path> locals;
        for (const std::string& path : paths)
            locals.push_back(GetLocalPath(path));
        for (const std::filesystem::path& local : locals)
            CopyInto(local, destination, recursive, contentsOnly);
    }
    void ImportFile(const std::filesystem::path& source, const std::string& target, bool recursive,
                    bool contentsOnly) override {
        const std::filesystem::path local = GetLocalPath(target);
        if (contentsOnly &&
            source.parent_path().lexically_normal() == std::filesystem::path(target).lexically_normal() &&
            !std::filesystem::is_directory(QueryStatus(source, "status")))
            return;
        CopyInto(source, local, recursive, contentsOnly);
    }
    void WriteStream(const std::string& path, Platform::Interfaces::IStream& data, std::uint64_t modified) override {
        const Platform::IO::Stream stream{Core::Ptr<Platform::Interfaces::IStream>(&data)};
        const Core::Ptr<Data::Interfaces::IArray> bytes = stream.ReadAll();
        WriteArray(path, *bytes, modified);
    }
    void WriteArray(const std::string& path, Data::Interfaces::IArray& data, std::uint64_t modified) override {
        const std::string local = GetLocalPath(path).string();
        WriteWholeFile(local, data);
        if (modified != 0)
            (void)SetLastWriteTime(local, modified);
    }

    const std::filesystem::path& GetRoot() const noexcept { return m_root; }

protected:
    explicit StorageWithLocalRoot(std::filesystem::path root) : m_root(std::move(root)) {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(m_root, ec);
        if (ec && status.type() != std::filesystem::file_type::not_found)
            throw std::filesystem::filesystem_error("exists", m_root, ec);
        if (!std::filesystem::exists(status)) {
            const std::string message = "'" + m_root.string() + "' does not exist!";
            throw std::runtime_error(message);
        }
    }
    ~StorageWithLocalRoot() override = default;

    std::filesystem::path m_root;
};

// The storage over one folder of the local disk.
class LocalStorageImpl final : public StorageWithLocalRoot<0> {
public:
    explicit LocalStorageImpl(std::filesystem::path root) : StorageWithLocalRoot<0>(std::move(root)) {}

    void SetCurrentDirectory(const std::string& path) override;
    Core::Ptr<Data::Interfaces::ITable> List(const std::string& path, bool includeDirectories, bool recursive,
                                             bool pathsOnly) override;
    Core::Ptr<Data::Interfaces::IObjectList> OpenFiles(const std::vector<std::string>& paths) override;
    std::vector<std::string> GetLocalFiles(const std::vector<std::string>& paths, bool fetch,
                                           bool skipMissing) override;
    Core::Ptr<Platform::Interfaces::IStream> OpenFilesAsStream(const std::vector<std::string>& paths, bool recursive,
                                                               Data::Interfaces::IObjectList* metadata) override;

    // The local folder of a path, which must exist.
    std::filesystem::path ResolveLocalDirectory(const std::string& path);

private:
    ~LocalStorageImpl() override = default;
};

// The storage service seen through a local cache folder.
class RemoteStorageImpl final : public StorageWithLocalRoot<1> {
public:
    RemoteStorageImpl(Interfaces::IStorageServices* service, std::filesystem::path cache);

    Core::Ptr<Data::Interfaces::ITable> CreateListingTable() override;
    Core::Ptr<Data::Interfaces::ITable> List(const std::string& path, bool includeDirectories, bool recursive,
                                             bool pathsOnly) override;
    bool Exists(const std::string& path) override;
    Core::Ptr<Data::Interfaces::IObjectList> OpenFiles(const std::vector<std::string>& paths) override;
    std::vector<std::string> GetLocalFiles(const std::vector<std::string>& paths, bool fetch,
                                           bool skipMissing) override;
    void ExportFiles(const std::vector<std::string>& paths, const std::filesystem::path& destination, bool recursive,
                     bool contentsOnly) override;
    Core::Ptr<Platform::Interfaces::IStream> OpenFilesAsStream(const std::vector<std::string>& paths, bool recursive,
                                                               Data::Interfaces::IObjectList* metadata) override;

    // An option read by name: non-zero is true.
    bool ReadOption(const std::string& name) const;

private:
    ~RemoteStorageImpl() override = default;

    Core::Ptr<Platform::Interfaces::IStream>
    OpenCachedHalf(const std::vector<std::string>& paths, bool recursive, bool ignoreSha,
                   std::unordered_set<std::string>& claimed,
                   std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>>* metadata);

    ServicePtr m_service;
};

// The local file name of each storage path, in order.
template <std::int32_t K>
std::vector<std::filesystem::path> ToLocalPaths(StorageWithLocalRoot<K>& storage,
                                                const std::vector<std::string>& paths) {
    std::vector<std::filesystem::path> locals;
    locals.reserve(paths.size());
    for (const std::string& path : paths)
        locals.push_back(storage.GetLocalPath(path));
    return locals;
}

} // namespace ZR::Storage::impl
