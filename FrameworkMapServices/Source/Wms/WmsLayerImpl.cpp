/*
 * Holds the data of one WMS layer and answers lookups on it by exact, case-sensitive text. The two
 * Find methods hand out copies of a dimension, so a change to the result does not reach the layer.
 * GetTimeDimension hands out the stored dimension itself, so a change made through it shows in
 * later lookups.
 */
#include <Wms/WmsLayerImpl.h>

#include <algorithm>
#include <stdexcept>

namespace MapServices::Wms::impl {

namespace {

std::optional<Dimension> Find(const std::vector<Dimension>& dimensions, const char* name) {
    // The first match wins if a name occurs twice.
    for (const Dimension& dimension : dimensions)
        if (dimension.Name == name)
            return dimension;
    return std::nullopt;
}

} // namespace

WmsLayerImpl::WmsLayerImpl(std::string serviceUrl, std::string getCapabilitiesUrl, std::string name, std::string title,
                           std::string abstract, LonLatBox geographicBox, std::vector<LayerBoundingBox> boundingBoxes,
                           std::vector<std::string> crsList, std::vector<Style> styles,
                           std::vector<Dimension> dimensions)
    : ServiceUrl(std::move(serviceUrl)), GetCapabilitiesUrl(std::move(getCapabilitiesUrl)), Name(std::move(name)),
      Title(std::move(title)), Abstract(std::move(abstract)), BoundingBoxes(std::move(boundingBoxes)),
      GeographicBox(geographicBox), CrsList(std::move(crsList)), Styles(std::move(styles)),
      Dimensions(std::move(dimensions)) {}

std::optional<Dimension> WmsLayerImpl::FindTimeDimension() const { return Find(Dimensions, "time"); }

std::optional<Dimension> WmsLayerImpl::FindElevationDimension() const { return Find(Dimensions, "elevation"); }

// The reference points into Dimensions and goes stale once that vector grows or is reassigned.
Dimension& WmsLayerImpl::GetTimeDimension() {
    for (Dimension& dimension : Dimensions)
        if (dimension.Name == "time")
            return dimension;
    throw std::runtime_error("Time dimension not present");
}

bool WmsLayerImpl::HasCrs(const std::string& crs) const {
    // No normalisation: "crs:84" is not found where the list holds "CRS:84".
    return std::find(CrsList.begin(), CrsList.end(), crs) != CrsList.end();
}

} // namespace MapServices::Wms::impl
