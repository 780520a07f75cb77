#include "HttpStorageClientImpl.h"
#include "StorageControllers.h"
#include "StorageServicesObjectStorageImpl.h"

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IString.h>
#include <ZR/Services/Exports.h>

bool ZRCore_CreateHttpStorageClientInstance(Data::Interfaces::IString* server, ZR::Interfaces::IStorageServices** out,
                                            Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(server);
        Core::CheckOutPointer(out);
        const char* text = server->GetUtf8();
        const std::string_view address(text != nullptr ? text : "");
        Core::Ptr<ZR::Interfaces::IStorageServices> client(
            Core::MakeObject<ZR::Network::impl::HttpStorageClientImpl>(address).GetRaw());
        client.MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateObjectStorageClientInstance(Data::Interfaces::IString* server,
                                              Data::Interfaces::ISecureString* apiKey,
                                              Platform::Interfaces::IObjectStorage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(server);
        Core::CheckOutPointer(out);
        const char* text = server->GetUtf8();
        Core::Ptr<Platform::Interfaces::IObjectStorage> storage(
            Core::MakeObject<ZR::Network::impl::StorageServicesObjectStorageImpl>(
                std::string_view(text != nullptr ? text : ""), apiKey)
                .GetRaw());
        storage.MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateLocalStorageController(const char* root, ZR::Interfaces::IStorage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::CheckNotNull(root);
        Core::Ptr<ZR::Interfaces::IStorage> storage(
            Core::MakeObject<ZR::Storage::impl::LocalStorageImpl>(std::filesystem::path(root)).GetRaw());
        storage.MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateRemoteStorageController(ZR::Interfaces::IStorageServices* service, const char* cache,
                                          ZR::Interfaces::IStorage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::CheckNotNull(cache);
        Core::Ptr<ZR::Interfaces::IStorage> storage(
            Core::MakeObject<ZR::Storage::impl::RemoteStorageImpl>(service, std::filesystem::path(cache)).GetRaw());
        storage.MoveTo(out);
        return true;
    });
}
