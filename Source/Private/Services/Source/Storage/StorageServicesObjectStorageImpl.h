#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/Url.h>
#include <Platform/Interfaces/IObjectStorage.h>
#include <ZR/Interfaces/IStorageServices.h>

#include <string>
#include <string_view>

namespace ZR::Network::impl {

// The storage service as a key-addressed object store: the object with key K is the
// service's "files/K". Single objects go through the platform's HTTP file operations,
// listings through a storage-service client kept inside.
class StorageServicesObjectStorageImpl final : public Core::impl::ObjectImpl<Platform::Interfaces::IObjectStorage> {
public:
    // Throws the construction failures ("Server must be http or https. Provided server: %s", ...).
    StorageServicesObjectStorageImpl(std::string_view server, Data::Interfaces::ISecureString* apiKey);

    bool _abi_GetObjectInfoAsync(const char* key, std::size_t keyLength, Platform::Interfaces::IAsyncTask** out,
                                 Core::IErrorCode** error) override;
    bool _abi_ListAsync(const char* key, std::size_t keyLength, bool recursive, Platform::Interfaces::IAsyncTask** out,
                        Core::IErrorCode** error) override;
    bool _abi_OpenSequentialReadAsync(const char* key, std::size_t keyLength, Platform::Interfaces::IAsyncTask** out,
                                      Core::IErrorCode** error) override;
    bool _abi_OpenRandomAccessReadAsync(const char* key, std::size_t keyLength, Platform::Interfaces::IAsyncTask** out,
                                        Core::IErrorCode** error) override;
    bool _abi_ReadBlobAsync(const char* key, std::size_t keyLength, Platform::Interfaces::IAsyncTask** out,
                            Core::IErrorCode** error) override;
    bool _abi_ReadBlobRangeAsync(const char* key, std::size_t keyLength, std::uint64_t offset, std::uint64_t length,
                                 Platform::Interfaces::IAsyncTask** out, Core::IErrorCode** error) override;
    bool _abi_WriteStreamAsync(const char* key, std::size_t keyLength, Platform::Interfaces::IStream* data,
                               Platform::Interfaces::IAsyncTask** out, Core::IErrorCode** error) override;
    bool _abi_WriteBlobAsync(const char* key, std::size_t keyLength, Data::Interfaces::IArray* data,
                             Platform::Interfaces::IAsyncTask** out, Core::IErrorCode** error) override;
    bool _abi_DeleteAsync(const char* key, std::size_t keyLength, Platform::Interfaces::IAsyncTask** out,
                          Core::IErrorCode** error) override;

    // The URL of the object with the key, and its path on the server.
    Platform::Network::Url ObjectUrl(const char* key, std::size_t keyLength) const;
    std::string ObjectPath(const char* key, std::size_t keyLength) const;

private:
    ~StorageServicesObjectStorageImpl() override = default;

    // Each request gets a header set of its own ("X-API-KEY" when a key object was given),
    // so that what one operation adds never reaches another that runs at the same time.
    Platform::Network::Http::HttpHeaders MakeHeaders() const;

    Platform::Network::Url m_url;
    Platform::Network::Http::HttpClient m_client;
    Core::Ptr<Data::Interfaces::ISecureString> m_apiKey;
    Core::Ptr<Interfaces::IStorageServices> m_storage;
};

} // namespace ZR::Network::impl
