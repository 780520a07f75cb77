#pragma once

// Exported functions of ZR.Foundation: property sets.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IProperties.h>

// A new empty property set, handed out as IProperties (cast to IProperties1 to edit it).
ZR_EXPORT bool Data_CreateProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error);

// Gives set the entries and values a clone of source would have, in place. False, with
// set unchanged, while the caller's reference is not the only one to set or when either
// set is not one of this library (a clone of source is then the way to the same values).
ZR_EXPORT bool Data_ResetProperties(Data::Interfaces::IProperties* set, Data::Interfaces::IProperties* source,
                                    Core::IErrorCode** error);
