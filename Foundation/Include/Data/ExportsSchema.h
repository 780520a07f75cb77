/*
 * Factories for schema columns and their allowed values: built from separate arguments or read
 * from a JSON document. Each call hands its object back through out and has an IErrorCode
 * out-parameter for failures.
 */
#pragma once

// Exported functions of ZR.Foundation: layer schemas and their allowed values.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IAllowedValue.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Structures/Uuid.h>
#include <Data/Structures/Variant.h>

// comparison is a plain int, so codes beyond ComparisonOperator fit too; 6 is Like.
ZR_EXPORT bool Data_CreateAllowedValue(const Data::Structures::_VARIANT* value, int comparison,
                                       const char* displayName, const char* description, const char* category,
                                       const char* helpUri, Data::Interfaces::IAllowedValue** out,
                                       Core::IErrorCode** error);

ZR_EXPORT bool Data_CreateSchema(const Data::Structures::_UUID* uuid, const char* title, const char* description,
                                 Data::Interfaces::ISchema** out, Core::IErrorCode** error);

// Takes a parsed document, not text.
ZR_EXPORT bool Data_ParseSchema(Data::Interfaces::IJsonDocument* document, Data::Interfaces::ISchema** out,
                                Core::IErrorCode** error);
