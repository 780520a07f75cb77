// ArcGIS REST answers from outside text: item information, a layer resource, and a feature
// set read into a layer of the fields the layer resource names. The first byte chooses.
#include "FuzzSupport.h"

#include <ZR/Spatial/Shape/Services/ArcGis/Features.h>
#include <ZR/Spatial/Shape/Services/ArcGis/LayerInformation.h>
#include <ZR/Spatial/Shape/Services/ArcGis/MapServer.h>

#include <string>

namespace {

using namespace ZR::Spatial::Shape::Services::ArcGis;

// The bytes after the first go as text to one of three readers, each run inside Fuzz::Try, so a
// std::exception ends the step without failing the run. Reading features needs a layer with known
// fields, so this fixed resource supplies them and the input supplies just the features.
const char* const LayerResource =
    R"({"name":"L","geometryType":"esriGeometryPolygon","fields":[{"name":"OBJECTID","type":"esriFieldTypeOID"},)"
    R"({"name":"NAME","type":"esriFieldTypeString","length":8},{"name":"BIG","type":"esriFieldTypeBigInteger"},)"
    R"({"name":"D","type":"esriFieldTypeDate"},{"name":"X","type":"esriFieldTypeDouble"}]})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // A first byte of 7 gives 7 % 3 = 1, the layer resource; 8 gives 2, the features.
    switch (data[0] % 3) {
    case 0: Fuzz::Try([&] { (void)ReadServerInformation(text); }); break;
    case 1:
        Fuzz::Try([&] {
            const FeatureLayerInfo info = ReadFeatureLayerInfo(text);
            Fuzz::Check(!info.IdAttributeName.empty(), "an id attribute");
        });
        break;
    default:
        Fuzz::Try([&] {
            const FeatureLayerInfo info = ReadFeatureLayerInfo(LayerResource);
            for (const char* geometry : {"esriGeometryPolygon", "esriGeometryPolyline", "esriGeometryPoint"}) {
                auto layer = CreateFeatureLayer("L", geometry, info.Fields, 0, info.IdAttributeName);
                // The inner Try keeps an exception on the polygon layer from skipping the polyline
                // and point layers; one thrown while creating a layer ends the loop.
                Fuzz::Try([&] { AddFeatures("L", info.Fields, text, *layer); });
            }
        });
        break;
    }
    return 0;
}
