/*
 * Factories that hand out encoders, protected strings and digest functions behind the IEncoding,
 * ISecureString and IHashing interfaces.
 */
#pragma once

// The exported functions of ZR.Foundation for encodings, protected strings and hashing.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IEncoding.h>
#include <Data/Interfaces/IHashing.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Interfaces/IString.h>

// Encodings
ZR_EXPORT bool Data_CreateEncodingInstanceBase64(Data::Interfaces::IEncoding** out, Core::IErrorCode** error);
// The URL alphabet writes "-" and "_" where plain Base64 writes "+" and "/".
ZR_EXPORT bool Data_CreateEncodingInstanceBase64Url(Data::Interfaces::IEncoding** out, Core::IErrorCode** error);

// Protected strings
ZR_EXPORT bool Data_CreateSecureString(Data::Interfaces::IString* text, Data::Interfaces::ISecureString** out,
                                       Core::IErrorCode** error);

// Hashing
ZR_EXPORT bool Data_CreateHashingInstanceMD5(Data::Interfaces::IHashing** out, Core::IErrorCode** error);
ZR_EXPORT bool Data_CreateHashingInstanceSha1(Data::Interfaces::IHashing** out, Core::IErrorCode** error);
ZR_EXPORT bool Data_CreateHashingInstanceSha2(int variant, Data::Interfaces::IHashing** out,
                                              Core::IErrorCode** error);
// The key must already be an ISecureString, so a key held as text goes through
// Data_CreateSecureString first. The result is used through the same IHashing as an unkeyed
// digest.
ZR_EXPORT bool Data_CreateHashingInstanceHmacSha2(int variant, Data::Interfaces::ISecureString* key,
                                                  Data::Interfaces::IHashing** out, Core::IErrorCode** error);
