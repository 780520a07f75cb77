#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>

namespace ZR::Interfaces::Ext {

// The processor of an extension node: describes its inputs and outputs and runs on
// them. Implemented by extension libraries.
struct ZR_INTERFACE IDataProcessor : Core::IObject {
    virtual bool GetInputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool GetOutputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool Process(Data::Interfaces::IProperties* inputs, Data::Interfaces::IProperties* outputs,
                         Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces::Ext
