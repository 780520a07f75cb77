/*
 * Puts an error-object interface over a working set and a store. Calls that can fail run their
 * body inside Guard, so the code underneath is free to throw while the caller sees true or false.
 * Row lookups, additions and removals go to m_set, and changes stay there until SaveChanges writes
 * them. Observation reads and index statements go straight to the store operations that the
 * deriving class implements, so observations still pending in the set do not appear in those
 * reads. The set works on this same object as its store.
 */
#pragma once

#include "SpatioTemporalStore.h"
#include "SpatioTemporalWorkingSet.h"

#include <ZR/Interfaces/ISpatioTemporalDatabase.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/ExportsTables.h>
#include <Data/ObjectList.h>

#include <stdexcept>
#include <vector>

namespace ZR::Data::SpatioTemporal::impl {

// The spatio-temporal database over a store class, which implements the store's
// reads and writes (SpatioTemporalStore). Lookups and writes work on the working set;
// observation reads ask the store.
template <class TStore>
class TSpatioTemporalDatabaseImpl : public Core::impl::ObjectImpl<ZR::Interfaces::ISpatioTemporalDatabase3>,
                                    public SpatioTemporalStore {
public:
    using IRow = ::Data::Interfaces::IRow;
    using IObjectList = ::Data::Interfaces::IObjectList;
    using ITable = ::Data::Interfaces::ITable;
    using IDateTime = ::Data::Interfaces::IDateTime;
    using IJsonDocument = ::Data::Interfaces::IJsonDocument;

    // The three texts are required, while metadata is passed on unchecked, so a null there reaches
    // the working set as it is.
    bool GetOrAddObject(const char* identifier, const char* name, const char* description, IJsonDocument* metadata,
                        IRow** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckNotNull(identifier);
            Core::CheckNotNull(name);
            Core::CheckNotNull(description);
            Core::CheckOutPointer(out);
            Hand(m_set.GetOrAddObject(identifier, name, description, metadata), out);
        });
    }
    // An empty result from the set is not an error: the call returns true and Hand writes no row.
    // False is kept for a body that threw, so callers must tell the two apart.
    bool FindObject(const char* identifier, IRow** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckOutPointer(out);
            Core::CheckNotNull(identifier);
            Hand(m_set.FindObject(identifier), out);
        });
    }
    bool GetObjectById(std::int64_t objectId, IRow** out, Core::IErrorCode** error) override {
        return ById(Entity::Objects, objectId, out, error);
    }
    bool GetObjects(IObjectList** out, Core::IErrorCode** error) override {
        return Guard(error, [&] { HandList(m_set.List(Entity::Objects), out); });
    }
    bool GetOrAddProperty(const char* name, const char* description, IJsonDocument* metadata, IRow** out,
                          Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckOutPointer(out);
            Core::CheckNotNull(name);
            Core::CheckNotNull(description);
            Hand(m_set.GetOrAddProperty(name, description, metadata), out);
        });
    }
    bool FindProperty(const char* name, IRow** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckOutPointer(out);
            Core::CheckNotNull(name);
            Hand(m_set.FindProperty(name), out);
        });
    }
    bool GetPropertyById(std::int64_t propertyId, IRow** out, Core::IErrorCode** error) override {
        return ById(Entity::Properties, propertyId, out, error);
    }
    bool GetProperties(IObjectList** out, Core::IErrorCode** error) override {
        return Guard(error, [&] { HandList(m_set.List(Entity::Properties), out); });
    }
    bool GetOrAddDatastream(std::int64_t objectId, std::int64_t propertyId, const char* identifier, const char* name,
                            const char* source, const char* propertyUnit, const char* observationType,
                            const char* description, IJsonDocument* metadata, IRow** out,
                            Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckOutPointer(out);
            // All six texts must be present before the set is touched; metadata is the one pointer
            // argument passed on without a check. The two ids are not examined here either.
            for (const char* text : {identifier, name, source, propertyUnit, observationType, description})
                Core::CheckNotNull(text);
            Hand(m_set.GetOrAddDatastream(objectId, propertyId, identifier, name, source, propertyUnit, observationType,
                                          description, metadata),
                 out);
        });
    }
    bool GetDatastreamById(std::int64_t datastreamId, IRow** out, Core::IErrorCode** error) override {
        return ById(Entity::Datastreams, datastreamId, out, error);
    }
    bool GetDatastreamsOfObject(std::int64_t objectId, IObjectList** out, Core::IErrorCode** error) override {
        // Filters the working set's rows, so datastreams that are not saved yet are included. An
        // id that matches no row gives an empty list and true, not an error.
        return Guard(error, [&] { HandList(m_set.ListWhere(Entity::Datastreams, "ObjectId", objectId), out); });
    }
    bool GetDatastreamsOfProperty(std::int64_t propertyId, IObjectList** out, Core::IErrorCode** error) override {
        return Guard(error, [&] { HandList(m_set.ListWhere(Entity::Datastreams, "PropertyId", propertyId), out); });
    }
    bool GetDatastreams(IObjectList** out, Core::IErrorCode** error) override {
        return Guard(error, [&] { HandList(m_set.List(Entity::Datastreams), out); });
    }
    bool GetOrAddLocation(double longitude, double latitude, double altitude, IRow** out,
                          Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckOutPointer(out);
            Hand(m_set.GetOrAddLocation(longitude, latitude, altitude), out);
        });
    }
    bool GetLocationById(std::int64_t locationId, IRow** out, Core::IErrorCode** error) override {
        return ById(Entity::Locations, locationId, out, error);
    }
    bool FindLocation(double longitude, double latitude, double altitude, IRow** out,
                      Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckOutPointer(out);
            Hand(m_set.FindLocation(longitude, latitude, altitude), out);
        });
    }
    bool GetLocations(IObjectList** out, Core::IErrorCode** error) override {
        return Guard(error, [&] { HandList(m_set.List(Entity::Locations), out); });
    }
    // datastream and time are dereferenced to make the call, so they must be checked first.
    // location goes on as a pointer and may be null.
    bool AddObservationIfNewer(IRow* datastream, IDateTime* time, double value, IRow* location,
                               Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckNotNull(datastream);
            Core::CheckNotNull(time);
            m_set.AddObservationIfNewer(*datastream, *time, value, location);
        });
    }
    bool AddObservation(IRow* datastream, IDateTime* time, double value, IRow* location,
                        Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckNotNull(datastream);
            Core::CheckNotNull(time);
            m_set.AddObservation(*datastream, *time, value, location);
        });
    }
    // Each null argument leaves its condition out of the query. With a datastream whose
    // DatastreamId is 7 and only from given, the query carries DatastreamId 7 and From, while
    // LocationId and To stay as constructed.
    bool GetObservations(IRow* datastream, IRow* location, IDateTime* from, IDateTime* to, ITable** out,
                         Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckOutPointer(out);
            ObservationQuery query = Conditions(datastream, location);
            if (from != nullptr)
                query.From = ToMilliseconds(*from);
            if (to != nullptr)
                query.To = ToMilliseconds(*to);
            HandTable(SelectObservations(query), out);
        });
    }
    // Has two modes, chosen by datastream. With one, nObservations becomes the query's limit and
    // must be at least 1; without one, the store is asked for the latest observations across
    // datastreams and only 1 is accepted. So 5 with a datastream sets Limit to 5, 5 without one is
    // an error, and 0 is an error in both modes.
    bool GetLatestObservations(IRow* datastream, IRow* location, std::int32_t nObservations, ITable** out,
                               Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckOutPointer(out);
            if (datastream != nullptr) {
                if (nObservations < 1)
                    throw std::runtime_error("nObservations must be a positive value!");
                ObservationQuery query = Conditions(datastream, location);
                query.Limit = nObservations;
                HandTable(SelectObservations(query), out);
                // Leaves only the lambda; Guard then still reports true.
                return;
            }
            if (nObservations != 1)
                throw std::runtime_error(
                    "nObservations must be one when requesting observations from all datastreams!");
            // Stays unset when no location is given, which is how the store can tell "no location
            // filter" from a filter on a particular LocationId.
            std::optional<::Data::Variant> locationId;
            if (location != nullptr)
                locationId = CellOf(*location, "LocationId");
            HandTable(SelectLatestObservations(locationId), out);
        });
    }
    bool SaveChanges(Core::IErrorCode** error) override {
        return Guard(error, [&] { m_set.SaveChanges(); });
    }

    bool GetLatestObservationsOfObject(IRow* object, ITable** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckOutPointer(out);
            Core::CheckNotNull(object);
            std::vector<::Data::Variant> ids;
            // Only stored datastreams are asked for, since one made after the last save has no
            // observations in the store to find.
            for (const RowPtr& stream : m_set.StoredDatastreamsOf(CellOf(*object, "ObjectId")))
                ids.push_back(CellOf(*stream, "DatastreamId"));
            // With no stored datastreams the store is not queried at all, and the caller gets a
            // default-constructed table instead of an error.
            HandTable(ids.empty() ? ::Data::Table() : SelectLatestObservationsOfStreams(ids), out);
        });
    }
    bool RebuildObservationIndex(Core::IErrorCode** error) override {
        return Guard(error, [&] {
            // The drop has to come first: the create statement does nothing while an index of that
            // name exists, so without the drop nothing would be rebuilt.
            ExecuteIndexStatement(DropIndexSql);
            ExecuteIndexStatement(CreateIndexSql);
        });
    }
    bool DropObservationIndex(Core::IErrorCode** error) override {
        return Guard(error, [&] { ExecuteIndexStatement(DropIndexSql); });
    }
    bool GetLatestObservationsOfDatastreams(IObjectList* datastreams, std::int32_t nObservations, ITable** out,
                                            Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckOutPointer(out);
            Core::CheckNotNull(datastreams);
            if (nObservations < 1)
                throw std::runtime_error("nObservations must be a positive value!");
            const std::vector<RowPtr> rows =
                ::Data::ObjectList(Core::Ptr<IObjectList>(datastreams)).template ToVector<IRow>();
            // An empty list is answered here, so the store operation below is never given an empty
            // set of ids.
            if (rows.empty()) {
                HandTable(::Data::Table(), out);
                return;
            }
            std::vector<std::int64_t> ids;
            ids.reserve(rows.size());
            // Ids follow the order of the caller's list, and a datastream listed twice is passed
            // twice. A row without a usable DatastreamId cell fails the whole call.
            for (const RowPtr& row : rows)
                ids.push_back(CellOf(*row, "DatastreamId").ToInt64());
            // The working set's own Observations table is passed along to supply the columns.
            HandTable(SelectNewestObservationOfEach(ids, m_set.ObservationColumns()), out);
        });
    }

    bool SetObjectLocation(IRow* object, double longitude, double latitude, double altitude,
                           Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckNotNull(object);
            m_set.SetObjectLocation(*object, longitude, latitude, altitude);
        });
    }
    // As with the Find methods, an empty result returns true with no row written by Hand.
    bool GetObjectLocation(IRow* object, IRow** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckOutPointer(out);
            Core::CheckNotNull(object);
            Hand(m_set.GetObjectLocation(*object), out);
        });
    }
    bool DeleteObjectLocation(IRow* object, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckNotNull(object);
            m_set.DeleteObjectLocation(*object);
        });
    }
    // The reserved slots do no work and ignore their object arguments; a call returns false with
    // the error "Function not implemented".
    bool Reserved1(Core::IObject*, Core::IObject*, Core::IErrorCode** error) override { return NotImplemented(error); }
    bool Reserved2(Core::IObject*, Core::IObject*, Core::IObject*, Core::IErrorCode** error) override {
        return NotImplemented(error);
    }
    bool Reserved3(Core::IErrorCode** error) override { return NotImplemented(error); }
    // The removal is made in the working set; stored data follows when SaveChanges runs.
    bool DeleteDatastream(IRow* datastream, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Core::CheckNotNull(datastream);
            m_set.DeleteDatastream(*datastream);
        });
    }

    // Has no effect when the index is already there; RebuildObservationIndex is the call that
    // replaces it.
    bool CreateObservationIndex(Core::IErrorCode** error) override {
        return Guard(error, [&] { ExecuteIndexStatement(CreateIndexSql); });
    }
    // This and CanExportDatabase answer directly, outside Guard, as they have no error object to
    // fill.
    bool IsReadOnly() override { return IsReadOnlyStore(); }
    bool CanExportDatabase(std::int32_t format) override { return CanExport(format); }
    bool ExportDatabase(std::int32_t format, ::Data::Interfaces::IArray** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            // Tested before anything else, so Export is reached only for a format that CanExport
            // accepted.
            if (!CanExport(format))
                throw std::runtime_error("Database export to choosen format in not yet implemented");
            Core::CheckOutPointer(out);
            Export(format).MoveTo(out);
        });
    }

    // The index name here must stay the same as in CreateIndexSql. If only one were changed, a
    // rebuild would leave the old index in place beside the new one.
    static constexpr const char* DropIndexSql = "DROP INDEX IF EXISTS Observations_DatastreamIdObservedTimestamp";
    // DatastreamId leads, so the entries of one datastream lie together in time order, which suits
    // reads of a time range or of the newest observations.
    static constexpr const char* CreateIndexSql = "CREATE INDEX IF NOT EXISTS "
                                                  "Observations_DatastreamIdObservedTimestamp ON Observations ( "
                                                  "DatastreamId, ObservedTimestamp )";

protected:
    // The deriving class is not constructed yet at this point, so its store overrides cannot be
    // reached through virtual calls. Reading the tables is therefore a separate step, the set's
    // Open, which this constructor does not call.
    TSpatioTemporalDatabaseImpl() : m_set(*this) {}

    // Store operations beside those of SpatioTemporalStore.
    virtual bool CanExport(std::int32_t format) const noexcept = 0;
    // Implementations may rely on CanExport(format) having returned true. The returned pointer is
    // moved out to the caller.
    virtual Core::Ptr<::Data::Interfaces::IArray> Export(std::int32_t format) = 0;

    // Gives the deriving class access to the set, including Open, which nothing in this class
    // calls.
    SpatioTemporalWorkingSet& WorkingSet() noexcept { return m_set; }

private:
    // Runs a body, turning every exception into a false result and an error object.
    template <class F>
    static bool Guard(Core::IErrorCode** error, F&& body) noexcept {
        // True is returned only after the body has run to its end; the last argument is the result
        // when it throws. The body runs before Guard returns, so callers can capture their
        // arguments by reference.
        return Core::CallBoundary(
            error,
            [&] {
                body();
                return true;
            },
            false);
    }
    static bool NotImplemented(Core::IErrorCode** error) noexcept {
        return Guard(error, [] { throw std::runtime_error("Function not implemented"); });
    }
    // Moves out a copy of the pointer, so the working set keeps its own and the caller shares the
    // same row object. For an empty pointer *out is not written here.
    static void Hand(const RowPtr& row, IRow** out) {
        if (row)
            RowPtr(row).MoveTo(out);
    }
    // Checks out itself because the list getters do not, though their query has already run by
    // then as the argument. No rows gives an empty list, never a null one. The list is filled
    // completely before it is handed over, so a failure midway delivers nothing.
    static void HandList(const std::vector<RowPtr>& rows, IObjectList** out) {
        Core::CheckOutPointer(out);
        ::Data::ObjectList list;
        for (const RowPtr& row : rows)
            list.GetInterface()->Add(row.GetRaw());
        Core::Ptr<IObjectList>(list.GetInterface()).MoveTo(out);
    }
    // Does not check out; callers must have done so before.
    static void HandTable(const ::Data::Table& table, ITable** out) {
        Core::Ptr<ITable>(table.GetInterface()).MoveTo(out);
    }
    // Common path of the four getters by id; entity selects the table in which the key is looked
    // up. An empty result counts as success.
    bool ById(Entity entity, std::int64_t key, IRow** out, Core::IErrorCode** error) {
        return Guard(error, [&] {
            Core::CheckOutPointer(out);
            Hand(m_set.FindRowById(entity, key), out);
        });
    }
    // A null row adds no condition. It can throw while reading a cell, so it is called from within
    // Guard bodies.
    static ObservationQuery Conditions(IRow* datastream, IRow* location) {
        ObservationQuery query;
        if (datastream != nullptr)
            query.DatastreamId = CellOf(*datastream, "DatastreamId");
        if (location != nullptr)
            query.LocationId = CellOf(*location, "LocationId");
        return query;
    }

    // Refers back to the store base of this same object. Members are destroyed before bases, so
    // that reference holds for the set's whole life.
    SpatioTemporalWorkingSet m_set;
};

} // namespace ZR::Data::SpatioTemporal::impl
