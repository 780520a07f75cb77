#include "StorageControllers.h"

#include <Core/TypeName.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Variant.h>

#include <cstdio>

namespace ZR::Storage::impl {

namespace {

constexpr std::uint32_t SequentialScan = 0x08000000u;

std::string RelativeGeneric(const fs::path& entry, const fs::path& folder) {
    return entry.lexically_relative(folder).lexically_normal().generic_string();
}

Data::Interfaces::IColumn* ColumnOf(Data::Interfaces::ITable& table, const char* name) {
    Core::Ptr<Core::IErrorCode> error;
    Data::Interfaces::IColumn* column = table.GetColumn(name, error.GetAddressOf());
    if (column == nullptr)
        throw std::runtime_error("Error while setting cell value");
    return column;
}

} // namespace

fs::path LocalStorageImpl::ResolveLocalDirectory(const std::string& path) {
    const fs::path local = GetLocalPath(path);
    if (!fs::is_directory(QueryStatus(local, "status"))) {
        char message[4096];
        std::snprintf(message, sizeof message, "Directory %s doesn't exist!", local.c_str());
        throw std::runtime_error(message);
    }
    return local;
}

void LocalStorageImpl::SetCurrentDirectory(const std::string& path) {
    ResolveLocalDirectory(path);
    m_currentDirectory = "/" + path;
}

Core::Ptr<Data::Interfaces::ITable> LocalStorageImpl::List(const std::string& path, bool includeDirectories,
                                                           bool recursive, bool pathsOnly) {
    const fs::path folder = ResolveLocalDirectory(path);
    const std::vector<LocalEntry> entries = CollectLocalEntries(folder, recursive, includeDirectories);
    Core::Ptr<Data::Interfaces::ITable> table = pathsOnly ? CreatePathsTable() : CreateListingTable();
    Data::Interfaces::IColumn* pathColumn = ColumnOf(*table, "SLR_PATH");
    Data::Interfaces::IColumn* dirColumn = ColumnOf(*table, "SLR_IS_DIR");
    Data::Interfaces::IColumn* modifiedColumn = pathsOnly ? nullptr : ColumnOf(*table, "SLR_MODIFIED");
    Data::Interfaces::IColumn* sizeColumn = pathsOnly ? nullptr : ColumnOf(*table, "SLR_SIZE");
    for (const LocalEntry& entry : entries) {
        if (table->AddRow() == nullptr)
            throw std::runtime_error("Error while setting cell value");
        const std::int64_t row = table->GetRowCount() - 1;
        SetCell(*table, row, pathColumn, Data::Variant::FromString(RelativeGeneric(entry.Path, folder)));
        SetCell(*table, row, dirColumn, Data::Variant(entry.IsDirectory));
        if (pathsOnly)
            continue;
        if (entry.IsDirectory) {
            SetCell(*table, row, modifiedColumn, Data::Variant());
            SetCell(*table, row, sizeColumn, Data::Variant());
            continue;
        }
        const FileTimeAndSize timeAndSize = ReadFileTimeAndSize(entry.Path);
        SetCell(*table, row, modifiedColumn, Data::Variant(timeAndSize.LastWrite));
        SetCell(*table, row, sizeColumn, Data::Variant(static_cast<std::int64_t>(timeAndSize.Size)));
    }
    return table;
}

Core::Ptr<Data::Interfaces::IObjectList> LocalStorageImpl::OpenFiles(const std::vector<std::string>& paths) {
    std::vector<Core::Ptr<Platform::Interfaces::IStream>> streams;
    for (const fs::path& local : ToLocalPaths(*this, paths))
        streams.push_back(Network::impl::OpenFileStream(local.string(), Platform::IO::GenericRead,
                                                        Platform::IO::FileShareRead | Platform::IO::FileShareDelete));
    return ToStreamList(streams);
}

std::vector<std::string> LocalStorageImpl::GetLocalFiles(const std::vector<std::string>& paths, bool,
                                                         bool skipMissing) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        const fs::path local = GetLocalPath(path);
        if (fs::exists(QueryStatus(local, "exists")))
            files.push_back(local.string());
        else if (!skipMissing)
            throw std::runtime_error("Missing file: /" + path);
    }
    return files;
}

Core::Ptr<Platform::Interfaces::IStream> LocalStorageImpl::OpenFilesAsStream(const std::vector<std::string>& paths,
                                                                             bool recursive,
                                                                             Data::Interfaces::IObjectList* metadata) {
    std::vector<FileRecord> records;
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        const fs::path local = GetLocalPath(path);
        if (!fs::is_directory(QueryStatus(local, "status")))
            records.emplace_back(MakeFileMetadata(path, local, false), local.string());
        else if (recursive)
            folders.push_back(local.string());
    }
    for (const std::string& folder : TopmostPaths(folders, '/')) {
        for (const fs::path& file : CollectFiles(folder)) {
            const std::string storagePath = RelativeGeneric(file, m_root);
            records.emplace_back(MakeFileMetadata(storagePath, file, false), file.string());
        }
    }
    if (metadata != nullptr) {
        for (const FileRecord& record : records) {
            if (record.first.IsEmpty())
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<Platform::Interfaces::IFileMetadata>());
            metadata->Add(record.first.GetRaw());
        }
    }
    return MakeMultiFileStream(records);
}

} // namespace ZR::Storage::impl
