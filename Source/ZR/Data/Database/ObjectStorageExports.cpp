/*
 * Opens an object storage over a database table for callers of the exported functions, either with
 * the caller's table and column names or with a fixed set. Both functions check their inputs
 * inside Core::CallBoundary, build the object through OpenStorage and move it to the caller as the
 * last step, so a throw before that leaves out unwritten.
 */
#include <ZR/Data/Exports.h>

#include "DatabaseObjectStorageImpl.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <string>

namespace {

// The five names have the same type, so the compiler cannot catch two that are swapped; the order
// is table, key, size, last modified, data. The MakeObject result lives until the end of the full
// expression, so its raw pointer is still valid when the returned Ptr takes it.
Core::Ptr<Platform::Interfaces::IObjectStorage> OpenStorage(ZR::Interfaces::IDatabase* database, const char* table,
                                                            const char* key, const char* size, const char* lastModified,
                                                            const char* data) {
    return Core::Ptr<Platform::Interfaces::IObjectStorage>(
        Core::MakeObject<ZR::Data::impl::DatabaseObjectStorageImpl>(Core::Ptr<ZR::Interfaces::IDatabase>(database),
                                                                    table, key, size, lastModified, data)
            .GetRaw());
}

} // namespace

bool ZRData_OpenObjectStorageFromDatabase1(ZR::Interfaces::IDatabase* database, const char* table,
                                           const char* keyColumn, const char* sizeColumn,
                                           const char* lastModifiedColumn, const char* dataColumn,
                                           Platform::Interfaces::IObjectStorage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(database);
        Core::CheckNotNull(table);
        Core::CheckNotNull(keyColumn);
        Core::CheckNotNull(sizeColumn);
        Core::CheckNotNull(lastModifiedColumn);
        Core::CheckNotNull(dataColumn);
        Core::Ptr<Platform::Interfaces::IObjectStorage> storage =
            OpenStorage(database, table, keyColumn, sizeColumn, lastModifiedColumn, dataColumn);
        storage.MoveTo(out);
        return true;
    });
}

bool ZRData_OpenObjectStorageFromDatabase(ZR::Interfaces::IDatabase* database,
                                          Platform::Interfaces::IObjectStorage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(database);
        // These column names equal the default arguments of SqlDialect::CreateColumns, so a change
        // to one set has to be made in the other too.
        Core::Ptr<Platform::Interfaces::IObjectStorage> storage =
            OpenStorage(database, "__objectstorage", "Key", "Size", "LastModified", "Data");
        storage.MoveTo(out);
        return true;
    });
}
