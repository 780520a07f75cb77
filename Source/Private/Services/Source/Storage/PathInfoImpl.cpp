#include "PathInfoImpl.h"

#include <Core/ErrorCode.h>
#include <Data/DetectDateTime.h>

#include <stdexcept>

namespace ZR::Network::impl {

bool PathInfoImpl::_abi_GetLastWrite(Data::Interfaces::IDateTime** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::Ptr<Data::Interfaces::IDateTime> time = Data::DetectDateTime(m_lastWrite, false, false);
        if (time.IsEmpty())
            throw std::runtime_error("Failed to parse datetime from '" + m_lastWrite + "'");
        Core::CheckOutPointer(out);
        time.MoveTo(out);
        return true;
    });
}

} // namespace ZR::Network::impl
