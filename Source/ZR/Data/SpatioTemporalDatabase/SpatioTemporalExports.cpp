/*
 * Exposes the spatio-temporal database to outside callers through exported functions that report
 * success as a bool and return objects through out pointers. The work runs inside
 * Core::CallBoundary, which is given the caller's error slot, and pointers are checked before
 * anything is opened. The openers build either an SQLite database or a remote one and hand it over
 * as the same ISpatioTemporalDatabase interface, so a caller uses both alike. The last function
 * opens a file read-only just to see whether it has the expected tables.
 */
#include <ZR/Data/Exports.h>

#include "RemoteSpatioTemporalDatabaseImpl.h"
#include "SpatioTemporalDatabaseImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Data/Uuid.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

using ZR::Data::SpatioTemporal::impl::RemoteSpatioTemporalDatabaseImpl;
using ZR::Data::SpatioTemporal::impl::SpatioTemporalDatabaseImpl;
using ZR::Data::SQLite::impl::SQLiteImpl;

namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An SQLite URI of an in-memory database, whatever the letter case of its ending.
bool IsInMemoryName(const std::string& path) {
    // Just these two endings count: "file:a?MODE=Memory" matches, while a URI with mode=memory
    // among other parameters is taken as a file path.
    const std::string lowered = Core::ToLower(path);
    return EndsWith(lowered, "?mode=memory&cache=shared") || EndsWith(lowered, "?mode=memory");
}

// The path is read as UTF-8. With the error_code overload a failed lookup does not throw a
// filesystem error but gives false, so it is reported as a missing file as well.
void CheckFileExists(const char* path) {
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::u8path(path), ignored))
        throw std::runtime_error(Core::StringFormat("File does not exists %s", path));
}

} // namespace

ZR_EXPORT bool ZRData_OpenSpatioTemporalDatabase(const char* path, bool writable,
                                                 ZR::Interfaces::ISpatioTemporalDatabase** out,
                                                 Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        // A writable open may name a file that is still to be created, and an in-memory URI has no
        // file at all, so the check applies just to a read-only open of a file path.
        if (!writable && !IsInMemoryName(path))
            CheckFileExists(path);
        auto db = Core::MakeObject<SQLiteImpl>(path, !writable);
        // The constructor reads the tables, so opening and loading are complete before MoveTo
        // runs. If either throws, no database is handed over.
        Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase>(Core::MakeObject<SpatioTemporalDatabaseImpl>(db))
            .MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRData_CreateInMemorySpatioTemporalDatabase(ZR::Interfaces::ISpatioTemporalDatabase** out,
                                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Data::Structures::_UUID id{};
        Data_NewUuid(&id);
        // The fresh UUID gives each call a name of its own. The connection must be writable,
        // because a new in-memory database is empty and its tables still have to be created.
        auto db = Core::MakeObject<SQLiteImpl>("file:{" + Data::Uuid(id).ToString() + "}?mode=memory", false);
        Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase>(Core::MakeObject<SpatioTemporalDatabaseImpl>(db))
            .MoveTo(out);
        return true;
    });
}

// The short form is the read-only one; callers who want to write use the second function.
ZR_EXPORT bool ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService(const char* url,
                                                                     Data::Interfaces::ISecureString* apiKey,
                                                                     ZR::Interfaces::ISpatioTemporalDatabase** out,
                                                                     Core::IErrorCode** error) {
    return ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService2(url, apiKey, false, out, error);
}

ZR_EXPORT bool ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService2(const char* url,
                                                                      Data::Interfaces::ISecureString* apiKey,
                                                                      bool writable,
                                                                      ZR::Interfaces::ISpatioTemporalDatabase** out,
                                                                      Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(url);
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase>(
            Core::MakeObject<RemoteSpatioTemporalDatabaseImpl>(url, apiKey, writable))
            .MoveTo(out);
        return true;
    });
}

// Works over a client the caller already has, so it takes a database name in place of a URL and
// key.
ZR_EXPORT bool ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService3(
    ZR::Interfaces::IDirectDatabaseAccessServices* client, const char* database, bool writable,
    ZR::Interfaces::ISpatioTemporalDatabase** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(client);
        Core::CheckNotNull(database);
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase>(
            Core::MakeObject<RemoteSpatioTemporalDatabaseImpl>(
                Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices>(client), database, writable))
            .MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRData_IsSpatioTemporalDatabase(const char* path, ZR::Interfaces::ISpatioTemporalDatabase** out,
                                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        CheckFileExists(path);
        auto db = Core::MakeObject<SQLiteImpl>(path, true);
        // ObjectLocations is left out on purpose of the test: a file without it still counts. A
        // plain false, with no exception raised, means that one of these five tables is missing.
        for (const char* table : {"Objects", "Properties", "Datastreams", "Observations", "Locations"})
            if (!db->ContainsTable(table))
                return false;
        return true;
    });
}
