# Checks the dynamic symbol table of libPixmill.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)

# The exported functions of the library; every new export is added here.
set(expected_exports
    CreateTiffImage
    OpenImageA
    OpenTiffImageA
    OpenTiffImage
    ConvertImageToTiffImage
    CreateImageFromMemoryStream
    Pixmill_CreateImageFromStream
    Pixmill_CreateMultiChannelTiffImage
    Pixmill_CropImageLocal
    Pixmill_LoadImage
    Pixmill_ResampleImageLocal
    CreateTransformFromParams
    CreateTransformFromMatrix4d
    Pixmill_SaveTiffImageWhileFilled
    Pixmill_GetLastError
    Pixmill_OpenImageAsStored
)

# The names have no common prefix: exactly the functions above, nothing else.
set(function_pattern "^[A-Za-z][A-Za-z0-9_]*$")
set(typeinfo_pattern "^_ZT[IS]N(4Core|4Data|7Pixmill)")
set(exact_exports TRUE)
include("${CMAKE_CURRENT_LIST_DIR}/../../../cmake/CheckExportSurface.cmake")

# GDAL is loaded when an image is first read or written: the library binds none of its
# functions at load, so a program linking it does not load GDAL at its start.
execute_process(COMMAND ${NM} -D --undefined-only "${LIBRARY}" OUTPUT_VARIABLE undefined RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} cannot read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t](GDAL|CPL|CSL|OGR|OSR|VSI)[A-Za-z0-9_]*" bound "${undefined}")
if(bound)
  message(FATAL_ERROR "${LIBRARY} binds GDAL's functions at load:${bound}")
endif()
