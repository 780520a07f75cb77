# Checks the dynamic symbol table of libZR.Core.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
# Fails when the library exports anything other than ZRCore_* functions and the
# type information of Core::, ZR::Interfaces:: and Platform::Interfaces:: types, or
# when one of the expected exports below is missing.

cmake_minimum_required(VERSION 3.25)

# The exported functions of the library; every new export is added here.
set(expected_exports
    ZRCore_CreateDirectDatabaseAccessServiceClient
    ZRCore_CreateEncryptionInstanceAes256
    ZRCore_CreateCbcCipherInstanceWithRandomIV
    ZRCore_CreateCbcCipherInstanceWithIV
)

set(function_pattern "^ZRCore_[A-Za-z0-9_]+$")
set(typeinfo_pattern "^_ZT[IS]N(4Core|2ZR10Interfaces|8Platform10Interfaces)")
include("${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/CheckExportSurface.cmake")
