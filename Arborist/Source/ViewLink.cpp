/*
 * Builds the text of a link to a view from an extent and an optional list of rasters.
 * BuildViewLink hands both to the instance, whose CreateViewLink adds its own deployment tier and
 * leaves the text to WriteViewLink, which reads no state beyond its arguments.
 */
#include <Arb/ViewLink.h>

#include <Arb/Configuration.h>
#include <Arb/VegetationModuleInstanceImpl.h>

#include <array>
#include <charconv>
#include <utility>

namespace Arb {

namespace impl {

namespace {

// The shortest text that reads back as the same double, as std::format's "{}" writes it.
std::string NumberText(double value) {
    // The shortest form of a double takes at most 24 characters, so 64 always suffice. to_chars
    // writes no closing zero, so the end comes from the returned pointer.
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), written.ptr);
}

} // namespace

std::string WriteViewLink(std::int32_t tier, const Geometry::BoundingBox<Geometry::Point2<double>>& extent,
                          const std::optional<std::vector<std::string>>& rasters) {
    std::string scheme = "brambor";
    if (tier != static_cast<std::int32_t>(DeploymentTier::PROD)) {
        scheme += "-" + ToString(static_cast<DeploymentTier>(tier));
        for (char& c : scheme)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    }
    std::string link = scheme + ":view?extent=" + NumberText(extent.min.x) + "," + NumberText(extent.min.y) + "," +
                       NumberText(extent.max.x) + "," + NumberText(extent.max.y);
    // No list leaves the parameter out, while an empty list still writes "&rasters=". Names a and
    // b give "&rasters=a,b".
    if (rasters) {
        std::string text = "&rasters=";
        for (const std::string& name : *rasters)
            text += name + ",";
        // With an empty list the last character is the "=", which must stay.
        if (!rasters->empty())
            text.pop_back();
        link += text;
    }
    return link;
}

std::string VegetationModuleInstanceImpl::CreateViewLink(const Geometry::BoundingBox<Geometry::Point2<double>>& extent,
                                                         std::optional<std::vector<std::string>> rasters) {
    return WriteViewLink(GetDeploymentTier(), extent, rasters);
}

} // namespace impl

std::string BuildViewLink(impl::VegetationModuleInstanceImpl& instance,
                          const Geometry::BoundingBox<Geometry::Point2<double>>& extent,
                          std::optional<std::vector<std::string>> rasters) {
    return instance.CreateViewLink(extent, std::move(rasters));
}

} // namespace Arb
