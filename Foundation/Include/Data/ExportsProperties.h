#pragma once

// Exported functions of ZR.Foundation: property sets.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IProperties.h>

// A new empty property set, handed out as IProperties (cast to IProperties1 to edit it).
ZR_EXPORT bool Data_CreateProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error);
