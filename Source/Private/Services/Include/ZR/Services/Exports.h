#pragma once

// The exported functions of the service clients: ZR.Core carries them (<ZR/Core/Exports.h>
// declares them with the rest of its exports).

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Interfaces/IString.h>
#include <Platform/Interfaces/IObjectStorage.h>
#include <ZR/Interfaces/IDirectDatabaseAccessServices.h>
#include <ZR/Interfaces/IStorage.h>
#include <ZR/Interfaces/IStorageServices.h>

// A client of the direct database access service under the address (scheme, host,
// port and the service's path).
ZR_EXPORT bool ZRCore_CreateDirectDatabaseAccessServiceClient(const char* serviceAddress,
                                                              ZR::Interfaces::IDirectDatabaseAccessServices** out,
                                                              Core::IErrorCode** error);

// A client of the storage service under the address (scheme, host, port and the
// service's path, as UTF-8 text).
ZR_EXPORT bool ZRCore_CreateHttpStorageClientInstance(Data::Interfaces::IString* server,
                                                      ZR::Interfaces::IStorageServices** out, Core::IErrorCode** error);
// A storage over an existing local folder (UTF-8).
ZR_EXPORT bool ZRCore_CreateLocalStorageController(const char* root, ZR::Interfaces::IStorage** out,
                                                   Core::IErrorCode** error);
// The storage service seen through an existing local cache folder (UTF-8).
ZR_EXPORT bool ZRCore_CreateRemoteStorageController(ZR::Interfaces::IStorageServices* service, const char* cache,
                                                    ZR::Interfaces::IStorage** out, Core::IErrorCode** error);

// The storage service under the address as a key-addressed object storage: the object
// with key K is the service's file K. The key may be null (no key is sent).
ZR_EXPORT bool ZRCore_CreateObjectStorageClientInstance(Data::Interfaces::IString* server,
                                                        Data::Interfaces::ISecureString* apiKey,
                                                        Platform::Interfaces::IObjectStorage** out,
                                                        Core::IErrorCode** error);
