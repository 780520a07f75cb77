# Checks the dynamic symbol table of libZR.Data.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
# Fails when the library exports anything other than ZRData_* functions and the
# type information (typeinfo, typeinfo name) of Core::, Data:: and ZR::Interfaces::
# types and of the filter implementation, or when
# one of the expected exports below is missing.

cmake_minimum_required(VERSION 3.25)

# The exported functions of the library; every new export is added here.
set(expected_exports
    ZRData_CreateFilterWithValue
    ZRData_CreateFilterWithValues
    ZRData_CreateFilterStringOperator
    ZRData_CreateFilterEnumOperator
    ZRData_FilterTable
    ZRData_SetLogger
    ZRData_ReadDeflate
    ZRData_ReadGZip
    ZRData_CreateLineReader
    ZRData_CreateZipStreamReader
    ZRData_ExtractZipToDirectory
    ZRData_CreateZipStream1
    ZRData_CreateZipStream
    ZRData_CreateColorMapFromType
    ZRData_CreateUserDefinedColorMap
    ZRData_CreateDatabaseConnectionInfo
    ZRData_CreateDataSourceMetadata
    ZRData_ParseCsv
    ZRData_TableToCsv
    ZRData_CreateExpressionSolver
    ZRData_FilterTableByExpressionString
    ZRData_OpenSpatioTemporalDatabase
    ZRData_CreateInMemorySpatioTemporalDatabase
    ZRData_IsSpatioTemporalDatabase
    ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService
    ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService2
    ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService3
    ZRData_OpenTaskSchedulerDatabase
    ZRData_CreateInMemoryTaskSchedulerlDatabase
    ZRData_BuildTaskPlan
    ZRData_OpenSqliteDatabase
    ZRData_OpenOdbcDatabase
    ZRData_OpenPostgresDatabase
    ZRData_OpenRemoteDatabase
    ZRData_OpenRemoteDatabase2
    ZRData_RemoteDatabaseConnectionStringToUrlAndApiKey
    ZRData_ExecuteStatements
    ZRData_OpenSqliteDatabaseFromMemoryBlob
    ZRData_CreateSqliteDatabaseBlob
    ZRData_OpenDatabaseStream
    ZRData_OpenObjectStorageFromDatabase1
    ZRData_OpenObjectStorageFromDatabase
    ZRData_ExtractZipToObjectStorage
)
# All 43 exports of the library, and no other function.
set(exact_exports TRUE)

set(function_pattern "^ZRData_[A-Za-z0-9_]+$")
set(typeinfo_pattern "^_ZT[IS]N(4Core|4Data|2ZR10Interfaces|2ZR4Data4impl10FilterImplE)")
include("${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/CheckExportSurface.cmake")
