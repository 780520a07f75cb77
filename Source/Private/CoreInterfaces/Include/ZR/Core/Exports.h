#pragma once

// The exported functions of ZR.Core.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/ISecureString.h>
#include <ZR/Interfaces/IEncryption.h>
#include <ZR/Interfaces/IExtensionContext.h>
#include <ZR/Interfaces/IExtensionHotReload.h>
#include <ZR/Interfaces/IHttpContext.h>
#include <ZR/Interfaces/IHttpContractDescriptor.h>
#include <ZR/Interfaces/IHttpController.h>
#include <ZR/Interfaces/IHttpEndpoint.h>
#include <ZR/Interfaces/IHttpMessage.h>
#include <ZR/Interfaces/IHttpResult.h>
#include <ZR/Interfaces/INodeEngine.h>
#include <ZR/Services/Exports.h>

#include <cstdint>

// AES (128, 192 or 256 bits by the key's length) block by block, the last block
// filled with zero bytes.
ZR_EXPORT bool ZRCore_CreateEncryptionInstanceAes256(Data::Interfaces::IArray* key, ZR::Interfaces::IEncryption** out,
                                                     Core::IErrorCode** error);

// Reserved names: both always fail.
ZR_EXPORT bool ZRCore_CreateCbcCipherInstanceWithRandomIV(Data::Interfaces::IArray* key, ZR::Interfaces::ICipher** out,
                                                          Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateCbcCipherInstanceWithIV(Data::Interfaces::IArray* key, Data::Interfaces::IArray* iv,
                                                    ZR::Interfaces::ICipher** out, Core::IErrorCode** error);

// Extension contexts: a new empty one, and the process-wide one (null restores the
// default context; the call cannot fail and never writes the error).
ZR_EXPORT bool ZRCore_CreateExtensionContext(ZR::Interfaces::IExtensionContext** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_GetGlobalExtensionContext(ZR::Interfaces::IExtensionContext** out, Core::IErrorCode** error);
ZR_EXPORT void ZRCore_SetGlobalExtensionContext(ZR::Interfaces::IExtensionContext* context, Core::IErrorCode** error);

// Extension libraries from folders: every sub-folder X of a folder holding X.so, or the
// one library a path names. The reserved text must not be null.
ZR_EXPORT bool ZRCore_AddModulesFromPath(ZR::Interfaces::IExtensionContext* context, const char* folder,
                                         const char* reserved, Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateExtensionContextFromPath(const char* folder, const char* reserved,
                                                     ZR::Interfaces::IExtensionContext** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateExtensionContextFromPaths(Data::Interfaces::IObjectList* folders, const char* reserved,
                                                      ZR::Interfaces::IExtensionContext** out,
                                                      Core::IErrorCode** error);

// Hot reload of the extensions of one or more source folders (absolute; sub-folder X
// holding X.so) through an existing cache folder that only its user can write. The
// extensions are copied into the cache and loaded into the context from there; watching
// starts with EnableHotReload. The fourth argument is reserved and never read.
ZR_EXPORT bool ZRCore_CreateExtensionHotReload(ZR::Interfaces::IExtensionContext* context, const char* sourceFolder,
                                               const char* cacheFolder, void* reserved,
                                               ZR::Interfaces::IExtensionHotReload** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateExtensionHotReload1(ZR::Interfaces::IExtensionContext* context,
                                                Data::Interfaces::IObjectList* sourceFolders, const char* cacheFolder,
                                                void* reserved, ZR::Interfaces::IExtensionHotReload** out,
                                                Core::IErrorCode** error);

// The object as the interface with the identifier (ZR/Core/InterfaceIds.h). An interface
// that is not registered, or that the object lacks, is reported through the error with
// code 0 while the call succeeds and out stays empty.
ZR_EXPORT bool ZRCore_QueryInterface(const Data::Structures::_UUID* interfaceId, Core::IObject* object,
                                     Core::IObject** out, Core::IErrorCode** error);

// The in-process HTTP model.
ZR_EXPORT bool ZRCore_CreateHttpControllerInstance(ZR::Interfaces::IHttpController** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateHttpEndpointInstance(const char* path, Data::Interfaces::IProperties* pathProperties,
                                                 ZR::Interfaces::IHttpEndpoint** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateHttpContractDescriptorInstance(ZR::Interfaces::IHttpContractDescriptor** out,
                                                           Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateHttpMessageInstance(ZR::Interfaces::IHttpMessage** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateHttpMessageInstanceFromStream(Platform::Interfaces::IStream* body,
                                                          ZR::Interfaces::IHttpMessage** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateHttpMessageInstanceFromHeadersAndStream(Platform::Interfaces::IHttpHeaders* headers,
                                                                    Platform::Interfaces::IStream* body,
                                                                    ZR::Interfaces::IHttpMessage** out,
                                                                    Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateHttpResultInstanceFromHttpContext(ZR::Interfaces::IHttpContext* context,
                                                              ZR::Interfaces::IHttpResult** out,
                                                              Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateHttpResultInstanceFromErrorCode(std::int32_t statusCode, Core::IErrorCode* errorCode,
                                                            ZR::Interfaces::IHttpResult** out,
                                                            Core::IErrorCode** error);

// The node-graph engine, and its option set (eight registered options without values).
ZR_EXPORT bool ZRCore_CreateNodeEngine(ZR::Interfaces::INodeEngine** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRCore_CreateNodeEngineMetadata(Data::Interfaces::IProperties** out, Core::IErrorCode** error);

// ZR.Core logs through the given application logger (a Platform::Interfaces::IAppLogger of
// the program) from now on, instead of its own; null is ignored.
ZR_EXPORT void ZRCore_SetLogger(void* logger);
