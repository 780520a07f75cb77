/*
 * Declares the library's flat entry points, most of them creators that hand back an interface
 * pointer through out and report success as a bool. Those with an error parameter can also give a
 * reason. Names ending in 1 are variants of the same operation with more parameters. The headers
 * included at the end add the remaining groups, so including this one brings those in too.
 */
#pragma once

// The exported functions of ZR.Foundation.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IXmlDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>
#include <Data/Structures/Uuid.h>
#include <Data/Structures/ValueType.h>

#include <cstddef>

namespace Data::Interfaces {
// Forward declarations are enough here, because these interfaces appear below only as pointers.
struct IVariantList;
struct IVariantDictionary;
struct IVariantPairList;
struct IConfiguration;
} // namespace Data::Interfaces

// Error codes
ZR_EXPORT bool Data_CreateErrorCode(const char* message, std::size_t length, int code, Core::IErrorCode** out);

// Strings
ZR_EXPORT void Data_CreateString(Data::Interfaces::IString** out);

// Byte arrays
ZR_EXPORT bool Data_CreateArray(Data::Interfaces::IArray** out);
ZR_EXPORT bool Data_CreateArray1(std::size_t capacity, Data::Interfaces::IArray** out, Core::IErrorCode** error);

// Identifiers
ZR_EXPORT bool Data_NewUuid(Data::Structures::_UUID* out);
ZR_EXPORT bool Data_UuidToString(const Data::Structures::_UUID* uuid, Data::Interfaces::IString** out);
// Takes no length, so the text itself has to mark its end; the variant below takes one and can
// read a piece of a longer text.
ZR_EXPORT bool Data_UuidFromString(const char* text, Data::Structures::_UUID* out);
ZR_EXPORT bool Data_UuidFromString1(const char* text, std::size_t length, Data::Structures::_UUID* out);

// Object lists
ZR_EXPORT bool Data_CreateObjectList(Data::Interfaces::IObjectList** out);

// Date and time
ZR_EXPORT bool Data_CreateCurrentDateTime(Data::Interfaces::IDateTime** out);
ZR_EXPORT bool Data_CreateMinimumDateTime(Data::Interfaces::IDateTime** out);
ZR_EXPORT bool Data_CreateMaximumDateTime(Data::Interfaces::IDateTime** out);
// The one date-time creator here with an error parameter, which lets a text that cannot be read be
// reported with a message.
ZR_EXPORT bool Data_CreateDateTimeFromIso8601(const char* text, Data::Interfaces::IDateTime** out,
                                              Core::IErrorCode** error);
// The seconds are signed, so times before 1970 are negative.
ZR_EXPORT bool Data_CreateDateTimeFromPosixTime(std::int64_t seconds, Data::Interfaces::IDateTime** out);
// Counts 100 ns ticks from 1601 rather than seconds from 1970: 1970-01-01 UTC is tick
// 116444736000000000.
ZR_EXPORT bool Data_CreateDateTimeFromFileTime(std::uint64_t fileTime, Data::Interfaces::IDateTime** out);

// JSON, XML, HTML and RTF documents
ZR_EXPORT bool Data_CreateJsonDocument(Data::Interfaces::IJsonDocument** out);
// The length is passed explicitly, so the text can be part of a larger buffer.
ZR_EXPORT bool Data_CreateJsonDocument1(const char* text, std::size_t length, bool trusted,
                                        Data::Interfaces::IJsonDocument** out, Core::IErrorCode** error);
ZR_EXPORT bool Data_CreateXmlDocument(Data::Interfaces::IXmlDocument** out);
ZR_EXPORT bool Data_CreateHtmlDocument(Data::Interfaces::IHtmlDocument** out);
ZR_EXPORT bool Data_CreateRtfDocument(Data::Interfaces::IRtfDocument** out);

// Value-type detection
ZR_EXPORT Data::Structures::ValueType Data_DetectValueType(const char* text, std::size_t length);

// Variant lists, dictionaries and pair lists
ZR_EXPORT bool Data_CreateVariantList(Data::Interfaces::IVariantList** out);
ZR_EXPORT bool Data_CreateVariantDictionary(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error);
ZR_EXPORT bool Data_CreateVariantPairList(Data::Interfaces::IVariantPairList** out, Core::IErrorCode** error);

// Configuration
ZR_EXPORT bool Data_CreateConfiguration(Data::Interfaces::IConfiguration** out, Core::IErrorCode** error);

// Array containers, typed arrays and lifetime binding
#include <Data/ExportsContainers.h>

// Encodings, protected strings and hashing
#include <Data/ExportsSecurity.h>

// Enumerations and constrained values
#include <Data/ExportsValues.h>

// Allowed values and the layer schema
#include <Data/ExportsSchema.h>

// Tables
#include <Data/ExportsTables.h>

// Properties
#include <Data/ExportsProperties.h>

// Conversion between tables and JSON, CSV
#include <Data/ExportsTableConversion.h>
