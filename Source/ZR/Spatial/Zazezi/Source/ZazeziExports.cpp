/*
 * Three exports build an IndicatorDatabaseImpl: in memory, from a path, or over a database object
 * the caller holds. They share Create, and a failure becomes an error object plus a false return.
 * Input pointers are checked first, then the out pointer, and construction comes last.
 */
#include "../Indicators/IndicatorDatabaseImpl.h"

#include <ZR/Spatial/Zazezi/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>

namespace {

using ZR::Spatial::Indicators::impl::IndicatorDatabaseImpl;

// Hands a fully built database out; the construction's failures become the export's.
template <class Build>
bool Create(ZR::Interfaces::IIndicatorDatabase** out, Core::IErrorCode** error, Build&& build) {
    return Core::CallBoundary(
        error,
        [&] {
            // Checked before build() runs, so a null or occupied out pointer fails before a file
            // is opened or created.
            Core::CheckOutPointer(out);
            Core::Ptr<ZR::Interfaces::IIndicatorDatabase> database = build();
            // Reached once build() has returned, so a throwing constructor leaves *out as it was.
            database.MoveTo(out);
            return true;
        },
        false);
}

} // namespace

ZR_EXPORT bool ZRSpatialIndicators_CreateInMemoryIndicatorDatabase(ZR::Interfaces::IIndicatorDatabase** out,
                                                                   Core::IErrorCode** error) {
    return Create(out, error, [] { return Core::MakeObject<IndicatorDatabaseImpl>(); });
}

ZR_EXPORT bool ZRSpatialIndicators_CreateIndicatorDatabase(const char* path, bool writable,
                                                           ZR::Interfaces::IIndicatorDatabase** out,
                                                           Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&] {
            // Comes before Create so that a null path is reported even when out is null too, and
            // so that std::string is not built from null.
            Core::CheckNotNull(path);
            return Create(out, error,
                          [&] { return Core::MakeObject<IndicatorDatabaseImpl>(std::string(path), writable); });
        },
        false);
}

ZR_EXPORT bool ZRSpatialIndicators_CreateIndicatorDatabaseFromDatabaseInstance(ZR::Interfaces::IDatabase* database,
                                                                               ZR::Interfaces::IIndicatorDatabase** out,
                                                                               Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&] {
            Core::CheckNotNull(database);
            return Create(out, error, [&] {
                return Core::MakeObject<IndicatorDatabaseImpl>(Core::Ptr<ZR::Interfaces::IDatabase>(database));
            });
        },
        false);
}

ZR_EXPORT void ZRSpatialZazezi_SetLogger(void*) {}
