#include "StorageServicesObjectStorageImpl.h"

#include "../Network/UrlText.h"
#include "HttpStorageClientImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/ArrayContainer.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <Data/Variant.h>
#include <Platform/File.h>
#include <Platform/Http/HttpDates.h>
#include <Platform/Http/HttpFileOperations.h>
#include <Platform/Threading/AsyncTask.h>
#include <ZR/Services/StorageServices.h>

#include <stdexcept>

namespace ZR::Network::impl {

namespace {

namespace HttpInternal = Platform::Network::HttpInternal;
using Platform::Threading::AsyncTask;

constexpr const char* UserAgent = "HttpClient/1.0";

// Hands the task out with one reference; an occupied or missing out-parameter fails.
bool HandTask(const AsyncTask& task, Platform::Interfaces::IAsyncTask** out) {
    Core::CheckOutPointer(out);
    if (task.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IAsyncTask>());
    Core::Ptr<Platform::Interfaces::IAsyncTask>(task.GetInterface()).MoveTo(out);
    return true;
}

std::int64_t PosixMilliseconds(const Core::Ptr<Data::Interfaces::IDateTime>& time) {
    if (time.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<Data::Interfaces::IDateTime>());
    // Ticks of 100 ns since 1601; floor division keeps times before 1970 in their millisecond.
    const std::int64_t ticks = time->GetTicks() - 116444736000000000LL;
    return ticks / 10000 - (ticks % 10000 < 0 ? 1 : 0);
}

} // namespace

StorageServicesObjectStorageImpl::StorageServicesObjectStorageImpl(std::string_view server,
                                                                   Data::Interfaces::ISecureString* apiKey)
    : m_url(server), m_apiKey(apiKey) {
    // The scheme first: a client for another scheme cannot even be made.
    const std::string scheme = Core::ToLower(UrlText::GetScheme(m_url));
    if (scheme != "http" && scheme != "https")
        throw std::runtime_error("Server must be http or https. Provided server: " + std::string(server));
    m_client = Platform::Network::Http::HttpClient::Create(UrlText::GetBaseAddress(m_url), UserAgent);
    m_storage = Core::Ptr<Interfaces::IStorageServices>(Core::MakeObject<HttpStorageClientImpl>(server).GetRaw());
    if (!m_apiKey.IsEmpty()) {
        Core::ErrorCode error;
        m_storage->_abi_SetApiKey(m_apiKey.GetRaw(), error.GetAddressOf());
        if (error)
            throw std::runtime_error(std::string(error.GetMessage()));
    }
}

Platform::Network::Http::HttpHeaders StorageServicesObjectStorageImpl::MakeHeaders() const {
    Platform::Network::Http::HttpHeaders headers;
    headers.Clear();
    if (!m_apiKey.IsEmpty()) {
        Core::Ptr<Data::Interfaces::IString> text;
        Core::CallChecked([&](Core::IErrorCode** error) { return m_apiKey->GetText(text.GetAddressOf(), error); });
        const char* plain = text.IsEmpty() ? nullptr : text->GetUtf8();
        headers.Set("X-API-KEY", plain != nullptr ? std::string_view(plain) : std::string_view());
    }
    return headers;
}

Platform::Network::Url StorageServicesObjectStorageImpl::ObjectUrl(const char* key, std::size_t keyLength) const {
    Core::CheckNotNull(key);
    // Dot segments are refused and the rest percent-encoded, so that no key leaves "files".
    const std::string encoded = EncodeStoragePath(std::string_view(key, keyLength));
    Platform::Network::Url url = m_url.Append("files");
    if (!encoded.empty())
        url = url.Append(encoded);
    return url;
}

std::string StorageServicesObjectStorageImpl::ObjectPath(const char* key, std::size_t keyLength) const {
    // The client is connected to the server's base address: requests name the path only.
    return "/" + UrlText::GetPath(ObjectUrl(key, keyLength));
}

bool StorageServicesObjectStorageImpl::_abi_GetObjectInfoAsync(const char* key, std::size_t keyLength,
                                                               Platform::Interfaces::IAsyncTask** out,
                                                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string url = ObjectUrl(key, keyLength).ToString();
        const AsyncTask head = HttpInternal::HeadFileAsyncInternal(m_client, ObjectPath(key, keyLength), MakeHeaders());
        // The entry is named by the full URL of the object.
        const AsyncTask named = head.Then([url](Data::Variant input) {
            auto* container = dynamic_cast<Data::Interfaces::IArrayContainer*>(input.GetObject());
            if (container == nullptr || container->GetBlockCount() != 2)
                return input;
            Core::ErrorCode failure;
            const std::size_t size = container->GetBlockSize(1, failure.GetAddressOf());
            const void* record = failure ? nullptr : container->GetBlockData(1, failure.GetAddressOf());
            if (failure || record == nullptr)
                return input;
            const Data::ArrayContainer named;
            named.Append(url.data(), url.size());
            named.Append(record, size);
            return Data::Variant(named.GetInterface());
        });
        return HandTask(named, out);
    });
}

bool StorageServicesObjectStorageImpl::_abi_ListAsync(const char* key, std::size_t keyLength, bool recursive,
                                                      Platform::Interfaces::IAsyncTask** out,
                                                      Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(key);
        const Data::ArrayContainer container;
        const StorageServices storage(m_storage);
        for (const PathInfo& entry : storage.ListEntries(std::string(key, keyLength), recursive, true)) {
            const std::string path = entry.GetPath();
            Platform::IO::PathEntryRecord record{};
            record.Size = sizeof(Platform::IO::PathEntryRecord);
            record.Kind = static_cast<std::uint8_t>(entry.GetType() == 1 ? Platform::IO::PathEntryKind::Directory
                                                                         : Platform::IO::PathEntryKind::Regular);
            record.LastWriteTime = PosixMilliseconds(entry.GetLastWrite());
            record.FileSize = static_cast<std::uint64_t>(entry.GetSize());
            container.Append(path.data(), path.size());
            container.Append(&record, sizeof(record));
        }
        return HandTask(AsyncTask::FromResult(Data::Variant(container.GetInterface())), out);
    });
}

bool StorageServicesObjectStorageImpl::_abi_OpenSequentialReadAsync(const char* key, std::size_t keyLength,
                                                                    Platform::Interfaces::IAsyncTask** out,
                                                                    Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string url = ObjectPath(key, keyLength);
        return HandTask(HttpInternal::GetSequentialStreamAsyncInternal(m_client, url, MakeHeaders()), out);
    });
}

bool StorageServicesObjectStorageImpl::_abi_OpenRandomAccessReadAsync(const char* key, std::size_t keyLength,
                                                                      Platform::Interfaces::IAsyncTask** out,
                                                                      Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string url = ObjectPath(key, keyLength);
        return HandTask(HttpInternal::GetRandomAccessStreamAsyncInternal(m_client, url, MakeHeaders()), out);
    });
}

bool StorageServicesObjectStorageImpl::_abi_ReadBlobAsync(const char* key, std::size_t keyLength,
                                                          Platform::Interfaces::IAsyncTask** out,
                                                          Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string url = ObjectPath(key, keyLength);
        return HandTask(HttpInternal::GetAsyncInternal(m_client, url, MakeHeaders()), out);
    });
}

bool StorageServicesObjectStorageImpl::_abi_ReadBlobRangeAsync(const char* key, std::size_t keyLength,
                                                               std::uint64_t offset, std::uint64_t length,
                                                               Platform::Interfaces::IAsyncTask** out,
                                                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string url = ObjectPath(key, keyLength);
        if (length == 0) {
            // Nothing to read: an empty array, without a request.
            Core::Ptr<Data::Interfaces::IArray> empty;
            if (!Data_CreateArray(empty.GetAddressOf()) || empty.IsEmpty())
                Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IArray>());
            return HandTask(AsyncTask::FromResult(Data::Variant(empty)), out);
        }
        return HandTask(HttpInternal::GetRangesAsyncInternal(m_client, url, offset, length, MakeHeaders()), out);
    });
}

bool StorageServicesObjectStorageImpl::_abi_WriteStreamAsync(const char* key, std::size_t keyLength,
                                                             Platform::Interfaces::IStream* data,
                                                             Platform::Interfaces::IAsyncTask** out,
                                                             Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckNotNull(data);
        const std::string url = ObjectPath(key, keyLength);
        return HandTask(HttpInternal::WriteAsyncInternal(m_client, url, Core::Ptr<Platform::Interfaces::IStream>(data),
                                                         Platform::Interfaces::RequestMethod::Put, MakeHeaders()),
                        out);
    });
}

bool StorageServicesObjectStorageImpl::_abi_WriteBlobAsync(const char* key, std::size_t keyLength,
                                                           Data::Interfaces::IArray* data,
                                                           Platform::Interfaces::IAsyncTask** out,
                                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckNotNull(data);
        const std::string url = ObjectPath(key, keyLength);
        return HandTask(HttpInternal::WriteAsyncInternal(m_client, url, Core::Ptr<Data::Interfaces::IArray>(data),
                                                         Platform::Interfaces::RequestMethod::Put, MakeHeaders()),
                        out);
    });
}

bool StorageServicesObjectStorageImpl::_abi_DeleteAsync(const char* key, std::size_t keyLength,
                                                        Platform::Interfaces::IAsyncTask** out,
                                                        Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string url = ObjectPath(key, keyLength);
        // Every 2xx answer is success, 204 included.
        const Core::Ptr<Platform::Interfaces::IHttpRequest> request =
            m_client.CreateRequest(url, Platform::Interfaces::RequestMethod::Delete);
        const Platform::Network::Http::HttpHeaders headers = MakeHeaders();
        request->AddHeaders(headers.GetInterface().GetRaw());
        Core::Ptr<Platform::Interfaces::IAsyncTask> response;
        if (!request->GetResponseAsync(response.GetAddressOf()) || response.IsEmpty())
            throw std::runtime_error("Failed to create response!");
        const AsyncTask chained = AsyncTask(std::move(response)).Then([](Data::Variant input) {
            if (input.GetType() == Data::Structures::ValueType::ErrorCode)
                return input;
            auto* answer = dynamic_cast<Platform::Interfaces::IHttpResponse*>(input.GetObject());
            if (answer == nullptr)
                return Data::Variant::FromErrorCode(
                    Core::MakeError(2, "Null pointer exception! Interface is not accessible: " +
                                           Core::TypeName<Platform::Interfaces::IHttpResponse>()));
            const std::int32_t status = answer->GetStatusCode();
            if (status < 200 || status > 299)
                return Data::Variant::FromErrorCode(HttpInternal::MakeResponseError(answer).GetInterface());
            return Data::Variant::FromErrorCode(Core::Ptr<Core::IErrorCode>());
        });
        return HandTask(chained, out);
    });
}

} // namespace ZR::Network::impl
