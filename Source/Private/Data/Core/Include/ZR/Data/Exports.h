#pragma once

#include <ZR/Interfaces/IColorMap.h>
#include <ZR/Interfaces/IDataSourceMetadata.h>
#include <ZR/Interfaces/IDatabaseConnectionInfo.h>
#include <ZR/Interfaces/IExpressionSolver.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Interfaces/ILineReader.h>
#include <ZR/Interfaces/ISpatioTemporalDatabase.h>
#include <ZR/Interfaces/ITaskScheduler.h>
#include <ZR/Interfaces/IZipStream.h>
#include <ZR/Interfaces/IZipStreamReader.h>

#include <Platform/Interfaces/IObjectStorage.h>
#include <Platform/Interfaces/IStream.h>
#include <Platform/Interfaces/IUrl.h>

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Data/Structures/Variant.h>

namespace ZR::Interfaces {
// The client of the direct database access service (ZR.Core).
struct IDirectDatabaseAccessServices;
// A database and one connection of it (the database layer).
struct IDatabase;
struct IConnection;
} // namespace ZR::Interfaces

// The exported functions of ZR.Data. Each returns false on failure and reports it
// through the last parameter; a result out-parameter must be non-null and empty.

ZR_EXPORT bool ZRData_CreateFilterWithValue(const char* field, const Data::Structures::_VARIANT* value,
                                            ZR::Interfaces::IFilter** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRData_CreateFilterWithValues(const char* field, Data::Interfaces::IVariantList* values,
                                             ZR::Interfaces::IFilter** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRData_CreateFilterStringOperator(const char* field, const char* operatorText,
                                                 const Data::Structures::_VARIANT* value, ZR::Interfaces::IFilter** out,
                                                 Core::IErrorCode** error);
ZR_EXPORT bool ZRData_CreateFilterEnumOperator(const char* field, int operatorCode,
                                               const Data::Structures::_VARIANT* value, ZR::Interfaces::IFilter** out,
                                               Core::IErrorCode** error);
ZR_EXPORT bool ZRData_FilterTable(Data::Interfaces::ITable* table, ZR::Interfaces::IFilter* filter,
                                  Data::Interfaces::ITable** out, Core::IErrorCode** error);
// Does nothing: the library writes to the one application logger.
ZR_EXPORT void ZRData_SetLogger(void* logger);

// An inflating stream over raw deflate data, and over gzip data (every member).
ZR_EXPORT bool ZRData_ReadDeflate(Platform::Interfaces::IStream* source, Platform::Interfaces::IStream** out,
                                  Core::IErrorCode** error);
ZR_EXPORT bool ZRData_ReadGZip(Platform::Interfaces::IStream* source, Platform::Interfaces::IStream** out,
                               Core::IErrorCode** error);
// A line reader; buffer size 0 selects 1 MiB, a null or empty separator is detected.
ZR_EXPORT bool ZRData_CreateLineReader(Platform::Interfaces::IStream* stream, std::uint64_t bufferSize,
                                       const char* separator, ZR::Interfaces::ILineReader** out,
                                       Core::IErrorCode** error);

// A zip reader over a seekable stream holding an archive.
ZR_EXPORT bool ZRData_CreateZipStreamReader(Platform::Interfaces::IStream* source,
                                            ZR::Interfaces::IZipStreamReader** out, Core::IErrorCode** error);
// Writes every file entry of the archive below the directory (created when missing).
// Only relative, normalised names are written, never through symbolic links.
ZR_EXPORT bool ZRData_ExtractZipToDirectory(Platform::Interfaces::IStream* zip, const char* directory, void* ignored,
                                            Core::IErrorCode** error);

// A zip writer of version 20 or 45 (ZIP64); buffer size 0 selects 131072.
ZR_EXPORT bool ZRData_CreateZipStream1(int version, int bufferSize, ZR::Interfaces::IZipStream** out,
                                       Core::IErrorCode** error);
// The same with version 45 and the default buffer size.
ZR_EXPORT bool ZRData_CreateZipStream(ZR::Interfaces::IZipStream** out, Core::IErrorCode** error);

// A preset colour map (type 0-26) with the given number of slots.
ZR_EXPORT bool ZRData_CreateColorMapFromType(int type, int length, int reserved, ZR::Interfaces::IColorMap** out,
                                             Core::IErrorCode** error);
// A colour map from nValues colours (four floats each), at the given values (nValues
// floats) or evenly spaced when values is null.
ZR_EXPORT bool ZRData_CreateUserDefinedColorMap(const char* name, const char* group, int nValues,
                                                Data::Interfaces::IArray* values, Data::Interfaces::IArray* colors,
                                                int length, bool interpolate, ZR::Interfaces::IColorMap** out,
                                                Core::IErrorCode** error);

// Connection information; the connection text stays in the caller's secure string.
ZR_EXPORT bool ZRData_CreateDatabaseConnectionInfo(const char* name, Data::Interfaces::ISecureString* connectionString,
                                                   const char* driver, std::int32_t kind,
                                                   ZR::Interfaces::IDatabaseConnectionInfo** out,
                                                   Core::IErrorCode** error);
// Data-source metadata from text values (string keys and values only), a schema and a
// geometry style, each optional.
ZR_EXPORT bool ZRData_CreateDataSourceMetadata(Data::Interfaces::IVariantDictionary* values,
                                               Data::Interfaces::ISchema* schema,
                                               Data::Interfaces::IJsonDocument* geometryStyle,
                                               ZR::Interfaces::IDataSourceMetadata** out, Core::IErrorCode** error);

// CSV text (size bytes) as a table; cells that cannot be read are logged, not failed.
ZR_EXPORT bool ZRData_ParseCsv(const char* data, std::size_t size, Data::Interfaces::ITable** out,
                               Core::IErrorCode** error);
// The table as CSV text (RFC 4180 quoting) with a one-character separator.
ZR_EXPORT bool ZRData_TableToCsv(Data::Interfaces::ITable* table, char separator, bool quoteAllText,
                                 Data::Interfaces::IString** out, Core::IErrorCode** error);

// An expression solver over the expression text.
ZR_EXPORT bool ZRData_CreateExpressionSolver(const char* expression, ZR::Interfaces::IExpressionSolver** out,
                                             Core::IErrorCode** error);
// Checks its arguments, then always fails with "Function not implemented".
ZR_EXPORT bool ZRData_FilterTableByExpressionString(Data::Interfaces::ITable* table, const char* expression,
                                                    Data::Interfaces::ITable** out, Core::IErrorCode** error);

// Task-scheduler database at a file path (never read as an SQLite URI). Read-only needs
// an existing file; a writable open creates the file and its tables, in WAL mode.
ZR_EXPORT bool ZRData_OpenTaskSchedulerDatabase(const char* path, bool writable, ZR::Interfaces::ITaskScheduler** out,
                                                Core::IErrorCode** error);
// A private in-memory task-scheduler database.
ZR_EXPORT bool ZRData_CreateInMemoryTaskSchedulerlDatabase(ZR::Interfaces::ITaskScheduler** out,
                                                           Core::IErrorCode** error);
// Run times of a recurrence within [windowStart, windowEnd], ascending, as date-times.
ZR_EXPORT bool ZRData_BuildTaskPlan(std::int32_t pattern, std::int32_t amount, std::int32_t repetitions,
                                    std::int32_t bitField, Data::Interfaces::IDateTime* rangeStart,
                                    Data::Interfaces::IDateTime* rangeEnd, Data::Interfaces::IDateTime* windowStart,
                                    Data::Interfaces::IDateTime* windowEnd, Data::Interfaces::IObjectList** out,
                                    Core::IErrorCode** error);

// Spatio-temporal database in a SQLite file, or in memory under an SQLite URI ending in
// "?mode=memory" or "?mode=memory&cache=shared". Read-only needs an existing file and
// changes nothing in it; a writable open creates the file and its missing tables.
ZR_EXPORT bool ZRData_OpenSpatioTemporalDatabase(const char* path, bool writable,
                                                 ZR::Interfaces::ISpatioTemporalDatabase** out,
                                                 Core::IErrorCode** error);
// A private in-memory spatio-temporal database.
ZR_EXPORT bool ZRData_CreateInMemorySpatioTemporalDatabase(ZR::Interfaces::ISpatioTemporalDatabase** out,
                                                           Core::IErrorCode** error);
// Spatio-temporal database in a database of the direct database access service,
// addressed by "<service address>/databases/<name>"; the key may be null. The first
// opens it read-only.
ZR_EXPORT bool ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService(const char* url,
                                                                     Data::Interfaces::ISecureString* apiKey,
                                                                     ZR::Interfaces::ISpatioTemporalDatabase** out,
                                                                     Core::IErrorCode** error);
ZR_EXPORT bool ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService2(const char* url,
                                                                      Data::Interfaces::ISecureString* apiKey,
                                                                      bool writable,
                                                                      ZR::Interfaces::ISpatioTemporalDatabase** out,
                                                                      Core::IErrorCode** error);
// Over an existing client of the service, which the database holds a reference to.
ZR_EXPORT bool ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService3(
    ZR::Interfaces::IDirectDatabaseAccessServices* client, const char* database, bool writable,
    ZR::Interfaces::ISpatioTemporalDatabase** out, Core::IErrorCode** error);
// Whether the file holds the tables of a spatio-temporal database; the second
// parameter is checked like an out-parameter and never written.
ZR_EXPORT bool ZRData_IsSpatioTemporalDatabase(const char* path, ZR::Interfaces::ISpatioTemporalDatabase** out,
                                               Core::IErrorCode** error);

// Databases. A SQLite path is a file, or "file:<name>?mode=memory&cache=shared" for a
// shared in-memory database that lives as long as the database object.
ZR_EXPORT bool ZRData_OpenSqliteDatabase(const char* name, const char* path, bool readOnly,
                                         ZR::Interfaces::IDatabase** out, Core::IErrorCode** error);
// Nothing is connected here; the connection text stays in the caller's secure string.
ZR_EXPORT bool ZRData_OpenOdbcDatabase(const char* name, Data::Interfaces::ISecureString* connectionString,
                                       ZR::Interfaces::IDatabase** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRData_OpenPostgresDatabase(const char* name, Data::Interfaces::ISecureString* connectionString,
                                           ZR::Interfaces::IDatabase** out, Core::IErrorCode** error);
// "Server=...;Database=...;ApiKey=..."; the server must be https (http only to a
// loopback host). The second passes its flag to every connection.
ZR_EXPORT bool ZRData_OpenRemoteDatabase(const char* name, Data::Interfaces::ISecureString* connectionString,
                                         ZR::Interfaces::IDatabase** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRData_OpenRemoteDatabase2(const char* name, Data::Interfaces::ISecureString* connectionString,
                                          bool connectionFlag, ZR::Interfaces::IDatabase** out,
                                          Core::IErrorCode** error);
// The server URL, the database name (empty when none) and the API key (left null when
// none) of a remote connection string; the outputs are set one after the other.
ZR_EXPORT bool ZRData_RemoteDatabaseConnectionStringToUrlAndApiKey(Data::Interfaces::ISecureString* connectionString,
                                                                   Platform::Interfaces::IUrl** url,
                                                                   Data::Interfaces::IString** database,
                                                                   Data::Interfaces::ISecureString** apiKey,
                                                                   Core::IErrorCode** error);
// Runs (SQL text, result name) pairs in order; the result is a SQLite database image
// with "__RESULTSTATUS" and one table per named statement that returned columns.
ZR_EXPORT bool ZRData_ExecuteStatements(ZR::Interfaces::IDatabase* database,
                                        Data::Interfaces::IVariantPairList* statements, Data::Interfaces::IArray** out,
                                        Core::IErrorCode** error);
// A SQLite database over a database image. Read-only works on the caller's bytes in
// place (they must stay valid and unchanged while the database lives); writable works
// on a copy.
ZR_EXPORT bool ZRData_OpenSqliteDatabaseFromMemoryBlob(const char* name, const void* data, std::size_t size,
                                                       bool readOnly, ZR::Interfaces::IDatabase** out,
                                                       Core::IErrorCode** error);
// A SQLite database image holding the tables of the list (each an ITable).
ZR_EXPORT bool ZRData_CreateSqliteDatabaseBlob(Data::Interfaces::IObjectList* tables, Data::Interfaces::IArray** out,
                                               Core::IErrorCode** error);

// A read-only stream over one blob cell of length bytes; each read is one query for
// exactly the bytes asked for. Must not be read on the connection's worker thread.
ZR_EXPORT bool ZRData_OpenDatabaseStream(ZR::Interfaces::IConnection* connection, void* ignored, std::uint64_t length,
                                         const char* table, const char* keyColumn, const char* keyValue,
                                         const char* dataColumn, bool sequential, Platform::Interfaces::IStream** out,
                                         Core::IErrorCode** error);
// Object storage in a table of the database (created when missing): the key column,
// its size, last-modified (milliseconds since 1970 UTC) and data columns.
ZR_EXPORT bool ZRData_OpenObjectStorageFromDatabase1(ZR::Interfaces::IDatabase* database, const char* table,
                                                     const char* keyColumn, const char* sizeColumn,
                                                     const char* lastModifiedColumn, const char* dataColumn,
                                                     Platform::Interfaces::IObjectStorage** out,
                                                     Core::IErrorCode** error);
// The same in "__objectstorage" with the columns "Key", "Size", "LastModified", "Data".
ZR_EXPORT bool ZRData_OpenObjectStorageFromDatabase(ZR::Interfaces::IDatabase* database,
                                                    Platform::Interfaces::IObjectStorage** out,
                                                    Core::IErrorCode** error);
// Writes every file entry of the archive under "<prefix without trailing />/<name>";
// names pass the checks of an extraction into a folder. False when an entry was not
// written (the others still are).
ZR_EXPORT bool ZRData_ExtractZipToObjectStorage(Platform::Interfaces::IStream* zip,
                                                Platform::Interfaces::IObjectStorage* storage, const char* prefix,
                                                void* ignored, Core::IErrorCode** error);
