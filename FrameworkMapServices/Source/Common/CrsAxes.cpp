#include <Common/CrsAxes.h>

#include <proj.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace MapServices::impl {

namespace {

CrsAxes Lookup(int code) {
    CrsAxes axes;
    PJ_CONTEXT* context = proj_context_create();
    if (context == nullptr)
        return axes;
    proj_context_set_enable_network(context, 0);
    proj_log_level(context, PJ_LOG_NONE);
    const std::string name = std::to_string(code);
    if (PJ* crs = proj_create_from_database(context, "EPSG", name.c_str(), PJ_CATEGORY_CRS, 0, nullptr)) {
        if (PJ* system = proj_crs_get_coordinate_system(context, crs)) {
            const char* direction = nullptr;
            const char* unit = nullptr;
            if (proj_cs_get_axis_count(context, system) >= 2 &&
                proj_cs_get_axis_info(context, system, 0, nullptr, nullptr, &direction, nullptr, &unit, nullptr,
                                      nullptr) != 0) {
                axes.NorthFirst = direction != nullptr &&
                                  (std::strcmp(direction, "north") == 0 || std::strcmp(direction, "south") == 0);
                axes.Degrees = unit != nullptr && std::strncmp(unit, "degree", 6) == 0;
            }
            proj_destroy(system);
        }
        proj_destroy(crs);
    }
    proj_context_destroy(context);
    return axes;
}

} // namespace

CrsAxes GetEpsgAxes(int code) {
    static std::mutex mutex;
    static auto* known = new std::map<int, CrsAxes>();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto found = known->find(code); found != known->end())
            return found->second;
    }
    const CrsAxes axes = Lookup(code);
    std::lock_guard<std::mutex> lock(mutex);
    known->emplace(code, axes);
    return axes;
}

} // namespace MapServices::impl
