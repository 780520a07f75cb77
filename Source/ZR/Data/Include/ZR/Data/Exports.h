#pragma once

#include <ZR/Interfaces/IFilter.h>
#include <ZR/Interfaces/ILineReader.h>
#include <ZR/Interfaces/IZipStream.h>
#include <ZR/Interfaces/IZipStreamReader.h>

#include <Platform/Interfaces/IStream.h>

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Structures/Variant.h>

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
