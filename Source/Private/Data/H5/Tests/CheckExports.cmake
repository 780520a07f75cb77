# Checks the dynamic symbol table of libZR.Data.H5.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)

set(expected_exports
    ZRDataH5_OpenFile
    ZRDataH5_OpenDataset
    ZRDataH5_OpenNodeFromDataset
)

set(function_pattern "^ZRDataH5_[A-Za-z0-9_]+$")
set(typeinfo_pattern "^_ZT[IS]N(4Core|2ZR10Interfaces)")
set(exact_exports TRUE)
include("${CMAKE_CURRENT_LIST_DIR}/../../../../../cmake/CheckExportSurface.cmake")
