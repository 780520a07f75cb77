#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>

namespace ZR::Interfaces::Ext {

// A replicator of an extension: its property set, and one replication with its values.
// Implemented by extension libraries.
struct ZR_INTERFACE ISpatioTemporalReplicator : Core::IObject {
    virtual bool GetProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool Run(Data::Interfaces::IProperties* properties, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces::Ext
