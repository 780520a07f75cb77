/*
 * Two exported functions that build a connection description and a data source description and
 * hand each to the caller as an interface pointer. The work runs inside CallBoundary, so a failure
 * reaches the caller through error and not as a C++ exception.
 */
#include <ZR/Data/Exports.h>

#include "DataSourceMetadataImpl.h"
#include "DatabaseConnectionInfoImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>

ZR_EXPORT bool ZRData_CreateDatabaseConnectionInfo(const char* name, Data::Interfaces::ISecureString* connectionString,
                                                   const char* driver, std::int32_t kind,
                                                   ZR::Interfaces::IDatabaseConnectionInfo** out,
                                                   Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // driver is left unchecked: DatabaseConnectionInfoImpl turns a null driver into the empty
        // text.
        Core::CheckNotNull(name);
        Core::CheckNotNull(connectionString);
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IDatabaseConnectionInfo>(
            Core::MakeObject<ZR::Data::impl::DatabaseConnectionInfoImpl>(name, connectionString, driver, kind))
            .MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRData_CreateDataSourceMetadata(Data::Interfaces::IVariantDictionary* values,
                                               Data::Interfaces::ISchema* schema,
                                               Data::Interfaces::IJsonDocument* geometryStyle,
                                               ZR::Interfaces::IDataSourceMetadata** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Just out is checked here, as the constructor takes a null for values, schema and
        // geometryStyle alike.
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IDataSourceMetadata>(
            Core::MakeObject<ZR::Data::impl::DataSourceMetadataImpl>(values, schema, geometryStyle))
            .MoveTo(out);
        return true;
    });
}
