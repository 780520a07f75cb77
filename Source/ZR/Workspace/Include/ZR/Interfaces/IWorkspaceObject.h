#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IString.h>
#include <Data/Structures/Uuid.h>

namespace ZR::Interfaces {

// An object stored in a workspace: its identifier and name.
struct ZR_INTERFACE IWorkspaceObject : Core::IObject {
    virtual bool GetId(::Data::Structures::_UUID* id, Core::IErrorCode** error) = 0;
    virtual bool GetName(::Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
