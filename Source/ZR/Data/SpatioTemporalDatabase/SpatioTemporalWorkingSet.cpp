/*
 * Keeps the tables of a spatio-temporal database in memory, answers lookups and collects changes
 * until they are saved. Open loads each table from the store and builds its lookup maps; the
 * GetOrAdd methods search these maps first and append a new row just when nothing is found.
 * Observations are the exception: new ones wait in a list and deleted ones as ids, because the
 * table itself holds a sample at most. SaveChanges gathers everything pending into one SaveSet,
 * has the store write it, clears the pending state and reloads the tables that gained rows.
 */
#include "SpatioTemporalWorkingSet.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/ITable.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace ZR::Data::SpatioTemporal::impl {

namespace {

using ::Data::Variant;
using ::Data::Interfaces::IRow;

// Rows are written after the rows they refer to: a datastream after its object and property, an
// observation after its datastream and location. This is not the loading order of the enumeration,
// so a position in this array must not be used as an index into m_tables.
constexpr std::array<Entity, EntityCount> SaveOrder = {Entity::Objects,    Entity::ObjectLocations,
                                                       Entity::Properties, Entity::Datastreams,
                                                       Entity::Locations,  Entity::Observations};

Variant Text(const char* text) { return Variant::FromString(text); }
Variant Now() { return Variant(::Data::DateTime::Now().GetInterface()); }
// A missing document becomes a Null cell, which the nullable metadata columns accept.
Variant Json(::Data::Interfaces::IJsonDocument* document) {
    return document != nullptr ? Variant(Core::Ptr<::Data::Interfaces::IJsonDocument>(document)) : Variant();
}

// The key of a row, none when its key cell is not a plain number.
std::optional<std::int64_t> TryKey(IRow& row, const char* key) {
    const Variant value = CellOf(row, key);
    // Stops such cells before KeyNumber, which throws for a reference. Lookups can then pass over
    // a row with an odd key instead of failing.
    if (value.GetKind() != ::Data::Structures::ValueKind::Value || !value.IsNumeric())
        return std::nullopt;
    return KeyNumber(value);
}

// Tells whether a row found through a map still belongs to the table. The table objects are
// compared by address, and an error while asking counts as no.
bool InTable(IRow& row, const ::Data::Table& table) {
    Core::Ptr<Core::IErrorCode> error;
    return row.GetTable(error.GetAddressOf()) == table.GetInterface().GetRaw() && !error;
}

// SQLite stores NaN as NULL, which the NOT NULL columns refuse. Checking at the call names the
// wrong argument at once, where otherwise a whole save would fail later.
void RejectNaN(double value, const char* what) {
    if (std::isnan(value))
        throw std::runtime_error(std::string(what) + " must be a number, not NaN!");
}

// The bytes of the three coordinates, -0 taken as 0 (they compare equal).
std::string CoordinatesKey(double longitude, double latitude, double altitude) {
    // Adding 0.0 turns -0.0 into +0.0 and changes no other number. It is needed because the key
    // compares bytes, and the two zeros differ in their sign bit.
    const double values[3] = {longitude + 0.0, latitude + 0.0, altitude + 0.0};
    // The key is 24 raw bytes and may contain zeros, so it must be handled with its length.
    // Coordinates match just when they are exactly equal: 0.3 and 0.1 + 0.2 are two locations.
    return std::string(reinterpret_cast<const char*>(values), sizeof values);
}

// What a row is looked up by, none for tables without such a lookup.
std::optional<std::string> ValueKey(Entity entity, IRow& row) {
    // A cell that is not a string gives no key, so its row is left out of the value lookup.
    auto text = [&row](const char* column) -> std::optional<std::string> {
        const Variant value = CellOf(row, column);
        if (value.GetType() != ::Data::Structures::ValueType::String)
            return std::nullopt;
        return std::string(value.as_string_view());
    };
    switch (entity) {
    case Entity::Objects: return text("ObjectIdentifier");
    case Entity::Properties: return text("PropertyName");
    // A location needs all three coordinates as numbers; one unusable cell leaves the row without
    // a key.
    case Entity::Locations: {
        double coordinates[3];
        const char* columns[3] = {"Longitude", "Latitude", "Altitude"};
        for (int i = 0; i < 3; ++i) {
            const Variant value = CellOf(row, columns[i]);
            if (value.GetKind() != ::Data::Structures::ValueKind::Value || !value.IsNumeric())
                return std::nullopt;
            // Whole numbers become doubles as well, so a coordinate read back as the integer 5
            // matches 5.0.
            coordinates[i] = value.ToDouble();
        }
        return CoordinatesKey(coordinates[0], coordinates[1], coordinates[2]);
    }
    // Datastreams have a lookup of their own in DatastreamIndex, and object locations are found by
    // ObjectId.
    default: return std::nullopt;
    }
}

// What identifies a datastream besides its id: the object, the property and the identifier within
// that pair.
struct IndexKeys {
    std::int64_t ObjectId;
    std::int64_t PropertyId;
    std::string Identifier;
};

// Reads the cells as they are now. A Null id counts as 0, and an id held as a reference throws.
IndexKeys KeysOf(IRow& row) {
    return {KeyNumber(CellOf(row, "ObjectId")), KeyNumber(CellOf(row, "PropertyId")),
            CellOf(row, "StreamIdentifier").ToString()};
}

} // namespace

// --- Datastream index ----------------------------------------------------------------

void DatastreamIndex::Add(const RowPtr& row) {
    // The maps are nested as object, property, identifier. A second row with the same three values
    // replaces the first, unlike ByValue, where the first row stays.
    IndexKeys keys = KeysOf(*row);
    m_objects[keys.ObjectId][keys.PropertyId][std::move(keys.Identifier)] = row;
}

// Searches level by level with find, so that a miss adds no empty maps to the index.
RowPtr DatastreamIndex::Find(std::int64_t objectId, std::int64_t propertyId, const std::string& identifier) const {
    const auto object = m_objects.find(objectId);
    if (object == m_objects.end())
        return nullptr;
    const auto property = object->second.find(propertyId);
    if (property == object->second.end())
        return nullptr;
    const auto stream = property->second.find(identifier);
    return stream == property->second.end() ? nullptr : stream->second;
}

// The row must still have the ids and the identifier it was added with, since its place is worked
// out from its current cells. A missing level throws, because the index and the table would then
// disagree.
void DatastreamIndex::Remove(IRow& row) {
    const IndexKeys keys = KeysOf(row);
    const auto object = m_objects.find(keys.ObjectId);
    if (object == m_objects.end())
        throw std::runtime_error("Datastream not found in index.");
    const auto property = object->second.find(keys.PropertyId);
    if (property == object->second.end())
        throw std::runtime_error("Datastream not found in index.");
    if (property->second.erase(keys.Identifier) == 0)
        throw std::runtime_error("Datastream not found in index.");
    // Levels left empty are removed from the inside out. The property has to go first, as only
    // then can the object turn out to be empty.
    if (property->second.empty())
        object->second.erase(property);
    if (object->second.empty())
        m_objects.erase(object);
}

// --- Loading ---------------------------------------------------------------------------

SpatioTemporalWorkingSet::SpatioTemporalWorkingSet(SpatioTemporalStore& store)
    : m_store(store), m_minimum(::Data::DateTime::Minimum()) {
    // Gives each table its layout before anything is loaded, so Rows and Deleted are usable from
    // the start. The store is not called here.
    for (std::size_t i = 0; i < EntityCount; ++i) {
        const TableSpec& spec = Spec(static_cast<Entity>(i));
        m_tables[i].Rows = NewTable(spec);
        m_tables[i].Deleted = NewTable(spec);
    }
}

// Makes the first calls on the store, table by table in the order of the enumeration.
void SpatioTemporalWorkingSet::Open() {
    for (std::size_t i = 0; i < EntityCount; ++i)
        Load(static_cast<Entity>(i), false);
}

// Brings one table in line with the store and resets everything derived from it. A first load
// replaces the table; a reload after a save merges into it, so that row objects held by callers
// stay valid. Pending rows of the table are forgotten, so a reload must come after they have been
// written.
void SpatioTemporalWorkingSet::Load(Entity entity, bool reload) {
    const TableSpec& spec = Spec(entity);
    WorkingTable& table = Table(entity);
    std::optional<::Data::Table> fresh = m_store.ReadTable(spec);
    // On a reload a table that the store lacks keeps its rows in memory.
    if (!fresh) {
        // Missing: made from the layout, in the store as well where it allows.
        if (!reload) {
            table.Rows = NewTable(spec);
            // The result is not needed: if the store cannot create the table, the empty one made
            // above serves in memory.
            m_store.CreateTable(spec);
        }
    } else {
        // The store returns the result as it read it, so the name and key are set here. The
        // conversions must come before the merge, which copies the cells with the types they have
        // by then.
        fresh->SetName(spec.Name);
        fresh->GetInterface()->SetKeyColumnName(spec.Key, nullptr);
        for (const char* column : spec.DateTimeColumns)
            ConvertColumnToDateTime(*fresh, column);
        if (spec.JsonColumn != nullptr)
            ConvertColumnToJson(*fresh, spec.JsonColumn);
        // Observations are replaced even on a reload, since the store returns just a sample row
        // and a merge would treat it as the full table.
        if (reload && entity != Entity::Observations)
            MergeInPlace(table, spec, *fresh);
        else
            table.Rows = *fresh;
    }
    // SaveChanges picks updates by the modified mark, so rows that now equal the stored ones must
    // start without it.
    for (const RowPtr& row : table.Rows.GetRows())
        row->SetModified(false);
    // Deleted takes the columns of the loaded table but must start without rows, because
    // SaveChanges turns each row in it into a deletion.
    table.Deleted = table.Rows.Clone(false);
    table.New.clear();
    table.NewRows.clear();
    // The maps hold row pointers, so they are rebuilt after the rows have settled.
    RebuildKeys(table, spec);
    // The index is likewise refilled from scratch, or it could still return datastreams that have
    // left the table.
    if (entity == Entity::Datastreams) {
        m_index.Clear();
        for (const RowPtr& row : table.Rows.GetRows())
            m_index.Add(row);
    }
    SetCounter(entity);
}

// Matches rows by key. With keys 1, 2 and 3 in memory and 2, 3 and 4 in the store, row 4 is added,
// rows 2 and 3 take the stored cells and row 1 is removed.
void SpatioTemporalWorkingSet::MergeInPlace(WorkingTable& table, const TableSpec& spec, const ::Data::Table& fresh) {
    // Rows the caller may hold keep their objects: their cells take the stored values.
    std::unordered_map<std::int64_t, RowPtr> held;
    // Rows without a numeric key are not entered, so they are neither refreshed nor removed below.
    for (const RowPtr& row : table.Rows.GetRows())
        if (const auto key = TryKey(*row, spec.Key))
            held.emplace(*key, row);
    const std::vector<Core::Ptr<::Data::Interfaces::IColumn>> columns = fresh.GetColumns();
    std::unordered_set<std::int64_t> stored;
    for (const RowPtr& row : fresh.GetRows()) {
        const auto key = TryKey(*row, spec.Key);
        if (key)
            stored.insert(*key);
        const auto found = key ? held.find(*key) : held.end();
        // A stored row that is not in memory is copied in, and so is one whose key is not a
        // number.
        if (found == held.end()) {
            table.Rows.GetInterface()->AddRowFrom(row.GetRaw());
            continue;
        }
        // Columns that the table in memory does not have are skipped.
        for (const auto& column : columns)
            if (table.Rows.GetInterface()->HasColumn(column->GetName()))
                SetCell(*found->second, column->GetName(), CellOf(*row, column->GetName()));
    }
    // Rows the store no longer has leave the table.
    std::vector<RowPtr> gone;
    // Checked against the keys read from the store, after all fresh rows have been seen.
    for (const auto& [key, row] : held)
        if (stored.count(key) == 0)
            gone.push_back(row);
    for (const RowPtr& row : gone)
        table.Rows.RemoveRow(::Data::Row(row));
}

// Sets the number the next new row gets. With 41 as the largest key, a NextKey of 1 becomes 42,
// while a NextKey of 50 stays 50.
void SpatioTemporalWorkingSet::SetCounter(Entity entity) {
    const TableSpec& spec = Spec(entity);
    WorkingTable& table = Table(entity);
    // Stays without a value for an empty table, in which case NextKey is left as it was.
    std::optional<std::int64_t> largest;
    // The Observations table in memory is a sample, so its rows cannot tell the largest key; the
    // store is asked for it, and for Locations too.
    if (entity == Entity::Observations || entity == Entity::Locations) {
        // ObjectLocations takes neither branch: its key is the id of an object and is never drawn
        // from a counter.
        largest = m_store.MaxKey(spec);
    } else if (entity != Entity::ObjectLocations) {
        for (const RowPtr& row : table.Rows.GetRows()) {
            const std::int64_t key = KeyNumber(CellOf(*row, spec.Key));
            if (!largest || key > *largest)
                largest = key;
        }
    }
    // Never backwards: a key taken while the store is open is not given again.
    if (largest && *largest + 1 > table.NextKey)
        table.NextKey = *largest + 1;
}

// Both maps are filled in row order with emplace, so for a repeated key or value the earliest row
// is kept. Rows without a usable key stay in the table but are missing from the map.
void SpatioTemporalWorkingSet::RebuildKeys(WorkingTable& table, const TableSpec& spec) {
    table.ByKey.clear();
    table.ByValue.clear();
    for (const RowPtr& row : table.Rows.GetRows()) {
        if (const auto key = TryKey(*row, spec.Key))
            table.ByKey.emplace(*key, row);
        // The first row of a value is the one found.
        if (auto value = ValueKey(spec.Kind, *row))
            table.ByValue.emplace(std::move(*value), row);
    }
}

// --- Rows ------------------------------------------------------------------------------

RowPtr SpatioTemporalWorkingSet::AppendNew(Entity entity, const std::vector<std::pair<const char*, Variant>>& values) {
    // Adds a row, fills the given cells and enters it in the pending list and the lookup maps.
    // Datastreams are not complete after this, as their index entry is made by the caller.
    const TableSpec& spec = Spec(entity);
    WorkingTable& table = Table(entity);
    RowPtr row(table.Rows.GetInterface()->AddRow());
    for (const auto& [name, value] : values) {
        // A loaded table has the columns the store returned, which need not be those of the
        // layout, so the name is tested before the cell is set.
        if (!table.Rows.GetInterface()->HasColumn(name))
            throw std::runtime_error(std::string("Table ") + spec.Name + " has no column " + name);
        SetCell(*row, name, value);
    }
    row->SetModified(true);
    // New keeps the order in which rows are to be inserted and NewRows answers quickly whether a
    // row is new. The two must change together. The pointers in NewRows stay valid because New
    // holds a reference to each row.
    table.New.push_back(row);
    table.NewRows.insert(row.GetRaw());
    // Here the new row takes over the key, whereas in ByValue an earlier row with the same value
    // keeps its place.
    if (const auto key = TryKey(*row, spec.Key))
        table.ByKey[*key] = row;
    // The cells have to be set before this point, since the key is read from them.
    if (auto value = ValueKey(entity, *row))
        table.ByValue.emplace(std::move(*value), row);
    return row;
}

// Takes the row out of the pending list, the maps and the table. It does not record a deletion, so
// a caller that needs one must add the row to Deleted first.
void SpatioTemporalWorkingSet::RemoveRow(WorkingTable& table, const TableSpec& spec, const RowPtr& row) {
    // Being in NewRows means being in New as well, so the search always finds the row. Without
    // this step SaveChanges would still insert the removed row.
    if (table.NewRows.erase(row.GetRaw()) != 0)
        table.New.erase(std::find(table.New.begin(), table.New.end(), row));
    if (const auto key = TryKey(*row, spec.Key)) {
        const auto found = table.ByKey.find(*key);
        // The entry is dropped just when it points to this very row; another row with the same key
        // keeps its entry.
        if (found != table.ByKey.end() && found->second.GetRaw() == row.GetRaw())
            table.ByKey.erase(found);
    }
    if (const auto value = ValueKey(spec.Kind, *row)) {
        // The same rule holds for the value: an earlier row that owns the entry stays findable.
        const auto found = table.ByValue.find(*value);
        if (found != table.ByValue.end() && found->second.GetRaw() == row.GetRaw())
            table.ByValue.erase(found);
    }
    // A row that has already left the table is not removed a second time.
    if (InTable(*row, table.Rows))
        table.Rows.RemoveRow(::Data::Row(row));
}

// Tries the map first and trusts the entry just when the row is still in the table and still has
// the key. In every other case, a plain miss included, all rows are searched, so asking for an
// unknown key costs a full pass.
RowPtr SpatioTemporalWorkingSet::FindRowById(Entity entity, std::int64_t key) {
    const TableSpec& spec = Spec(entity);
    WorkingTable& table = Table(entity);
    const auto found = table.ByKey.find(key);
    if (found != table.ByKey.end() && InTable(*found->second, table.Rows) && TryKey(*found->second, spec.Key) == key)
        return found->second;
    // A key cell changed by a caller: the rows are searched.
    for (const RowPtr& row : table.Rows.GetRows())
        if (TryKey(*row, spec.Key) == key)
            return row;
    return nullptr;
}

// A value that is not in the map ends the lookup at once, so the frequent case of a new location
// does not cost a pass over all rows.
RowPtr SpatioTemporalWorkingSet::FindByValue(Entity entity, const std::string& key) {
    WorkingTable& table = Table(entity);
    const auto found = table.ByValue.find(key);
    if (found == table.ByValue.end())
        return nullptr;
    // The entry may be outdated, as callers can change cells through the rows they hold. The value
    // is therefore worked out again from the row and compared.
    if (InTable(*found->second, table.Rows) && ValueKey(entity, *found->second) == key)
        return found->second;
    // The row's cells were changed since: the rows are searched.
    for (const RowPtr& row : table.Rows.GetRows())
        if (ValueKey(entity, *row) == key)
            return row;
    return nullptr;
}

RowPtr SpatioTemporalWorkingSet::FindObject(std::string_view identifier) {
    return FindByValue(Entity::Objects, std::string(identifier));
}

RowPtr SpatioTemporalWorkingSet::FindProperty(std::string_view name) {
    return FindByValue(Entity::Properties, std::string(name));
}

// Builds the key with the same function as the map does, so a search for -0 finds a location
// stored with 0.
RowPtr SpatioTemporalWorkingSet::FindLocation(double longitude, double latitude, double altitude) {
    return FindByValue(Entity::Locations, CoordinatesKey(longitude, latitude, altitude));
}

// An object with this identifier is returned as it is: the name, description and metadata passed
// in are then ignored. Otherwise a row is added that reaches the store with the next save.
RowPtr SpatioTemporalWorkingSet::GetOrAddObject(const char* identifier, const char* name, const char* description,
                                                ::Data::Interfaces::IJsonDocument* metadata) {
    if (RowPtr found = FindObject(identifier))
        return found;
    WorkingTable& table = Table(Entity::Objects);
    // The id is final from here on and can be used in other rows before the save. NextKey has
    // moved on, so no later row gets the same one.
    const std::int64_t id = table.NextKey++;
    return AppendNew(Entity::Objects, {{"ObjectId", Variant(id)},
                                       {"ObjectIdentifier", Text(identifier)},
                                       {"ObjectName", Text(name)},
                                       {"ObjectDescription", Text(description)},
                                       {"ObjectMetadata", Json(metadata)},
                                       {"Inserted", Now()},
                                       {"Updated", Now()}});
}

// Works like GetOrAddObject, with the property name as the value that must match.
RowPtr SpatioTemporalWorkingSet::GetOrAddProperty(const char* name, const char* description,
                                                  ::Data::Interfaces::IJsonDocument* metadata) {
    if (RowPtr found = FindProperty(name))
        return found;
    const std::int64_t id = Table(Entity::Properties).NextKey++;
    return AppendNew(Entity::Properties, {{"PropertyId", Variant(id)},
                                          {"PropertyName", Text(name)},
                                          {"PropertyDescription", Text(description)},
                                          {"PropertyMetadata", Json(metadata)},
                                          {"Inserted", Now()},
                                          {"Updated", Now()}});
}

RowPtr SpatioTemporalWorkingSet::GetOrAddDatastream(std::int64_t objectId, std::int64_t propertyId,
                                                    const char* identifier, const char* name, const char* source,
                                                    const char* propertyUnit, const char* observationType,
                                                    const char* description,
                                                    ::Data::Interfaces::IJsonDocument* metadata) {
    // Ids below 1 stand for a missing reference, since KeyNumber turns a Null cell into 0. Whether
    // the object and the property exist is not checked.
    if (objectId < 1)
        throw std::runtime_error("ObjectId cannot be null");
    if (propertyId < 1)
        throw std::runtime_error("PropertyId cannot be null");
    // The same identifier may occur under another object or property, so all three parts take part
    // in the search.
    if (RowPtr found = m_index.Find(objectId, propertyId, identifier))
        return found;
    const std::int64_t id = Table(Entity::Datastreams).NextKey++;
    // DateTimeFrom and DateTimeTo start as Null; AddObservation sets both with the first
    // observation.
    RowPtr row = AppendNew(Entity::Datastreams, {{"DatastreamId", Variant(id)},
                                                 {"ObjectId", Variant(objectId)},
                                                 {"PropertyId", Variant(propertyId)},
                                                 {"StreamIdentifier", Text(identifier)},
                                                 {"StreamName", Text(name)},
                                                 {"StreamSource", Text(source)},
                                                 {"StreamPropertyUnit", Text(propertyUnit)},
                                                 {"StreamObservationType", Text(observationType)},
                                                 {"StreamDescription", Text(description)},
                                                 {"StreamMetadata", Json(metadata)},
                                                 {"DateTimeFrom", Variant()},
                                                 {"DateTimeTo", Variant()},
                                                 {"Inserted", Now()},
                                                 {"Updated", Now()}});
    // Must follow AppendNew, because the index reads its keys from the finished cells. Without it
    // the next call with the same arguments would add a second datastream.
    m_index.Add(row);
    return row;
}

RowPtr SpatioTemporalWorkingSet::GetOrAddLocation(double longitude, double latitude, double altitude) {
    // Checked before the lookup, so that a NaN can neither match a row nor become one.
    RejectNaN(longitude, "Longitude");
    RejectNaN(latitude, "Latitude");
    RejectNaN(altitude, "Altitude");
    if (RowPtr found = FindLocation(longitude, latitude, altitude))
        return found;
    const std::int64_t id = Table(Entity::Locations).NextKey++;
    // Inserted is a number of milliseconds in this table, not a date-time as for objects and
    // datastreams.
    return AppendNew(Entity::Locations, {{"LocationId", Variant(id)},
                                         {"Longitude", Variant(longitude)},
                                         {"Latitude", Variant(latitude)},
                                         {"Altitude", Variant(altitude)},
                                         {"Inserted", Variant(NowMilliseconds())}});
}

std::vector<RowPtr> SpatioTemporalWorkingSet::List(Entity entity) const { return Table(entity).Rows.GetRows(); }

// The column can be any one that holds ids. A cell that is not a number gives no value and so
// never equals the one sought.
std::vector<RowPtr> SpatioTemporalWorkingSet::ListWhere(Entity entity, const char* column, std::int64_t value) const {
    std::vector<RowPtr> rows;
    for (const RowPtr& row : Table(entity).Rows.GetRows())
        if (TryKey(*row, column) == value)
            rows.push_back(row);
    return rows;
}

// Leaves out datastreams added since the last save, which the store does not know yet.
std::vector<RowPtr> SpatioTemporalWorkingSet::StoredDatastreamsOf(const Variant& objectId) const {
    const WorkingTable& table = Table(Entity::Datastreams);
    std::vector<RowPtr> rows;
    for (const RowPtr& row : table.Rows.GetRows())
        if (table.NewRows.count(row.GetRaw()) == 0 && CellOf(*row, "ObjectId") == objectId)
            rows.push_back(row);
    return rows;
}

// --- Observations ----------------------------------------------------------------------

void SpatioTemporalWorkingSet::AddObservation(IRow& datastream, ::Data::Interfaces::IDateTime& time, double value,
                                              IRow* location) {
    // Queues the observation for the next save and widens the time range of the datastream. The
    // row is not added to the Observations table in memory.
    WorkingTable& table = Table(Entity::Observations);
    // The id is taken before the location and the value are checked, so a refused call leaves a
    // gap in the numbers but never a duplicate.
    const std::int64_t id = table.NextKey++;
    const Variant datastreamId = CellOf(datastream, "DatastreamId");
    if (location == nullptr)
        Core::detail::ThrowNull(Core::TypeName<IRow>());
    const Variant locationId = CellOf(*location, "LocationId");
    RejectNaN(value, "Observation value");
    ObservationRecord record;
    record.ObservationId = id;
    // Both ids are turned into numbers before the record is queued, so a cell that cannot be
    // converted throws with nothing added.
    record.DatastreamId = KeyNumber(datastreamId);
    record.LocationId = KeyNumber(locationId);
    record.ObservedTimestamp = ToMilliseconds(time);
    record.ObservedValue = value;
    record.Inserted = NowMilliseconds();
    m_newObservations.push_back(record);

    // The row keeps copies: the caller's time object stays the caller's.
    const std::int64_t ticks = time.GetTicks();
    // Clones on each call, so DateTimeFrom and DateTimeTo get separate objects even when one
    // observation sets both.
    auto copy = [&time] {
        Core::Ptr<::Data::Interfaces::IDateTime> held;
        time.Clone(held.GetAddressOf());
        return Variant(held);
    };
    const Variant from = CellOf(datastream, "DateTimeFrom");
    const Variant to = CellOf(datastream, "DateTimeTo");
    // The type test alone is not enough, as a date-time cell can hold a null object.
    const bool hasFrom = from.IsDateTime() && from.GetDateTime() != nullptr;
    const bool hasTo = to.IsDateTime() && to.GetDateTime() != nullptr;
    // With a range from 10:00 to 12:00, an observation at 09:00 moves the start, one at 13:00
    // moves the end and one at 11:00 changes neither. The first observation of a stream sets both.
    if (!hasFrom || from.GetDateTime()->GetTicks() >= ticks)
        SetCell(datastream, "DateTimeFrom", copy());
    if (!hasTo || ticks >= to.GetDateTime()->GetTicks())
        SetCell(datastream, "DateTimeTo", copy());
    // Set for every observation, also when the range stays the same.
    SetCell(datastream, "Updated", Now());
}

void SpatioTemporalWorkingSet::AddObservationIfNewer(IRow& datastream, ::Data::Interfaces::IDateTime& time,
                                                     double value, IRow* location) {
    // Checked up front, so a bad id throws even when the observation would be skipped as too old.
    if (CellOf(datastream, "DatastreamId").GetKind() != ::Data::Structures::ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    const Variant to = CellOf(datastream, "DateTimeTo");
    // A datastream without an end time counts as ending at the earliest possible time.
    const std::int64_t latest =
        to.IsDateTime() && to.GetDateTime() != nullptr ? to.GetDateTime()->GetTicks() : m_minimum->GetTicks();
    // An observation at exactly the latest time is skipped. The comparison uses ticks, which are
    // finer than the milliseconds that get stored.
    if (time.GetTicks() > latest)
        AddObservation(datastream, time, value, location);
}

void SpatioTemporalWorkingSet::DeleteDatastreamObservations(IRow& datastream) {
    const Variant datastreamId = CellOf(datastream, "DatastreamId");
    // The limit stays 0, so the query returns all stored observations of the stream. Their ids are
    // kept until SaveChanges deletes them.
    ObservationQuery query;
    query.DatastreamId = datastreamId;
    const ::Data::Table stored = m_store.SelectObservations(query);
    for (const RowPtr& row : stored.GetRows())
        m_deletedObservations.push_back(KeyNumber(CellOf(*row, "ObservationId")));
    const std::int64_t key = KeyNumber(datastreamId);
    // Observations still waiting were never stored, so dropping them from the list is enough.
    std::erase_if(m_newObservations, [key](const ObservationRecord& record) { return record.DatastreamId == key; });
}

// --- Object locations and deletions ----------------------------------------------------

void SpatioTemporalWorkingSet::SetObjectLocation(IRow& object, double longitude, double latitude, double altitude) {
    // An object has one location row at most. An existing row is changed in place and keeps its
    // Inserted time; otherwise a new row is appended.
    const std::int64_t objectId = KeyNumber(CellOf(object, "ObjectId"));
    RejectNaN(longitude, "Longitude");
    RejectNaN(latitude, "Latitude");
    RejectNaN(altitude, "Altitude");
    // The row found may itself still be unsaved. Its new cells are then written with the insert,
    // because the pending list refers to the same row object.
    if (RowPtr row = FindRowById(Entity::ObjectLocations, objectId)) {
        SetCell(*row, "Longitude", Variant(longitude));
        SetCell(*row, "Latitude", Variant(latitude));
        SetCell(*row, "Altitude", Variant(altitude));
        SetCell(*row, "Updated", Now());
        return;
    }
    // After a DeleteObjectLocation in the same round, the object has both a deletion and this new
    // row waiting for the save.
    AppendNew(Entity::ObjectLocations, {{"ObjectId", Variant(objectId)},
                                        {"Longitude", Variant(longitude)},
                                        {"Latitude", Variant(latitude)},
                                        {"Altitude", Variant(altitude)},
                                        {"Inserted", Now()},
                                        {"Updated", Now()}});
}

// The result is empty for an object without a location, which DeleteObjectLocation relies on.
RowPtr SpatioTemporalWorkingSet::GetObjectLocation(IRow& object) {
    return FindRowById(Entity::ObjectLocations, KeyNumber(CellOf(object, "ObjectId")));
}

void SpatioTemporalWorkingSet::DeleteObjectLocation(IRow& object) {
    RowPtr row = GetObjectLocation(object);
    if (!row)
        return;
    WorkingTable& table = Table(Entity::ObjectLocations);
    // Deleted gets a copy, as the row itself is about to leave its table. SaveChanges takes the
    // key for the deletion from that copy.
    table.Deleted.GetInterface()->AddRowFrom(row.GetRaw());
    RemoveRow(table, Spec(Entity::ObjectLocations), row);
}

void SpatioTemporalWorkingSet::DeleteDatastream(IRow& datastream) {
    const std::int64_t id = CellOf(datastream, "DatastreamId").ToInt64();
    // Works on the table's own row, which need not be the object passed in; a row from a query
    // result with the same id does as well.
    RowPtr row = FindRowById(Entity::Datastreams, id);
    if (!row)
        return;
    // Comes first because it queries the store and can throw. If it does, the datastream is still
    // in its table and in the index.
    DeleteDatastreamObservations(*row);
    WorkingTable& table = Table(Entity::Datastreams);
    table.Deleted.GetInterface()->AddRowFrom(row.GetRaw());
    RemoveRow(table, Spec(Entity::Datastreams), row);
    // The local pointer keeps the row alive after it has left the table, so its cells can still be
    // read to find the index entry.
    m_index.Remove(*row);
}

// --- Saving ----------------------------------------------------------------------------

void SpatioTemporalWorkingSet::SaveChanges() {
    // Runs in three stages: collect the pending work of all tables, write it in one call, then
    // clear the pending state and reload. Nothing pending is cleared before the write has
    // returned.
    SaveSet changes;
    bool any = false;
    for (const Entity entity : SaveOrder) {
        const TableSpec& spec = Spec(entity);
        WorkingTable& table = Table(entity);
        TableChanges step;
        step.Spec = &spec;
        if (entity == Entity::Observations) {
            step.DeletedKeys = m_deletedObservations;
            // Points to the member list instead of copying it, so the list must not change until
            // WriteChanges is done.
            step.NewObservations = &m_newObservations;
        } else {
            // Deleted rows count just for the tables whose layout asks for it: Datastreams and
            // ObjectLocations, Observations being handled above.
            if (spec.KeepsDeletedRows)
                for (const RowPtr& row : table.Deleted.GetRows())
                    step.DeletedKeys.push_back(KeyNumber(CellOf(*row, spec.Key)));
            // Locations are never updated.
            for (const RowPtr& row : table.Rows.GetRows()) {
                // New rows are marked as modified too. Without this test they would be written
                // once as an update and once as an insert.
                if (table.NewRows.count(row.GetRaw()) != 0)
                    continue;
                if (entity != Entity::Locations && row->IsModified())
                    step.Updated.push_back(row);
            }
            step.Inserted = table.New;
        }
        any = any || !step.IsEmpty();
        // Empty steps are added as well, so that changes[i] belongs to SaveOrder[i] in the loop
        // after the write.
        changes.push_back(std::move(step));
    }
    // With nothing pending the store is not called, so a save without changes does not throw on a
    // read-only store.
    if (!any)
        return;
    // If this throws, the pending lists and modified marks are all still in place and the same
    // changes can be saved again.
    m_store.WriteChanges(changes);

    // Written: the working set now matches the store. Every table is brought up to
    // date first, so that a reload that fails leaves nothing to be written twice.
    std::vector<Entity> reload;
    for (std::size_t i = 0; i < SaveOrder.size(); ++i) {
        const Entity entity = SaveOrder[i];
        WorkingTable& table = Table(entity);
        const TableChanges& step = changes[i];
        // New observations are not listed in step.Inserted, so their own list is asked, which is
        // why it is cleared after this loop. Tables with just updates or deletions already match
        // the store and need no reload.
        if (entity == Entity::Observations ? !m_newObservations.empty() : !step.Inserted.empty())
            reload.push_back(entity);
        for (const RowPtr& row : step.Updated)
            row->SetModified(false);
        for (const RowPtr& row : step.Inserted)
            row->SetModified(false);
        // Rows left here would be deleted once more by the next save, even if their key had been
        // used again, as can happen with an object's location.
        table.Deleted.GetInterface()->ClearRows();
        table.New.clear();
        table.NewRows.clear();
    }
    m_newObservations.clear();
    m_deletedObservations.clear();
    // The reload merges what the store now holds into the tables, rebuilds the lookup maps and
    // checks the counters against the stored keys.
    for (const Entity entity : reload)
        Load(entity, true);
}

} // namespace ZR::Data::SpatioTemporal::impl
