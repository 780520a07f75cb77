# Checks the dynamic symbol table of libIsolines.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)

set(expected_exports
    CreateObjectIsolines
    CreateMatrix
    CreateQuantizer
    CreateCooccurrenceAnalysis
    CreateCooccurrenceAnalysisOptimized
    CreateCooccurrenceAnalysisOptimizedInvariant
    CreateFeatureExtraction
)

# The names have no common prefix: exactly the functions above, nothing else.
set(function_pattern "^[A-Za-z][A-Za-z0-9_]*$")
set(typeinfo_pattern "^_ZT[IS]N(4Core|10Algorithms)")
set(exact_exports TRUE)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/CheckExportSurface.cmake")
