#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITable.h>
#include <Platform/Interfaces/IStream.h>

#include <cstdint>

namespace ZR::Interfaces {

// A folder tree seen as a small file system: a root, a current directory and UTF-8
// paths with "/" separators. Paths are normalised below the root, so none leaves it.
// Lists of paths hold IString elements; times are milliseconds since 1970 UTC.
struct ZR_INTERFACE IStorage : Core::IObject {
    // 0 local folder, 1 storage service with a local cache.
    virtual std::int32_t _abi_GetStorageType() = 0;
    virtual bool _abi_GetLocalRoot(Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_GetAbsolutePath(const char* path, Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_GetCurrentDirectory(Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_SetCurrentDirectory(const char* path, Core::IErrorCode** error) = 0;
    virtual bool _abi_OpenFile(const char* path, Platform::Interfaces::IStream** out) = 0;
    // IStream items, one per path.
    virtual bool _abi_OpenFiles(Data::Interfaces::IObjectList* paths, Data::Interfaces::IObjectList** out) = 0;
    // Columns "SLR_PATH", "SLR_IS_DIR" and, unless pathsOnly, "SLR_MODIFIED", "SLR_SIZE".
    virtual bool _abi_List(const char* path, bool includeDirectories, bool recursive, bool pathsOnly,
                           Data::Interfaces::ITable** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_Exists(const char* path, Core::IErrorCode** error) = 0;
    // Outside file names, copied into the target folder.
    virtual bool _abi_ImportFiles(Data::Interfaces::IObjectList* paths, const char* targetFolder, bool recursive,
                                  bool contentsOnly, Core::IErrorCode** error) = 0;
    virtual bool _abi_ExportFiles(Data::Interfaces::IObjectList* paths, const char* destination, bool recursive,
                                  bool contentsOnly, Core::IErrorCode** error) = 0;
    virtual bool _abi_GetLocalPath(const char* path, Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_CreateDirectories(const char* path, Core::IErrorCode** error) = 0;
    virtual bool _abi_Delete(const char* path, Core::IErrorCode** error) = 0;
    // Not implemented: always fails.
    virtual bool _abi_Reserved(void* reserved1, void* reserved2, Core::IErrorCode** error) = 0;
    // The controller's own option set, not a copy.
    virtual bool _abi_GetOptions(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_SetOptions(Data::Interfaces::IProperties* options, Core::IErrorCode** error) = 0;
    // IString items: local file names.
    virtual bool _abi_GetLocalFiles(Data::Interfaces::IObjectList* paths, bool fetch, bool skipMissing,
                                    Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    // A serialized multi-file container; metadata (may be null) receives IFileMetadata items.
    virtual bool _abi_OpenFilesAsStream(Data::Interfaces::IObjectList* paths, bool recursive,
                                        Data::Interfaces::IObjectList** metadata, Platform::Interfaces::IStream** out,
                                        Core::IErrorCode** error) = 0;
    virtual bool _abi_WriteFileFromStream(const char* folder, const char* name, Platform::Interfaces::IStream* data,
                                          std::uint64_t modified, Core::IErrorCode** error) = 0;
    virtual bool _abi_WriteFileFromArray(const char* folder, const char* name, Data::Interfaces::IArray* data,
                                         std::uint64_t modified, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
