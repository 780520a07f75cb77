# Checks the dynamic symbol table of libZR.Spatial.Database.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
# Fails when the library exports a function other than its six, or lacks one of them;
# no type information either: casts across libraries compare type names.

cmake_minimum_required(VERSION 3.25)

set(expected_exports
    ZRSpatialDatabase_OpenGeopackageDatabase
    ZRSpatialDatabase_OpenGeopackageDatabaseFromMemoryBlob
    ZRSpatialDatabase_OpenOdbcDatabase
    ZRSpatialDatabase_OpenPostgresDatabase
    ZRSpatialDatabase_OpenRemoteDatabase
    ZRSpatialDatabase_OpenRemoteSpatioTemporalDatabaseFromDdaService
)

set(exact_exports TRUE)
set(function_pattern "^ZRSpatialDatabase_[A-Za-z0-9_]+$")
set(typeinfo_pattern "^$")
include("${CMAKE_CURRENT_LIST_DIR}/../../../../../cmake/CheckExportSurface.cmake")
