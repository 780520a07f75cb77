/*
 * Turns a list of activities into one table with a fixed set of typed columns, one row for each
 * activity in list order. Columns gives the names, types and order of the columns, and
 * ActivitiesToTable fills the cells of a row in that same order. The small helpers between them
 * make the cells and turn a missing value into an empty one.
 */
#include <Tarsel/Modules/ActivityTable.h>

#include <Data/Exports.h>
#include <Data/Uuid.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace Tarsel::Modules {

namespace {

using Data::Structures::ValueType;

// "SolveOwenrsip" is the column's name as the export has always spelled it.
constexpr std::array<std::pair<const char*, ValueType>, 22> Columns{{
    {"Year", ValueType::Int32},
    {"SnapshotId", ValueType::String},
    {"PowerLineId", ValueType::Int32},
    {"SpanId", ValueType::Int32},
    {"Ledra", ValueType::String},
    {"SpanName", ValueType::String},
    {"Type", ValueType::String},
    {"InternalStatus", ValueType::String},
    {"ShortName", ValueType::String},
    {"Description", ValueType::String},
    {"MxAssetNum", ValueType::String},
    {"MxLocation", ValueType::String},
    {"MxSiteId", ValueType::String},
    {"CostEstimate", ValueType::Double},
    {"DurationEstimate", ValueType::Double},
    {"DetectionDate", ValueType::String},
    {"ProtocolUrl", ValueType::String},
    {"Inserted", ValueType::String},
    {"Updated", ValueType::String},
    {"UserId", ValueType::String},
    {"Key", ValueType::String},
    {"SolveOwenrsip", ValueType::Int32},
}};

Data::Variant Text(std::string_view text) { return Data::Variant::FromString(text); }

// This overload is needed because a std::string converts equally well to a string_view and to an
// optional string; without it such a call would be ambiguous.
Data::Variant Text(const std::string& text) { return Text(std::string_view(text)); }

Data::Variant Text(const std::optional<std::string>& text) { return text ? Text(*text) : Data::Variant(); }

// An absent number stays an empty cell and so differs from a real 0.0.
Data::Variant Number(const std::optional<double>& number) { return number ? Data::Variant(*number) : Data::Variant(); }

// The date-time's own text form; an empty date-time is an empty cell.
Data::Variant Date(const Data::DateTime& date) {
    if (date.IsEmpty())
        return Data::Variant();
    Core::Ptr<Data::Interfaces::IString> text;
    date->ToIso8601(text.GetAddressOf());
    // A conversion that leaves no text object or no characters also gives an empty cell, which
    // keeps a null pointer out of the string_view below.
    if (text.IsEmpty() || text->GetUtf8() == nullptr)
        return Data::Variant();
    return Text(std::string_view(text->GetUtf8(), static_cast<std::size_t>(text->GetLength())));
}

} // namespace

Data::Table ActivitiesToTable(const std::vector<Activity>& activities) {
    Data::Table table;
    // The columns come first, so an empty list still gives a table with all 22 columns and no
    // rows.
    for (const auto& [name, type] : Columns)
        table.AddColumn(name, type);
    for (const Activity& activity : activities) {
        // The cells follow Columns entry by entry: a field added, dropped or moved here needs the
        // same change there. The ownership flag is stored as Int32, true as 1 and false as 0.
        table.AddRow({
            Data::Variant(activity.year),
            Text(Data::Uuid(activity.snapshotId).ToString()),
            Data::Variant(activity.powerlineId),
            Data::Variant(activity.spanId),
            Text(activity.ledra),
            Text(activity.spanName),
            Text(ToString(activity.type)),
            Text(ToString(activity.internalStatus)),
            Text(activity.shortName),
            Text(activity.description),
            Text(activity.mxAssetNum),
            Text(activity.mxLocation),
            Text(activity.mxSiteId),
            Number(activity.costEstimate),
            Number(activity.durationEstimate),
            Date(activity.detectionDate),
            Text(activity.protocolUrl),
            Date(activity.inserted),
            Date(activity.updated),
            Text(activity.userId),
            Text(activity.key),
            Data::Variant(std::int32_t{activity.solveOwnership ? 1 : 0}),
        });
    }
    return table;
}

} // namespace Tarsel::Modules
