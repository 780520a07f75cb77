#include "DirectDatabaseAccessServicesImpl.h"

#include <Core/ErrorCode.h>
#include <ZR/Services/Exports.h>

bool ZRCore_CreateDirectDatabaseAccessServiceClient(const char* serviceAddress,
                                                    ZR::Interfaces::IDirectDatabaseAccessServices** out,
                                                    Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(serviceAddress);
        Core::CheckOutPointer(out);
        Core::MakeObject<ZR::Network::impl::DirectDatabaseAccessServicesImpl>(serviceAddress).MoveTo(out);
        return true;
    });
}
