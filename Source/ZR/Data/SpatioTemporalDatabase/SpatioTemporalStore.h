#pragma once

#include "SpatioTemporalSchema.h"

#include <Core/Ptr.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Table.h>
#include <Data/Variant.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZR::Data::SpatioTemporal::impl {

// One observation made since the last save.
struct ObservationRecord {
    std::int64_t ObservationId = 0;
    std::int64_t DatastreamId = 0;
    std::int64_t LocationId = 0;
    std::int64_t ObservedTimestamp = 0;
    double ObservedValue = 0.0;
    std::int64_t Inserted = 0;
};

// The pending writes of one table: deletions by key, changed stored rows, new rows.
struct TableChanges {
    const TableSpec* Spec = nullptr;
    std::vector<std::int64_t> DeletedKeys;
    std::vector<Core::Ptr<::Data::Interfaces::IRow>> Updated;
    std::vector<Core::Ptr<::Data::Interfaces::IRow>> Inserted;
    // Observations only: the new rows.
    const std::vector<ObservationRecord>* NewObservations = nullptr;

    bool IsEmpty() const noexcept {
        return DeletedKeys.empty() && Updated.empty() && Inserted.empty() &&
               (NewObservations == nullptr || NewObservations->empty());
    }
};

// What one save writes, table by table in the order Objects, ObjectLocations,
// Properties, Datastreams, Locations, Observations.
using SaveSet = std::vector<TableChanges>;

// The conditions of an observation query; a limit of 0 reads all.
struct ObservationQuery {
    std::optional<::Data::Variant> DatastreamId;
    std::optional<::Data::Variant> LocationId;
    std::optional<std::int64_t> From;
    std::optional<std::int64_t> To;
    std::int32_t Limit = 0;
};

// Where a spatio-temporal database keeps its tables: the reads that fill the working
// set, the observation queries (observations are not held in memory) and the write of
// a save. Every failure throws.
class SpatioTemporalStore {
public:
    virtual ~SpatioTemporalStore() = default;

    virtual bool IsReadOnlyStore() const noexcept = 0;
    // The stored rows of the table (a one-row sample of Observations) as the store
    // gives them, with the columns of the result; none when the table is missing.
    virtual std::optional<::Data::Table> ReadTable(const TableSpec& spec) = 0;
    // Creates a missing table; false when the store cannot (read-only), and the table
    // then lives in memory only.
    virtual bool CreateTable(const TableSpec& spec) = 0;
    // The largest stored key; none for an empty table.
    virtual std::optional<std::int64_t> MaxKey(const TableSpec& spec) = 0;

    // Observation rows, newest first.
    virtual ::Data::Table SelectObservations(const ObservationQuery& query) = 0;
    // Latest-observation rows: of every stream, or the newest at the location.
    virtual ::Data::Table SelectLatestObservations(const std::optional<::Data::Variant>& locationId) = 0;
    // Latest-observation rows of each stream, in the order given.
    virtual ::Data::Table SelectLatestObservationsOfStreams(const std::vector<::Data::Variant>& datastreamIds) = 0;
    // The newest observation row of each stream that has one, in the order given;
    // with none, an empty table with the columns of `columns`.
    virtual ::Data::Table SelectNewestObservationOfEach(const std::vector<std::int64_t>& datastreamIds,
                                                        const ::Data::Table& columns) = 0;

    // Writes a whole save, all or nothing.
    virtual void WriteChanges(const SaveSet& changes) = 0;
    // Runs one statement on the observation index.
    virtual void ExecuteIndexStatement(const std::string& sql) = 0;
};

} // namespace ZR::Data::SpatioTemporal::impl
