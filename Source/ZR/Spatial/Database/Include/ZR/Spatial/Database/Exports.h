#pragma once

#include <ZR/Interfaces/IDatabase.h>

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/ISecureString.h>

#include <cstdint>

// The exported functions of ZR.Spatial.Database. Each builds one database object
// (nothing is connected or read) and hands it out with one reference; on failure it
// returns false and reports through the last parameter (only when it points to null).
// The database out-parameter must be non-null and empty.

// A GeoPackage file; readOnly goes to every connection.
ZR_EXPORT bool ZRSpatialDatabase_OpenGeopackageDatabase(const char* name, const char* path, bool readOnly,
                                                        ZR::Interfaces::IDatabase** database, Core::IErrorCode** error);
// A GeoPackage image in memory. Read-only works on the caller's bytes in place, which
// must then stay valid and unchanged while the database or a connection of it lives;
// writable works on a copy.
ZR_EXPORT bool ZRSpatialDatabase_OpenGeopackageDatabaseFromMemoryBlob(const char* name, const void* data,
                                                                      std::uint64_t size, bool readOnly,
                                                                      ZR::Interfaces::IDatabase** database,
                                                                      Core::IErrorCode** error);
// An ODBC data source by its driver connection string.
ZR_EXPORT bool ZRSpatialDatabase_OpenOdbcDatabase(const char* name, Data::Interfaces::ISecureString* connectionString,
                                                  ZR::Interfaces::IDatabase** database, Core::IErrorCode** error);
// A PostgreSQL database by its libpq connection string.
ZR_EXPORT bool ZRSpatialDatabase_OpenPostgresDatabase(const char* name,
                                                      Data::Interfaces::ISecureString* connectionString,
                                                      ZR::Interfaces::IDatabase** database, Core::IErrorCode** error);
// The databases of a direct database access service: "Server=...;Database=...;ApiKey=...".
// The server must be https (plain http only to a loopback host). With queryMode the
// plain statements of its connections go through the service's read operation.
ZR_EXPORT bool ZRSpatialDatabase_OpenRemoteDatabase(const char* name, Data::Interfaces::ISecureString* connectionString,
                                                    bool queryMode, ZR::Interfaces::IDatabase** database,
                                                    Core::IErrorCode** error);
// Reserved: always fails with "Function not implemented".
ZR_EXPORT bool ZRSpatialDatabase_OpenRemoteSpatioTemporalDatabaseFromDdaService(void* first, void* second, void* third,
                                                                                void* fourth, Core::IErrorCode** error);
