# Checks the dynamic symbol table of libZR.Foundation.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
# Fails when the library exports anything other than Data_* functions and the
# type information (typeinfo, typeinfo name) of Core:: and Data:: types, or when
# one of the expected exports below is missing.

cmake_minimum_required(VERSION 3.25)

# The exported functions of the library; every new export is added here.
set(expected_exports
    Data_CreateErrorCode
    Data_CreateString
    Data_CreateArray
    Data_CreateArray1
    Data_NewUuid
    Data_UuidToString
    Data_UuidFromString
    Data_UuidFromString1
    Data_CreateObjectList
    Data_CreateCurrentDateTime
    Data_CreateMinimumDateTime
    Data_CreateMaximumDateTime
    Data_CreateDateTimeFromIso8601
    Data_CreateDateTimeFromPosixTime
    Data_CreateDateTimeFromFileTime
    Data_CreateJsonDocument
    Data_CreateJsonDocument1
    Data_CreateXmlDocument
    Data_CreateHtmlDocument
    Data_CreateRtfDocument
    Data_DetectValueType
    Data_CreateVariantList
    Data_CreateVariantDictionary
    Data_CreateVariantPairList
    Data_CreateConfiguration
    Data_CreateArrayContainer
    Data_CreateArrayContainer1
    Data_CreateArrayContainerFromDataAndOffsets
    Data_CreateTypedArray
    Data_BindLifetime
    Data_CreateEncodingInstanceBase64
    Data_CreateEncodingInstanceBase64Url
    Data_CreateSecureString
    Data_CreateHashingInstanceMD5
    Data_CreateHashingInstanceSha1
    Data_CreateHashingInstanceSha2
    Data_CreateHashingInstanceHmacSha2
    Data_CreateEnum
    Data_CreateConstrainedValue
    Data_CreateAllowedValue
    Data_CreateSchema
    Data_ParseSchema
    Data_CreateTable
    Data_AppendPackedRow
    Data_CreatePackedRows
    Data_AddPackedRow
    Data_AppendPackedRows
    Data_FreePackedRows
    Data_CreateProperties
    Data_ResetProperties
    Data_SetPropertyValueAt
    Data_GetRawPropertyValueAt
    Data_JsonToTable
    Data_TableToJson
    Data_TableRowToJson
    Data_ParseCsv
    Data_ParseCsvWithErrors
    Data_ParseCsvWithSeparator
    Data_ConvertTableToCsv
)

set(function_pattern "^Data_[A-Za-z0-9_]+$")
set(typeinfo_pattern "^_ZT[IS]N(4Core|4Data)")
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/CheckExportSurface.cmake")
