/*
 * Makes reference system objects from an EPSG code, a definition text or WKT, and reads their id,
 * description, WKT and kind from PROJ in the constructor. The factories check the input, make the
 * PROJ object on the calling thread and pass it on with that thread's context serial and a
 * definition text. A PROJ object is tied to one context, so GetThreadPj compares serials: the
 * owning thread borrows the stored object, another thread makes its own from the definition. The
 * PROJ.4 text waits for the first GetProj4 call.
 */
#include "CrsImpl.h"

#include "Limits.h"

#include <Core/Ptr.h>

#include <proj_experimental.h>

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace ZR::Spatial::Projection::impl {

namespace {

std::string WithReason(std::string text, const std::string& reason) {
    if (!reason.empty())
        text += ": " + reason;
    return text;
}

// A bound system stands for its base; a compound one for its horizontal part.
PjHandle HorizontalPart(ThreadContext& context, PJ* crs) {
    // The loop works on its own clone, so crs stays the caller's. A bound compound system takes
    // two steps, bound to compound and compound to its first part. A failed step leaves an empty
    // handle, and the constructor then falls back to the whole system.
    PjHandle part(proj_clone(context.context, crs));
    for (int depth = 0; depth < 4 && part; ++depth) {
        PJ_TYPE type = proj_get_type(part.Get());
        if (type == PJ_TYPE_BOUND_CRS)
            part = PjHandle(proj_get_source_crs(context.context, part.Get()));
        else if (type == PJ_TYPE_COMPOUND_CRS)
            part = PjHandle(proj_crs_get_sub_crs(context.context, part.Get(), 0));
        else
            break;
    }
    return part;
}

// A bound system stands for its base; a compound one keeps its own code.
PjHandle WithoutBound(ThreadContext& context, PJ* crs) {
    PjHandle part(proj_clone(context.context, crs));
    for (int depth = 0; depth < 4 && part && proj_get_type(part.Get()) == PJ_TYPE_BOUND_CRS; ++depth)
        part = PjHandle(proj_get_source_crs(context.context, part.Get()));
    return part;
}

std::int32_t ParseCode(const char* text) {
    if (text == nullptr)
        return 0;
    std::int32_t code = 0;
    const char* end = text + std::strlen(text);
    auto [last, error] = std::from_chars(text, end, code);
    // The whole text must be a positive number that fits: "3794" gives 3794, while "3794a" stops
    // before end, "-5" is not positive and an overflowing number sets error, so these give 0,
    // meaning no code.
    return (error == std::errc() && last == end && code > 0) ? code : 0;
}

// The EPSG code the definition names, or the one PROJ identifies it with: an
// exact match, or the only fair candidate. A bound system is identified as a
// whole, so that a datum link of its own does not pass for another system's.
std::int32_t FindEpsgCode(ThreadContext& context, PJ* crs, PJ* base) {
    // The loop ends at the first null authority name. An EPSG id settles the answer: if its code
    // does not parse, the result is 0 and no identification is tried.
    for (int index = 0; const char* authority = proj_get_id_auth_name(base, index); ++index)
        if (std::strcmp(authority, "EPSG") == 0)
            return ParseCode(proj_get_id_code(base, index));

    int* confidence = nullptr;
    PJ_OBJ_LIST* candidates = proj_identify(context.context, crs, "EPSG", nullptr, &confidence);
    std::int32_t code = 0;
    if (candidates != nullptr) {
        int count = proj_list_get_count(candidates);
        int exact = 0, fair = 0, exactIndex = -1, fairIndex = -1;
        for (int i = 0; i < count; ++i) {
            if (confidence[i] == 100) {
                ++exact;
                exactIndex = i;
            }
            if (confidence[i] >= 70) {
                ++fair;
                fairIndex = i;
            }
        }
        // A single 100 wins whatever else is listed: 100, 70, 70 picks the first. Two at 100 pick
        // none, as neither can be preferred. Without a 100, a sole candidate of at least 70 wins,
        // so 70, 25 picks the first and 90, 70 picks none.
        int chosen = exact == 1 ? exactIndex : (exact == 0 && fair == 1 ? fairIndex : -1);
        if (chosen >= 0) {
            PjHandle candidate(proj_list_get(context.context, candidates, chosen));
            if (candidate)
                code = ParseCode(proj_get_id_code(candidate.Get(), 0));
        }
        proj_int_list_destroy(confidence);
        proj_list_destroy(candidates);
    }
    TakeLastError(context);
    return code;
}

std::string RemoveTypeCrs(std::string text) {
    constexpr std::string_view suffix = " +type=crs";
    for (std::size_t at; (at = text.find(suffix)) != std::string::npos;)
        text.erase(at, suffix.size());
    return text;
}

// The PROJ.4 text as projinfo writes it: a system with a datum link to WGS 84
// is written bound to WGS 84, so that its text carries "+towgs84".
std::string MakeProj4(ThreadContext& context, PJ* crs) {
    PjHandle bound;
    if (proj_get_type(crs) != PJ_TYPE_BOUND_CRS)
        bound = PjHandle(proj_crs_create_bound_crs_to_WGS84(context.context, crs, nullptr));
    // The text belongs to the PROJ object it was asked from, so it is copied into result while
    // bound still lives. If no bound system could be made, crs itself is written.
    const char* text = proj_as_proj_string(context.context, bound ? bound.Get() : crs, PJ_PROJ_4, nullptr);
    std::string result = text != nullptr ? RemoveTypeCrs(text) : std::string();
    TakeLastError(context);
    return result;
}

std::string MakeWkt(ThreadContext& context, PJ* crs) {
    const char* const options[] = {"MULTILINE=NO", nullptr};
    const char* text = proj_as_wkt(context.context, crs, PJ_WKT1_GDAL, options);
    // WKT 1 cannot express every system. Where PROJ refuses it, WKT 2 is tried, and if both fail
    // the text is empty.
    if (text == nullptr)
        text = proj_as_wkt(context.context, crs, PJ_WKT2_2019, options);
    std::string result = text != nullptr ? text : "";
    TakeLastError(context);
    return result;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace

std::int32_t KindOfType(PJ_TYPE type) noexcept {
    switch (type) {
    case PJ_TYPE_PROJECTED_CRS: return ZR::Interfaces::ICrs::Projected;
    case PJ_TYPE_GEOGRAPHIC_2D_CRS:
    case PJ_TYPE_GEOGRAPHIC_3D_CRS: return ZR::Interfaces::ICrs::Geographic;
    case PJ_TYPE_GEOCENTRIC_CRS: return ZR::Interfaces::ICrs::Geocentric;
    // Bound and compound types land here too, which is why the constructor takes off a bound
    // wrapper before asking for the kind.
    default: return ZR::Interfaces::ICrs::Other;
    }
}

PjHandle CreateCrsPj(ThreadContext& context, const std::string& definition) {
    TakeLastError(context);
    PjHandle pj(proj_create(context.context, definition.c_str()));
    if (!pj)
        throw std::runtime_error(
            WithReason("Cannot read the coordinate reference system definition", TakeLastError(context)));
    if (!proj_is_crs(pj.Get()))
        throw std::runtime_error("The definition is not a coordinate reference system");
    return pj;
}

// Must run on the thread that made pj, since pj is used here with CurrentContext(). A srsId of -1
// asks for identification, which may end in 0. For a projected system compounded with a vertical
// one, IsProjected() is true, as it looks at the horizontal part, while GetKind() looks at the
// whole and gives Other.
CrsImpl::CrsImpl(PjHandle pj, std::uint64_t ownerSerial, std::string definition, std::int32_t srsId, const char* name)
    : m_pj(std::move(pj)), m_ownerSerial(ownerSerial), m_definition(std::move(definition)) {
    ThreadContext& context = CurrentContext();
    PjHandle base = HorizontalPart(context, m_pj.Get());
    PJ* described = base ? base.Get() : m_pj.Get();
    if (srsId >= 0) {
        m_srsId = srsId;
    } else {
        // A compound system is named by its own code, not its horizontal part's.
        PjHandle named = WithoutBound(context, m_pj.Get());
        m_srsId = FindEpsgCode(context, m_pj.Get(), named ? named.Get() : m_pj.Get());
    }
    if (name != nullptr && *name != '\0') {
        m_description = name;
    } else {
        const char* own = proj_get_name(described);
        m_description = own != nullptr ? own : "";
    }
    m_wkt = MakeWkt(context, m_pj.Get());
    PJ_TYPE type = proj_get_type(described);
    m_geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
    m_projected = type == PJ_TYPE_PROJECTED_CRS;
    PjHandle own = WithoutBound(context, m_pj.Get());
    m_kind = KindOfType(proj_get_type(own ? own.Get() : m_pj.Get()));
}

// The caller takes over the new object. Code 3794 is kept as the definition "EPSG:3794" for other
// threads; a code of 0 or less skips the database and throws.
CrsImpl* CrsImpl::FromEpsg(std::int32_t code) {
    ThreadContext& context = CurrentContext();
    std::string text = std::to_string(code);
    PjHandle pj;
    if (code > 0) {
        TakeLastError(context);
        pj = PjHandle(proj_create_from_database(context.context, "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
        TakeLastError(context);
    }
    if (!pj)
        throw std::runtime_error("No coordinate reference system with the EPSG code " + text);
    return new CrsImpl(std::move(pj), context.serial, "EPSG:" + text, code, nullptr);
}

CrsImpl* CrsImpl::FromDefinition(const char* definition, const char* name) {
    Core::CheckNotNull(definition);
    // Reads at most one byte past the limit, so an overlong text is noticed without scanning it
    // whole; exactly MaxDefinitionLength bytes still pass.
    std::size_t length = strnlen(definition, MaxDefinitionLength + 1);
    if (length > MaxDefinitionLength)
        throw std::runtime_error("The definition of a coordinate reference system is longer than the limit "
                                 "MaxDefinitionLength (" +
                                 std::to_string(MaxDefinitionLength) + " bytes)");
    std::string_view view(definition, length);
    std::size_t first = view.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        throw std::runtime_error("The definition of a coordinate reference system is empty");
    // Leading blanks go first, or the prefix tests below would miss a PROJ string. "+proj=longlat"
    // becomes "+proj=longlat +type=crs", and the completed text is kept, so that another thread
    // also reads it as a system.
    std::string text(view.substr(first));
    // A PROJ string is a reference system only when it says so.
    if ((StartsWith(text, "+") || StartsWith(text, "proj=")) && text.find("type=crs") == std::string::npos)
        text += " +type=crs";
    ThreadContext& context = CurrentContext();
    PjHandle pj = CreateCrsPj(context, text);
    return new CrsImpl(std::move(pj), context.serial, std::move(text), -1, name);
}

CrsImpl* CrsImpl::FromWkt(const char* wkt, const char* name) {
    Core::CheckNotNull(wkt);
    std::size_t length = strnlen(wkt, MaxDefinitionLength + 1);
    if (length > MaxDefinitionLength)
        throw std::runtime_error("The definition of a coordinate reference system is longer than the limit "
                                 "MaxDefinitionLength (" +
                                 std::to_string(MaxDefinitionLength) + " bytes)");
    std::string_view view(wkt, length);
    std::size_t first = view.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        throw std::runtime_error("The definition of a coordinate reference system is empty");
    std::string text(view.substr(first));
    ThreadContext& context = CurrentContext();
    TakeLastError(context);
    const char* const options[] = {"STRICT=NO", nullptr};
    PROJ_STRING_LIST grammarErrors = nullptr;
    PjHandle pj(proj_create_from_wkt(context.context, text.c_str(), options, nullptr, &grammarErrors));
    // The first grammar error is copied before the list is freed, and the list is freed before the
    // throws below. It matters only when no object was made.
    std::string reason = grammarErrors != nullptr && grammarErrors[0] != nullptr ? grammarErrors[0] : "";
    proj_string_list_destroy(grammarErrors);
    if (!pj)
        throw std::runtime_error(WithReason("Cannot read the coordinate reference system WKT",
                                            reason.empty() ? TakeLastError(context) : reason));
    if (!proj_is_crs(pj.Get()))
        throw std::runtime_error("The definition is not a coordinate reference system");
    return new CrsImpl(std::move(pj), context.serial, std::move(text), -1, name);
}

const char* CrsImpl::GetProj4() const {
    // Concurrent first calls make the text once, on one caller's thread, and it does not change
    // afterwards, so the returned pointer holds for the system's life. A caught failure also
    // counts as done: the text stays empty.
    std::call_once(m_proj4Made, [this] {
        try {
            ThreadPj pj = GetThreadPj();
            m_proj4 = MakeProj4(CurrentContext(), pj.Get());
        } catch (const std::exception&) {
            m_proj4.clear(); // a system that cannot be made again on this thread has no text here
        }
    });
    return m_proj4.c_str();
}

ThreadPj CrsImpl::GetThreadPj() const {
    ThreadContext& context = CurrentContext();
    // The borrowed object lives as long as this system, so the ThreadPj must not outlive it. On
    // another thread the definition is read anew at each call, so results built from it are worth
    // keeping.
    if (context.serial == m_ownerSerial)
        return ThreadPj(m_pj.Get(), PjHandle());
    return ThreadPj(nullptr, CreateCrsPj(context, m_definition));
}

ThreadPj CrsImpl::GetThreadPj(const ZR::Interfaces::ICrs& crs) {
    if (auto* own = dynamic_cast<const CrsImpl*>(&crs))
        return own->GetThreadPj();
    const char* wkt = crs.GetWkt();
    if (wkt == nullptr || strnlen(wkt, MaxDefinitionLength + 1) > MaxDefinitionLength)
        throw std::runtime_error("The coordinate reference system has no usable definition");
    return ThreadPj(nullptr, CreateCrsPj(CurrentContext(), wkt));
}

} // namespace ZR::Spatial::Projection::impl
