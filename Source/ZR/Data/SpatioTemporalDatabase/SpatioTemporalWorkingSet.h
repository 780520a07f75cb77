#pragma once

#include "SpatioTemporalSchema.h"
#include "SpatioTemporalStore.h"

#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Table.h>
#include <Data/Variant.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR::Data::SpatioTemporal::impl {

using RowPtr = Core::Ptr<::Data::Interfaces::IRow>;

// The rows of one stored table held in memory. Rows made since the last save are
// appended to the same table (and listed in New), so that a row handed out stays the
// working set's row across saves: a save reloads the table in place.
struct WorkingTable {
    ::Data::Table Rows;
    // Copies of rows removed since the last save (tables that keep them).
    ::Data::Table Deleted;
    std::vector<RowPtr> New;
    std::unordered_set<::Data::Interfaces::IRow*> NewRows;
    // Lookup by key; an entry is checked against the row's key cell before use.
    std::unordered_map<std::int64_t, RowPtr> ByKey;
    // Lookup by value (an object's identifier, a property's name, a location's
    // coordinates) as the row held it when it was loaded or made; an entry is checked
    // against the row's cells before use.
    std::unordered_map<std::string, RowPtr> ByValue;
    std::int64_t NextKey = 1;
};

// ObjectId -> PropertyId -> StreamIdentifier (byte for byte) -> datastream row. No
// level is ever empty.
class DatastreamIndex {
public:
    void Add(const RowPtr& row);
    RowPtr Find(std::int64_t objectId, std::int64_t propertyId, const std::string& identifier) const;
    // "Datastream not found in index." when the row's keys are not held.
    void Remove(::Data::Interfaces::IRow& row);
    void Clear() noexcept { m_objects.clear(); }

private:
    using Streams = std::unordered_map<std::string, RowPtr>;
    using Properties = std::unordered_map<std::int64_t, Streams>;
    std::unordered_map<std::int64_t, Properties> m_objects;
};

// The working set of a spatio-temporal database over one store: the six tables,
// the identifier counters, the datastream index and the observations made since the
// last save. Every operation throws on failure.
class SpatioTemporalWorkingSet {
public:
    explicit SpatioTemporalWorkingSet(SpatioTemporalStore& store);

    // Reads every table, creating the missing ones where the store allows.
    void Open();

    RowPtr GetOrAddObject(const char* identifier, const char* name, const char* description,
                          ::Data::Interfaces::IJsonDocument* metadata);
    RowPtr FindObject(std::string_view identifier);
    RowPtr GetOrAddProperty(const char* name, const char* description, ::Data::Interfaces::IJsonDocument* metadata);
    RowPtr FindProperty(std::string_view name);
    RowPtr GetOrAddDatastream(std::int64_t objectId, std::int64_t propertyId, const char* identifier, const char* name,
                              const char* source, const char* propertyUnit, const char* observationType,
                              const char* description, ::Data::Interfaces::IJsonDocument* metadata);
    RowPtr GetOrAddLocation(double longitude, double latitude, double altitude);
    RowPtr FindLocation(double longitude, double latitude, double altitude);
    RowPtr FindRowById(Entity entity, std::int64_t key);

    // Rows in table order (stored first, then new); with a column, those whose
    // number there equals the value.
    std::vector<RowPtr> List(Entity entity) const;
    std::vector<RowPtr> ListWhere(Entity entity, const char* column, std::int64_t value) const;
    // Stored datastreams of the object (new ones are not asked of the store).
    std::vector<RowPtr> StoredDatastreamsOf(const ::Data::Variant& objectId) const;

    void AddObservation(::Data::Interfaces::IRow& datastream, ::Data::Interfaces::IDateTime& time, double value,
                        ::Data::Interfaces::IRow* location);
    void AddObservationIfNewer(::Data::Interfaces::IRow& datastream, ::Data::Interfaces::IDateTime& time, double value,
                               ::Data::Interfaces::IRow* location);

    void SetObjectLocation(::Data::Interfaces::IRow& object, double longitude, double latitude, double altitude);
    RowPtr GetObjectLocation(::Data::Interfaces::IRow& object);
    void DeleteObjectLocation(::Data::Interfaces::IRow& object);
    void DeleteDatastream(::Data::Interfaces::IRow& datastream);

    // Writes every pending change in one transaction; on success the written rows
    // are unchanged, the deletions done and the tables with new rows reloaded in place.
    void SaveChanges();

    const ::Data::Table& ObservationColumns() const noexcept { return Table(Entity::Observations).Rows; }

private:
    WorkingTable& Table(Entity entity) noexcept { return m_tables[static_cast<std::size_t>(entity)]; }
    const WorkingTable& Table(Entity entity) const noexcept { return m_tables[static_cast<std::size_t>(entity)]; }

    void Load(Entity entity, bool reload);
    void MergeInPlace(WorkingTable& table, const TableSpec& spec, const ::Data::Table& fresh);
    void SetCounter(Entity entity);
    void RebuildKeys(WorkingTable& table, const TableSpec& spec);
    RowPtr AppendNew(Entity entity, const std::vector<std::pair<const char*, ::Data::Variant>>& values);
    void RemoveRow(WorkingTable& table, const TableSpec& spec, const RowPtr& row);
    RowPtr FindByValue(Entity entity, const std::string& key);
    void DeleteDatastreamObservations(::Data::Interfaces::IRow& datastream);

    SpatioTemporalStore& m_store;
    std::array<WorkingTable, EntityCount> m_tables;
    DatastreamIndex m_index;
    ::Data::DateTime m_minimum;
    // Observations made since the last save, and stored observations to delete.
    std::vector<ObservationRecord> m_newObservations;
    std::vector<std::int64_t> m_deletedObservations;
};

} // namespace ZR::Data::SpatioTemporal::impl
