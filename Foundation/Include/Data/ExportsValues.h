#pragma once

// Exported functions of ZR.Foundation: enumerations and constrained values.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IConstrainedValue.h>
#include <Data/Interfaces/IEnum.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Structures/Variant.h>

// Enumerations
ZR_EXPORT bool Data_CreateEnum(Data::Interfaces::IObjectList* options, Data::Interfaces::IEnum** out,
                               Core::IErrorCode** error);

// Constrained values
ZR_EXPORT bool Data_CreateConstrainedValue(const Data::Structures::_VARIANT* value,
                                           const Data::Structures::_VARIANT* minimum,
                                           const Data::Structures::_VARIANT* maximum,
                                           Data::Interfaces::IConstrainedValue** out, Core::IErrorCode** error);
