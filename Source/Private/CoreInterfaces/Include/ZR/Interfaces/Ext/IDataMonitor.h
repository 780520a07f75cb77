#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>

namespace ZR::Interfaces {
struct IShapeLayer;
} // namespace ZR::Interfaces

namespace ZR::Interfaces::Ext {

// A monitor of an extension: its three property groups, and one monitoring pass over
// the locations of a layer. Implemented by extension libraries.
struct ZR_INTERFACE IDataMonitor : Core::IObject {
    virtual bool GetSources(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool GetSinks(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool GetConfiguration(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool Monitor(IShapeLayer* layer, Data::Interfaces::IProperties* sources,
                         Data::Interfaces::IProperties* sinks, Data::Interfaces::IProperties* config,
                         Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces::Ext
