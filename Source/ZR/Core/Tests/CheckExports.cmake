# Checks the dynamic symbol table of libZR.Core.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
# Fails when the library exports anything other than ZRCore_* functions (no mangled
# names), or
# when one of the expected exports below is missing.

cmake_minimum_required(VERSION 3.25)

# The exported functions of the library; every new export is added here.
set(expected_exports
    ZRCore_CreateDirectDatabaseAccessServiceClient
    ZRCore_CreateHttpStorageClientInstance
    ZRCore_CreateObjectStorageClientInstance
    ZRCore_CreateLocalStorageController
    ZRCore_CreateRemoteStorageController
    ZRCore_CreateEncryptionInstanceAes256
    ZRCore_CreateCbcCipherInstanceWithRandomIV
    ZRCore_CreateCbcCipherInstanceWithIV
    ZRCore_CreateExtensionContext
    ZRCore_GetGlobalExtensionContext
    ZRCore_SetGlobalExtensionContext
    ZRCore_AddModulesFromPath
    ZRCore_CreateExtensionContextFromPath
    ZRCore_CreateExtensionContextFromPaths
    ZRCore_CreateExtensionHotReload
    ZRCore_CreateExtensionHotReload1
    ZRCore_QueryInterface
    ZRCore_CreateHttpControllerInstance
    ZRCore_CreateHttpEndpointInstance
    ZRCore_CreateHttpContractDescriptorInstance
    ZRCore_CreateHttpMessageInstance
    ZRCore_CreateHttpMessageInstanceFromStream
    ZRCore_CreateHttpMessageInstanceFromHeadersAndStream
    ZRCore_CreateHttpResultInstanceFromHttpContext
    ZRCore_CreateHttpResultInstanceFromErrorCode
    ZRCore_CreateNodeEngine
    ZRCore_CreateNodeEngineMetadata
    ZRCore_SetLogger
)

set(exact_exports TRUE)
set(function_pattern "^ZRCore_[A-Za-z0-9_]+$")
# No type information either: casts across libraries compare type names.
set(typeinfo_pattern "^$")
include("${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/CheckExportSurface.cmake")
