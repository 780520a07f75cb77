#pragma once

// How the property set of a workspace object is kept in the workspace database: one
// row per property, in the order of the set, with the columns of the data library's
// property tables. This is the one place that turns values into cells and back.

#include "WorkspaceSecret.h"

#include <Data/Interfaces/IProperties.h>
#include <Data/Properties.h>
#include <Data/Variant.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Workspace {

// One stored cell: a text, bytes, a plain number (from files written elsewhere), or nothing.
struct StoredValue {
    enum class Form { Null, Text, Bytes, Number } Kind = Form::Null;
    std::string Text;
    std::vector<std::uint8_t> Bytes;
    ::Data::Variant Number;
};

// One row: "PropertyName", "PropertyDescription", "PropertyInterfaceType",
// "PropertyValueType", "PropertyClassType", "PropertyValue", "IsRequired".
struct StoredProperty {
    std::string Name;
    std::string Description;
    std::string InterfaceType;
    std::int32_t ValueType = 0;
    std::string ClassType;
    StoredValue Value;
    bool Required = false;
};

// Cells that could not be read into values (a secret without the key that sealed it, a
// form this library does not know), by lower-case property name. They are written back
// unchanged as long as their property keeps no value of its own.
using KeptCells = std::map<std::string, StoredValue>;

// The rows of a property set. Secret texts are sealed under the secret with the
// context; without a secret they cannot be stored and the call throws.
std::vector<StoredProperty> PropertiesToRows(::Data::Interfaces::IProperties& properties, const WorkspaceSecret* secret,
                                             std::string_view context, const KeptCells& kept);

// A new property set from rows. A cell that cannot be read leaves its property without
// a value, goes to `kept` and is logged (without its contents) naming the owner.
::Data::Properties RowsToProperties(const std::vector<StoredProperty>& rows, const WorkspaceSecret* secret,
                                    std::string_view context, std::string_view owner, KeptCells& kept);

} // namespace ZR::Workspace
