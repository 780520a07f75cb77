/*
 * Turns a list of GDAL function names into callable objects, each with the signature that GDAL's
 * own headers declare. A call such as gdal::GDALClose(dataset) enters Entry::operator(), which
 * asks Get() for the address. The first call through an entry resolves it with Symbol(), which
 * loads GDAL if needed; later calls reuse the stored pointer. The included headers supply types,
 * constants and declarations, so a call to ::GDALClose itself would bypass this path and need GDAL
 * when the program is linked.
 */
#pragma once

// GDAL, loaded when the library first needs it: a program that links this library and
// never reads or writes an image does not pay for loading GDAL and the hundred libraries
// behind it at its start. Calls go through gdal::Name(...) with GDAL's own names.
#include <cstddef>
#include <utility>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_http.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_frmts.h>
#include <ogr_srs_api.h>

namespace Pixmill::impl::gdal {

// The address of a GDAL function, loading GDAL the first time; throws when GDAL or the
// function cannot be found.
void* Symbol(const char* name);

// Carries a string literal as a value so that it can be a template argument, which a pointer to a
// literal cannot be. N is deduced from the literal and counts its terminating null: "VSIFree"
// gives N = 8.
template <std::size_t N>
struct Name {
    // Has to stay implicit and constexpr: Entry receives a bare literal, which is converted to a
    // Name during compilation while N is deduced from the array's length.
    constexpr Name(const char (&text)[N]) {
        // Copies the terminating null too, so value can be handed to Symbol() as a C string. For
        // "OSRClone" N is 9: indices 0 to 7 hold the letters and index 8 the null.
        for (std::size_t i = 0; i < N; ++i)
            value[i] = text[i];
    }
    // Must stay public, because a class type can be a template argument only when its members are
    // public and not mutable. Names with equal contents are the same argument, so the same
    // function type and name written in two source files select the same Entry and share its
    // address.
    char value[N];
};

// A GDAL function, looked up once.
template <typename Function, Name name>
struct Entry {
    // The static belongs to one instantiation, so each pair of function type and name keeps an
    // address of its own. Its initialisation is thread-safe: threads that make the first call
    // together wait for a single lookup. If Symbol() throws, the static stays unset, the exception
    // reaches the caller and the next call looks the name up again.
    static Function* Get() {
        // Symbol() returns an untyped address and the cast gives it the signature from the
        // headers. The library loaded at run time must therefore have the same C interface as the
        // headers this code is compiled with.
        static Function* const address = reinterpret_cast<Function*>(Symbol(name.value));
        // Not null, since Symbol() throws rather than return a null address; operator() can call
        // through it without a test.
        return address;
    }
    // Const because the objects defined below are constexpr. Arguments keep their own types up to
    // the inner call, where the usual conversions to GDAL's parameter types happen. Pass nullptr
    // for a null pointer: it still converts there, while a plain 0 arrives as an int variable and
    // does not. Variadic functions such as CPLSPrintf work as well, and decltype(auto) hands back
    // exactly what the function returns, void included.
    template <typename... Arguments>
    decltype(auto) operator()(Arguments&&... arguments) const {
        // Get() comes first, so a library or function that cannot be found shows up as an
        // exception at the call site before any GDAL code of that function runs. Callers must
        // therefore be ready for std::runtime_error even from calls that in plain C report failure
        // only by their result.
        return Get()(std::forward<Arguments>(arguments)...);
    }
};

// Makes the type and the lookup name from one token, so the two cannot drift apart. X(CPLStrdup)
// becomes an object CPLStrdup of type Entry<decltype(::CPLStrdup), "CPLStrdup">; the leading ::
// names GDAL's function rather than the object of the same name in this namespace. Being inline,
// the object is one and the same in all source files that include the header, and being constexpr
// and empty it runs nothing at program start.
#define PIXMILL_GDAL_FUNCTION(function) inline constexpr Entry<decltype(::function), #function> function{};
// Applies the macro X to each name in the list. To use another GDAL function, add it here and make
// sure that one of the headers above declares it, since decltype needs the declaration. A name
// that the loaded library lacks still compiles and links; it is reported at the first call through
// its entry, not when GDAL is loaded. Both macros are undefined after use, so including files see
// only the objects.
#define PIXMILL_GDAL_FUNCTIONS(X)                                                                                      \
    X(CPLAtof)                                                                                                         \
    X(CPLCalloc)                                                                                                       \
    X(CPLErrorReset)                                                                                                   \
    X(CPLGetErrorHandlerUserData)                                                                                      \
    X(CPLGetExtension)                                                                                                 \
    X(CPLGetThreadLocalConfigOption)                                                                                   \
    X(CPLHTTPPopFetchCallback)                                                                                         \
    X(CPLHTTPPushFetchCallback)                                                                                        \
    X(CPLParseNameValue)                                                                                               \
    X(CPLPopErrorHandler)                                                                                              \
    X(CPLPrintPointer)                                                                                                 \
    X(CPLPushErrorHandler)                                                                                             \
    X(CPLPushErrorHandlerEx)                                                                                           \
    X(CPLQuietErrorHandler)                                                                                            \
    X(CPLSPrintf)                                                                                                      \
    X(CPLSetConfigOption)                                                                                              \
    X(CPLSetThreadLocalConfigOption)                                                                                   \
    X(CPLStrdup)                                                                                                       \
    X(CSLDestroy)                                                                                                      \
    X(CSLSetNameValue)                                                                                                 \
    X(GDALAddBand)                                                                                                     \
    X(GDALClose)                                                                                                       \
    X(GDALCreateColorTable)                                                                                            \
    X(GDALCreate)                                                                                                      \
    X(GDALCreateCopy)                                                                                                  \
    X(GDALDatasetRasterIOEx)                                                                                           \
    X(GDALDestroyColorTable)                                                                                           \
    X(GDALFlushCache)                                                                                                  \
    X(GDALGetBlockSize)                                                                                                \
    X(GDALGetColorEntry)                                                                                               \
    X(GDALGetColorEntryCount)                                                                                          \
    X(GDALGetDataTypeName)                                                                                             \
    X(GDALGetDataTypeSizeBytes)                                                                                        \
    X(GDALGetDatasetDriver)                                                                                            \
    X(GDALGetDescription)                                                                                              \
    X(GDALGetDriverByName)                                                                                             \
    X(GDALGetDriverShortName)                                                                                          \
    X(GDALGetFileList)                                                                                                 \
    X(GDALGetGeoTransform)                                                                                             \
    X(GDALGetMetadata)                                                                                                 \
    X(GDALGetMetadataItem)                                                                                             \
    X(GDALGetRasterBand)                                                                                               \
    X(GDALGetRasterColorInterpretation)                                                                                \
    X(GDALGetRasterColorTable)                                                                                         \
    X(GDALGetRasterCount)                                                                                              \
    X(GDALGetRasterDataType)                                                                                           \
    X(GDALGetRasterNoDataValue)                                                                                        \
    X(GDALGetRasterNoDataValueAsInt64)                                                                                 \
    X(GDALGetRasterNoDataValueAsUInt64)                                                                                \
    X(GDALGetRasterOffset)                                                                                             \
    X(GDALGetRasterScale)                                                                                              \
    X(GDALGetRasterUnitType)                                                                                           \
    X(GDALGetRasterXSize)                                                                                              \
    X(GDALGetRasterYSize)                                                                                              \
    X(GDALGetSpatialRef)                                                                                               \
    X(GDALOpen)                                                                                                        \
    X(GDALOpenEx)                                                                                                      \
    X(GDALRegister_BMP)                                                                                                \
    X(GDALRegister_GTiff)                                                                                              \
    X(GDALRegister_JP2OpenJPEG)                                                                                        \
    X(GDALRegister_JPEG)                                                                                               \
    X(GDALRegister_MEM)                                                                                                \
    X(GDALRegister_PNG)                                                                                                \
    X(GDALRegister_WEBP)                                                                                               \
    X(GDALSetDescription)                                                                                              \
    X(GDALSetGeoTransform)                                                                                             \
    X(GDALSetMetadataItem)                                                                                             \
    X(GDALSetColorEntry)                                                                                               \
    X(GDALSetRasterColorInterpretation)                                                                                \
    X(GDALSetRasterColorTable)                                                                                         \
    X(GDALSetRasterNoDataValue)                                                                                        \
    X(GDALSetRasterNoDataValueAsInt64)                                                                                 \
    X(GDALSetRasterNoDataValueAsUInt64)                                                                                \
    X(GDALSetRasterOffset)                                                                                             \
    X(GDALSetRasterScale)                                                                                              \
    X(GDALSetRasterUnitType)                                                                                           \
    X(GDALSetSpatialRef)                                                                                               \
    X(OSRAutoIdentifyEPSG)                                                                                             \
    X(OSRClone)                                                                                                        \
    X(OSRDestroySpatialReference)                                                                                      \
    X(OSRExportToWktEx)                                                                                                \
    X(OSRGetAuthorityCode)                                                                                             \
    X(OSRGetAuthorityName)                                                                                             \
    X(OSRImportFromEPSG)                                                                                               \
    X(OSRImportFromWkt)                                                                                                \
    X(OSRNewSpatialReference)                                                                                          \
    X(VSIFCloseL)                                                                                                      \
    X(VSIFOpenL)                                                                                                       \
    X(VSIFReadL)                                                                                                       \
    X(VSIFSeekL)                                                                                                       \
    X(VSIFileFromMemBuffer)                                                                                            \
    X(VSIFree)                                                                                                         \
    X(VSIStatL)                                                                                                        \
    X(VSIUnlink)
// GDAL's attributes on its functions (format, malloc, warn_unused_result) do not pass into
// a template argument; the calls keep the declared types.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
PIXMILL_GDAL_FUNCTIONS(PIXMILL_GDAL_FUNCTION)
#pragma GCC diagnostic pop
#undef PIXMILL_GDAL_FUNCTION
#undef PIXMILL_GDAL_FUNCTIONS

} // namespace Pixmill::impl::gdal
