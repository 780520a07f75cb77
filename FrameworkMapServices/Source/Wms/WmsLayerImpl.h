#pragma once

#include <Core/ObjectImpl.h>
#include <Wms/WmsTypes.h>

#include <optional>
#include <string>
#include <vector>

namespace MapServices::Wms::impl {

// One drawable layer of a WMS service; shared by the capabilities, fetchers and requests.
// Only a dimension's selected value changes after construction.
class WmsLayerImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    WmsLayerImpl(std::string serviceUrl, std::string getCapabilitiesUrl, std::string name, std::string title,
                 std::string abstract, LonLatBox geographicBox, std::vector<LayerBoundingBox> boundingBoxes,
                 std::vector<std::string> crsList, std::vector<Style> styles, std::vector<Dimension> dimensions);

    std::optional<Dimension> FindTimeDimension() const;
    std::optional<Dimension> FindElevationDimension() const;
    // Throws "Time dimension not present".
    Dimension& GetTimeDimension();
    bool HasCrs(const std::string& crs) const;

    std::string ServiceUrl;
    std::string GetCapabilitiesUrl;
    std::string Name;
    std::string Title;
    std::string Abstract;
    std::vector<LayerBoundingBox> BoundingBoxes;
    LonLatBox GeographicBox = LonLatBox::Empty();
    std::vector<std::string> CrsList;
    std::vector<Style> Styles;
    std::vector<Dimension> Dimensions;

private:
    ~WmsLayerImpl() override = default;
};

} // namespace MapServices::Wms::impl
