#pragma once

// The exported functions of ZR.Core.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IArray.h>
#include <ZR/Interfaces/IDirectDatabaseAccessServices.h>
#include <ZR/Interfaces/IEncryption.h>

// A client of the direct database access service under the address (scheme, host,
// port and the service's path).
ZR_EXPORT bool ZRCore_CreateDirectDatabaseAccessServiceClient(const char* serviceAddress,
                                                              ZR::Interfaces::IDirectDatabaseAccessServices** out,
                                                              Core::IErrorCode** error);

// AES (128, 192 or 256 bits by the key's length) block by block, the last block
// filled with zero bytes.
ZR_EXPORT bool ZRCore_CreateEncryptionInstanceAes256(Data::Interfaces::IArray* key, ZR::Interfaces::IEncryption** out,
                                                     Core::IErrorCode** error);

// Reserved names: both always fail.
ZR_EXPORT bool ZRCore_CreateCbcCipherInstanceWithRandomIV(Data::Interfaces::IArray* key, ZR::Interfaces::ICipher** out,
                                                          Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateCbcCipherInstanceWithIV(Data::Interfaces::IArray* key, Data::Interfaces::IArray* iv,
                                                    ZR::Interfaces::ICipher** out, Core::IErrorCode** error);
