/*
 * Keeps two maps by EPSG code under one mutex: the systems already made and the searchable
 * catalogue of names and codes. CreateCrs fills the first on demand, LoadCatalogue fills the
 * second from PROJ's database, and AddToCatalogue writes to both. A search sees nothing until one
 * of the latter two has run.
 */
#include "EpsgImpl.h"

#include "CrsImpl.h"
#include "ProjContext.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace ZR::Spatial::Projection::impl {

namespace {

// Folds ASCII letters only, independent of the locale; other bytes stay as they are, so non-ASCII
// letters match only in the same case.
std::string FoldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::int32_t ParseCode(const char* text) {
    if (text == nullptr)
        return 0;
    std::int32_t code = 0;
    const char* end = text + std::strlen(text);
    auto [last, error] = std::from_chars(text, end, code);
    return (error == std::errc() && last == end && code > 0) ? code : 0;
}

// Lists of PROJ's database, freed on every path.
struct CrsInfoList {
    PROJ_CRS_INFO** items = nullptr;
    ~CrsInfoList() {
        if (items != nullptr)
            proj_crs_info_list_destroy(items);
    }
};

} // namespace

bool EpsgImpl::CreateCrs(std::int32_t code, ZR::Interfaces::ICrs** out) {
    // No error out-parameter: an unknown code is reported by the result alone.
    try {
        Core::CheckOutPointer(out);
        std::lock_guard lock(m_mutex);
        auto found = m_systems.find(code);
        if (found == m_systems.end()) {
            // Made under the lock, so that two callers cannot both make the same code. An unknown
            // code throws before emplace, so nothing is stored for it and a later call tries
            // again.
            auto crs = Core::Ptr<ZR::Interfaces::ICrs>::Adopt(CrsImpl::FromEpsg(code));
            found = m_systems.emplace(code, std::move(crs)).first;
        }
        Core::Ptr<ZR::Interfaces::ICrs> result = found->second;
        *out = result.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

// Takes no lock itself: the caller must hold m_mutex. An entry already there is replaced. The
// longest code text has 11 characters, so digits has room for it.
void EpsgImpl::List(std::int32_t code, const char* name) {
    char digits[16];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, code);
    (void)error;
    m_catalogue[code] = Entry{FoldCase(name != nullptr ? name : ""), std::string(digits, end)};
}

bool EpsgImpl::LoadCatalogue() {
    try {
        ThreadContext& context = CurrentContext();
        PROJ_CRS_LIST_PARAMETERS* parameters = proj_get_crs_list_parameters_create();
        if (parameters == nullptr)
            return false;
        parameters->allow_deprecated = 0;
        int count = 0;
        CrsInfoList list;
        list.items = proj_get_crs_info_list_from_database(context.context, "EPSG", parameters, &count);
        proj_get_crs_list_parameters_destroy(parameters);
        TakeLastError(context);
        if (list.items == nullptr)
            return false;
        // The slow database read is done by now, so the lock covers just the merge. Loading again
        // leaves existing entries alone.
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < count; ++i) {
            const PROJ_CRS_INFO* info = list.items[i];
            std::int32_t code = ParseCode(info->code);
            // An added system keeps its entry.
            if (code > 0 && !info->deprecated && !m_catalogue.contains(code))
                List(code, info->name);
        }
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<std::int32_t> EpsgImpl::SearchCatalogue(const char* text) {
    std::string wanted = FoldCase(text != nullptr ? text : "");
    std::lock_guard lock(m_mutex);
    std::vector<std::int32_t> codes;
    codes.reserve(wanted.empty() ? m_catalogue.size() : 64);
    // Empty text lists everything, in ascending order of code. Otherwise a part is enough: "379"
    // finds code 3794 as well as names containing "379".
    for (const auto& [code, entry] : m_catalogue)
        if (wanted.empty() || entry.foldedName.find(wanted) != std::string::npos ||
            entry.codeText.find(wanted) != std::string::npos)
            codes.push_back(code);
    return codes;
}

bool EpsgImpl::AddToCatalogue(ZR::Interfaces::ICrs* crs, std::int32_t flags) {
    if (crs == nullptr || flags != 0)
        return false;
    std::int32_t code = crs->GetSrsId();
    if (code <= 0)
        return false;
    std::lock_guard lock(m_mutex);
    // Replaces a system already held for this code, so later CreateCrs calls hand out the added
    // one.
    m_systems[code] = Core::Ptr<ZR::Interfaces::ICrs>(crs);
    List(code, crs->GetDescription());
    return true;
}

} // namespace ZR::Spatial::Projection::impl
