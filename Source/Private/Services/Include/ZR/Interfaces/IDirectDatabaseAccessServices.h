#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IUrl.h>

#include <cstdint>

namespace ZR::Interfaces {

// Client of the direct database access service. Every request operation hands out a
// task whose result is the converted answer; results and failures are delivered
// through the alertable waits of the thread that made the call. Names are
// zero-terminated UTF-8; a query comes with its size in bytes.
struct ZR_INTERFACE IDirectDatabaseAccessServices : Core::IObject {
    // Null removes the key. Set it before requests are made; it is not synchronised.
    virtual void SetApiKey(::Data::Interfaces::ISecureString* key, Core::IErrorCode** error) = 0;
    // The service address, valid while the client lives; no reference is added.
    virtual Platform::Interfaces::IUrl* GetUrl() = 0;
    virtual bool GetDatabasesAsync(Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    virtual bool GetDatabaseNamesAsync(Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    virtual bool GetDatabaseTablesAsync(const char* database, Platform::Interfaces::IAsyncTask** task,
                                        Core::IErrorCode** error) = 0;
    virtual bool GetDatabaseTableColumnsAsync(const char* database, const char* table,
                                              Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    virtual void QueryAsync(const char* database, const char* query, std::uint64_t querySize,
                            Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    virtual void ExecuteAsync(const char* database, const char* statement, std::uint64_t statementSize,
                              Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    // Statements are pairs of (query text, result name).
    virtual void QueryMultipleAsync(const char* database, ::Data::Interfaces::IVariantPairList* statements,
                                    Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    virtual void ExecuteMultipleAsync(const char* database, ::Data::Interfaces::IVariantPairList* statements,
                                      Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    virtual bool StreamAsync(const char* database, Platform::Interfaces::IAsyncTask** task,
                             Core::IErrorCode** error) = 0;
    // The key with one added reference; stays null when none is set.
    virtual bool GetApiKey(::Data::Interfaces::ISecureString** key, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
