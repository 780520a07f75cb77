/*
 * Defines the contract of an observation store in which a datastream ties one object to one
 * property and timed values are added to a datastream, along with a location row. Control runs
 * from the general to the specific: get or add the object and the property, pass their ids to
 * GetOrAddDatastream, pass the row it hands out to one of the AddObservation methods, then call
 * SaveChanges. GetObservations reads stored observations, so values added since the last
 * SaveChanges are not in its result. Each numbered interface derives from the one before it, so an
 * object of the last kind serves callers of all the earlier ones.
 */
#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>

#include <cstdint>

namespace ZR::Interfaces {

// A store of objects, properties, datastreams, locations and timed observations.
// Rows handed out are the working set's own rows: setting a cell changes the working
// set, and SaveChanges writes it. Nothing reaches the store before SaveChanges.
// Every operation that takes an error out-parameter returns false on failure.
struct ZR_INTERFACE ISpatioTemporalDatabase : Core::IObject {
    // The result tells success from failure, not found from added: a caller that must know whether
    // the object is new has to call FindObject first and test for a null row.
    virtual bool GetOrAddObject(const char* identifier, const char* name, const char* description,
                                ::Data::Interfaces::IJsonDocument* metadata, ::Data::Interfaces::IRow** out,
                                Core::IErrorCode** error) = 0;
    // Leaves the out-parameter null when there is no such object.
    virtual bool FindObject(const char* identifier, ::Data::Interfaces::IRow** out, Core::IErrorCode** error) = 0;
    // Takes the numeric id, the same kind that GetOrAddDatastream and GetDatastreamsOfObject
    // expect, not the text identifier of FindObject.
    virtual bool GetObjectById(std::int64_t objectId, ::Data::Interfaces::IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetObjects(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    // A property has no separate identifier: the name is what FindProperty looks it up by, so two
    // spellings of a name are two different lookups.
    virtual bool GetOrAddProperty(const char* name, const char* description,
                                  ::Data::Interfaces::IJsonDocument* metadata, ::Data::Interfaces::IRow** out,
                                  Core::IErrorCode** error) = 0;
    virtual bool FindProperty(const char* name, ::Data::Interfaces::IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetPropertyById(std::int64_t propertyId, ::Data::Interfaces::IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetProperties(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    // Both ids are needed, so the object and the property must be obtained first. They are
    // adjacent and of the same type, so the compiler does not notice when they are swapped.
    virtual bool GetOrAddDatastream(std::int64_t objectId, std::int64_t propertyId, const char* identifier,
                                    const char* name, const char* source, const char* propertyUnit,
                                    const char* observationType, const char* description,
                                    ::Data::Interfaces::IJsonDocument* metadata, ::Data::Interfaces::IRow** out,
                                    Core::IErrorCode** error) = 0;
    // The way from a kept id back to a row: the methods that add or read observations and
    // DeleteDatastream take the datastream's row, not its id.
    virtual bool GetDatastreamById(std::int64_t datastreamId, ::Data::Interfaces::IRow** out,
                                   Core::IErrorCode** error) = 0;
    virtual bool GetDatastreamsOfObject(std::int64_t objectId, ::Data::Interfaces::IObjectList** out,
                                        Core::IErrorCode** error) = 0;
    virtual bool GetDatastreamsOfProperty(std::int64_t propertyId, ::Data::Interfaces::IObjectList** out,
                                          Core::IErrorCode** error) = 0;
    virtual bool GetDatastreams(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    // The coordinates themselves identify a location; there is no name or identifier. Longitude
    // comes before latitude, so 47.4 north, 8.5 east at 400 is passed as 8.5, 47.4, 400. All three
    // are doubles, so a wrong order still compiles.
    virtual bool GetOrAddLocation(double longitude, double latitude, double altitude, ::Data::Interfaces::IRow** out,
                                  Core::IErrorCode** error) = 0;
    virtual bool GetLocationById(std::int64_t locationId, ::Data::Interfaces::IRow** out, Core::IErrorCode** error) = 0;
    virtual bool FindLocation(double longitude, double latitude, double altitude, ::Data::Interfaces::IRow** out,
                              Core::IErrorCode** error) = 0;
    virtual bool GetLocations(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    // Adds only an observation later than the datastream's DateTimeTo.
    virtual bool AddObservationIfNewer(::Data::Interfaces::IRow* datastream, ::Data::Interfaces::IDateTime* time,
                                       double value, ::Data::Interfaces::IRow* location, Core::IErrorCode** error) = 0;
    // Takes the same arguments without the condition on time, so it is the one for values that
    // arrive late. With DateTimeTo at 10:00, AddObservationIfNewer adds a value of 10:01 but
    // neither one of 09:30 nor one of exactly 10:00.
    virtual bool AddObservation(::Data::Interfaces::IRow* datastream, ::Data::Interfaces::IDateTime* time, double value,
                                ::Data::Interfaces::IRow* location, Core::IErrorCode** error) = 0;
    // Stored observations, newest first; each filter may be null.
    virtual bool GetObservations(::Data::Interfaces::IRow* datastream, ::Data::Interfaces::IRow* location,
                                 ::Data::Interfaces::IDateTime* from, ::Data::Interfaces::IDateTime* to,
                                 ::Data::Interfaces::ITable** out, Core::IErrorCode** error) = 0;
    // Limits the result by a number of observations where GetObservations limits it by a time
    // range.
    virtual bool GetLatestObservations(::Data::Interfaces::IRow* datastream, ::Data::Interfaces::IRow* location,
                                       std::int32_t nObservations, ::Data::Interfaces::ITable** out,
                                       Core::IErrorCode** error) = 0;
    // Writes the deleted, changed and new rows, all or nothing.
    virtual bool SaveChanges(Core::IErrorCode** error) = 0;
};

// Extends the store by derivation, which leaves the inherited virtual table slots where they were.
// A method inserted into a base interface would shift the slots after it and break callers
// compiled against the old layout.
struct ZR_INTERFACE ISpatioTemporalDatabase1 : ISpatioTemporalDatabase {
    virtual bool GetLatestObservationsOfObject(::Data::Interfaces::IRow* object, ::Data::Interfaces::ITable** out,
                                               Core::IErrorCode** error) = 0;
    virtual bool RebuildObservationIndex(Core::IErrorCode** error) = 0;
    // Creating the index again through CreateObservationIndex needs ISpatioTemporalDatabase3,
    // which a caller holding just this interface does not have.
    virtual bool DropObservationIndex(Core::IErrorCode** error) = 0;
    // Covers several datastreams in one call and one table. The single nObservations goes for the
    // whole call, so different limits for different datastreams need separate calls.
    virtual bool GetLatestObservationsOfDatastreams(::Data::Interfaces::IObjectList* datastreams,
                                                    std::int32_t nObservations, ::Data::Interfaces::ITable** out,
                                                    Core::IErrorCode** error) = 0;
};

// Gives an object a location of its own, apart from the locations passed with single observations.
struct ZR_INTERFACE ISpatioTemporalDatabase2 : ISpatioTemporalDatabase1 {
    // Takes coordinates, not a location row, in the same order as GetOrAddLocation: longitude,
    // latitude, altitude.
    virtual bool SetObjectLocation(::Data::Interfaces::IRow* object, double longitude, double latitude, double altitude,
                                   Core::IErrorCode** error) = 0;
    // Leaves the out-parameter null for an object without a location.
    virtual bool GetObjectLocation(::Data::Interfaces::IRow* object, ::Data::Interfaces::IRow** out,
                                   Core::IErrorCode** error) = 0;
    // Afterwards GetObjectLocation hands out a null row for this object, so its callers must test
    // the row as well as the result.
    virtual bool DeleteObjectLocation(::Data::Interfaces::IRow* object, Core::IErrorCode** error) = 0;
    // Not implemented: each fails with "Function not implemented".
    virtual bool Reserved1(Core::IObject* first, Core::IObject* second, Core::IErrorCode** error) = 0;
    virtual bool Reserved2(Core::IObject* first, Core::IObject* second, Core::IObject* third,
                           Core::IErrorCode** error) = 0;
    // The reserved methods occupy virtual table slots: removing one would move DeleteDatastream
    // and the methods of ISpatioTemporalDatabase3 for callers already compiled.
    virtual bool Reserved3(Core::IErrorCode** error) = 0;
    // Removes the datastream and its observations.
    virtual bool DeleteDatastream(::Data::Interfaces::IRow* datastream, Core::IErrorCode** error) = 0;
};

struct ZR_INTERFACE ISpatioTemporalDatabase3 : ISpatioTemporalDatabase2 {
    virtual bool CreateObservationIndex(Core::IErrorCode** error) = 0;
    // Has no error out-parameter, so false is a plain answer here and not a sign of failure.
    virtual bool IsReadOnly() = 0;
    // Answers for one format at a time, with the same format number that ExportDatabase takes, so
    // a caller can ask before it exports.
    virtual bool CanExportDatabase(std::int32_t format) = 0;
    // Format 0: the stored database file as bytes.
    virtual bool ExportDatabase(std::int32_t format, ::Data::Interfaces::IArray** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
