#pragma once

// Exported functions of ZR.Foundation: property sets.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IProperties.h>

#include <cstddef>
#include <cstdint>

// A new empty property set, handed out as IProperties (cast to IProperties1 to edit it).
ZR_EXPORT bool Data_CreateProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error);

// Gives set the entries and values a clone of source would have, in place. False, with
// set unchanged, while the caller's reference is not the only one to set or when either
// set is not one of this library (a clone of source is then the way to the same values).
ZR_EXPORT bool Data_ResetProperties(Data::Interfaces::IProperties* set, Data::Interfaces::IProperties* source,
                                    Core::IErrorCode** error);

// Where a name was last found in a set: valid while the set's list of names is the one it
// was found in (any registering, removal, renaming or clearing makes another list).
struct Data_PropertyHint {
    std::uint64_t layout = 0;
    std::size_t position = 0;
};

// SetValue and GetRawValue (with GetValueType's answer in type) of name, answering as they do:
// the hint saves the search by name while the set's names stay those it was found among, and
// is renewed otherwise (or when another name is asked with it). Sets of other libraries are asked by name.
ZR_EXPORT bool Data_SetPropertyValueAt(Data::Interfaces::IProperties* set, const char* name, Data_PropertyHint* hint,
                                       const Data::Structures::_VARIANT* value, Core::IErrorCode** error);
ZR_EXPORT bool Data_GetRawPropertyValueAt(Data::Interfaces::IProperties* set, const char* name, Data_PropertyHint* hint,
                                          Data::Structures::_VARIANT* value, std::int32_t* type,
                                          Core::IErrorCode** error);
