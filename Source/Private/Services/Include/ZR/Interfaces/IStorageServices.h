#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Platform/Interfaces/IStream.h>

#include <cstdint>

namespace ZR::Api::Services {

// How two copies of one file are compared: by modification time or by content hash.
enum class SyncFileComparison : std::int32_t { TimeModified = 0, Hash = 1 };

} // namespace ZR::Api::Services

// Which copy wins when both sides changed a file.
enum class ConflictResolveStrategy : std::int32_t { Manual = 0, KeepLocal = 1, KeepRemote = 2, KeepNewer = 3 };

namespace ZR::Interfaces {

// One remote entry as the storage service describes it.
struct ZR_INTERFACE IPathInfo : Core::IObject {
    // Zero-terminated UTF-8, owned by the record.
    virtual const char* _abi_GetPath() = 0;
    virtual std::uint32_t _abi_GetPathLength() = 0;
    // 1 is a directory.
    virtual std::int32_t _abi_GetType() = 0;
    virtual std::int64_t _abi_GetSize() = 0;
    // The last-write text read as a date-time.
    virtual bool _abi_GetLastWrite(Data::Interfaces::IDateTime** out, Core::IErrorCode** error) = 0;
};

// Client of the storage service. Texts are zero-terminated UTF-8 storage paths ("/"
// separators, relative to the storage root); lists of paths hold IString elements.
// Every operation blocks until the service has answered.
struct ZR_INTERFACE IStorageServices : Core::IObject {
    // Path -> hash bytes.
    virtual bool _abi_GetHashes(Data::Interfaces::IObjectList* paths, Data::Interfaces::IVariantDictionary** out,
                                Core::IErrorCode** error) = 0;
    virtual bool _abi_GetAllHashes(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_ListFiles(const char* path, bool recursive, Data::Interfaces::IObjectList** out,
                                Core::IErrorCode** error) = 0;
    virtual bool _abi_ListAllFiles(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_DownloadFiles(const char* remotePath, const char* localPath, bool recursive, bool replaceChanged,
                                    Api::Services::SyncFileComparison comparison, Core::IErrorCode** error) = 0;
    // IDeserializedFile items.
    virtual bool _abi_DownloadToMemory(Data::Interfaces::IObjectList* paths, Data::Interfaces::IObjectList** out,
                                       bool ignoreSha, Core::IErrorCode** error) = 0;
    virtual bool _abi_UploadFiles(const char* localPath, const char* remotePath, bool recursive, bool replaceChanged,
                                  Api::Services::SyncFileComparison comparison, Core::IErrorCode** error) = 0;
    // A serialized multi-file container held in bytes.
    virtual bool _abi_UploadArray(Data::Interfaces::IArray* package, Api::Services::SyncFileComparison comparison,
                                  Core::IErrorCode** error) = 0;
    // paths may be null: every file.
    virtual bool _abi_SyncFolderFiles(const char* localFolder, Data::Interfaces::IObjectList* paths,
                                      ConflictResolveStrategy strategy, Api::Services::SyncFileComparison comparison,
                                      Core::IErrorCode** error) = 0;
    virtual bool _abi_SyncFolder(const char* localFolder, ConflictResolveStrategy strategy,
                                 Api::Services::SyncFileComparison comparison, Core::IErrorCode** error) = 0;
    // IFileMetadata items.
    virtual bool _abi_GetMetadata(Data::Interfaces::IObjectList* paths, Data::Interfaces::IObjectList** out,
                                  bool ignoreSha, Core::IErrorCode** error) = 0;
    virtual bool _abi_GetAllMetadata(Data::Interfaces::IObjectList** out, bool ignoreSha, Core::IErrorCode** error) = 0;
    // Null clears the key. Not synchronised: set it before the client is shared. The
    // error is never written.
    virtual void _abi_SetApiKey(Data::Interfaces::ISecureString* key, Core::IErrorCode** error) = 0;
};

struct ZR_INTERFACE IStorageServices1 : IStorageServices {
    virtual bool _abi_UploadStream(Platform::Interfaces::IStream* package, Api::Services::SyncFileComparison comparison,
                                   Core::IErrorCode** error) = 0;
    // IString items.
    virtual bool _abi_ListPaths(const char* path, bool recursive, bool includeDirectories,
                                Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    // The serialized multi-file container of the files.
    virtual bool _abi_DownloadToStream(Data::Interfaces::IObjectList* paths, Platform::Interfaces::IStream** out,
                                       bool ignoreSha, Core::IErrorCode** error) = 0;
    // Not implemented: always fails.
    virtual bool _abi_Reserved1(void* reserved1, void* reserved2, void* reserved3, void* reserved4, void* reserved5,
                                void* reserved6, void* reserved7, Core::IErrorCode** error) = 0;
    virtual bool _abi_DownloadToFolder(Data::Interfaces::IObjectList* paths, const char* localFolder, bool flatten,
                                       bool ignoreSha, Core::IErrorCode** error) = 0;
};

struct ZR_INTERFACE IStorageServices2 : IStorageServices1 {
    virtual bool _abi_GetFileContent(const char* path, Platform::Interfaces::IStream** out,
                                     Core::IErrorCode** error) = 0;
    virtual bool _abi_OpenRandomAccessStream(const char* serverPath, Platform::Interfaces::IStream** out,
                                             Core::IErrorCode** error) = 0;
    virtual bool _abi_PutFileContent(const char* path, Platform::Interfaces::IStream* content,
                                     Core::IErrorCode** error) = 0;
    virtual bool _abi_RemoveFile(const char* path, Core::IErrorCode** error) = 0;
    // Not implemented: always fails.
    virtual bool _abi_Reserved2(void* reserved1, void* reserved2, Core::IErrorCode** error) = 0;
    virtual bool _abi_DeleteDirectory(const char* path, bool recursive, Core::IErrorCode** error) = 0;
    // Pairs of path -> error (or nothing).
    virtual bool _abi_DeleteDirectories(Data::Interfaces::IObjectList* paths, Data::Interfaces::IVariantPairList** out,
                                        bool recursive, Core::IErrorCode** error) = 0;
    virtual bool _abi_MakeDirectory(const char* path, Core::IErrorCode** error) = 0;
    virtual bool _abi_MakeDirectories(Data::Interfaces::IObjectList* paths, Data::Interfaces::IVariantPairList** out,
                                      Core::IErrorCode** error) = 0;
    // IPathInfo items.
    virtual bool _abi_ListEntries(const char* path, bool recursive, bool includeDirectories,
                                  Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    // out stays null when the path does not exist.
    virtual bool _abi_GetPathInfo(const char* path, IPathInfo** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
