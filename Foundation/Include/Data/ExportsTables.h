#pragma once

// Exported functions of ZR.Foundation: in-memory tables.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/ITable.h>

// A new empty table (name "unnamed", a new identifier, the default schema).
ZR_EXPORT bool Data_CreateTable(Data::Interfaces::ITable** out, Core::IErrorCode** error);
