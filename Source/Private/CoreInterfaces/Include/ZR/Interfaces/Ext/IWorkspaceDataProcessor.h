#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>

namespace ZR::Interfaces::Ext {

// A processor over a workspace; its inputs, its full set and its run are those of the
// IDataProcessor that the same object implements. Implemented by extension libraries.
struct ZR_INTERFACE IWorkspaceDataProcessor : Core::IObject {
    virtual bool GetInputProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool GetOutputProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces::Ext
