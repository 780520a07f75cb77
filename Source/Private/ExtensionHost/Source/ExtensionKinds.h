#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>
#include <ZR/Interfaces/Ext/IDataProcessor.h>

// The implementation interfaces the host builds property sets from, as extension
// libraries implement them; only the slots the host calls carry meaning here.
namespace ZR::Interfaces::Ext {

struct ZR_INTERFACE ISpatioTemporalReplicator : Core::IObject {
    virtual bool GetProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
};

struct ZR_INTERFACE IWorkspaceDataProcessor : Core::IObject {
    virtual bool GetInputProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool GetOutputProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
};

struct ZR_INTERFACE IDataMonitor : Core::IObject {
    virtual bool GetSources(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool GetSinks(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool GetConfiguration(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
};

struct ZR_INTERFACE IHttpProcessor : Core::IObject {
    virtual bool GetInputState(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces::Ext
