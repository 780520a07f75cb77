# Checks the dynamic symbol table of libZR.Workspace.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
# Fails when the library exports anything other than the ZRWorkspace_* functions below
# (no mangled names, no type information), or when one of them is missing.

cmake_minimum_required(VERSION 3.25)

# The exported functions of the library; every new export is added here.
set(expected_exports
    ZRWorkspace_CreateInMemory
    ZRWorkspace_CreateOnFilesystem
    ZRWorkspace_GenerateDefaultSecret
    ZRWorkspace_SetLogger
)

set(exact_exports TRUE)
set(function_pattern "^ZRWorkspace_[A-Za-z0-9_]+$")
# No type information either: casts across libraries compare type names.
set(typeinfo_pattern "^$")
include("${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/CheckExportSurface.cmake")
